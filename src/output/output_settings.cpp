/*
 * Maps protocols to their configuration names and default ports, reads the names back, and words
 * an output for the user.
 */
#include "output/output_settings.h"

#include <algorithm>
#include <cctype>

namespace np {

std::string_view ProtocolName(TLampProtocol protocol) {
    switch (protocol) {
        case TLampProtocol::Ddp:
            return "ddp";
        case TLampProtocol::E131:
            return "e131";
        case TLampProtocol::ArtNet:
            return "artnet";
    }
    return "";
}

// The whole text must match, in upper or lower case: "sACN" and "E1.31" both give E131, while a
// trailing space gives nullopt. The unsigned char parameter matters, as std::tolower is undefined
// for negative values.
std::optional<TLampProtocol> ParseProtocol(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "ddp") return TLampProtocol::Ddp;
    if (lower == "e131" || lower == "e1.31" || lower == "sacn") return TLampProtocol::E131;
    if (lower == "artnet" || lower == "art-net") return TLampProtocol::ArtNet;
    return std::nullopt;
}

std::uint16_t DefaultPort(TLampProtocol protocol) {
    switch (protocol) {
        case TLampProtocol::Ddp:
            return kDdpPort;
        case TLampProtocol::E131:
            return kE131Port;
        case TLampProtocol::ArtNet:
            return kArtNetPort;
    }
    return 0;
}

std::string DescribeOutput(const TOutputSettings& s, Language language) {
    std::string text = s.protocol == TLampProtocol::Ddp    ? "DDP "
                       : s.protocol == TLampProtocol::E131 ? "E1.31 "
                                                           : "Art-Net ";
    text += s.multicast ? std::string(Text(Msg::OutputNameMulticast, language)) : s.host;
    // The port is shown only where it differs from the default: DDP with port 0 or 4048 shows the
    // host alone, with 4049 it adds ":4049". The universe is left out for DDP, which addresses
    // channels by offset.
    if (s.port && s.port != DefaultPort(s.protocol)) text += ":" + std::to_string(s.port);
    if (s.protocol != TLampProtocol::Ddp)
        text += " " + Format(Msg::OutputNameUniverse, language, {std::to_string(s.universe)});
    return text;
}

}  // namespace np
