/*
 * Turns output entries into JSON text and hands it to the file writer in one piece. Each entry
 * becomes a list of ready-made name and value strings in a fixed order, and these are then joined
 * into lines broken at a set width. The text is complete before any file is touched, and no state
 * is kept between calls.
 */
#include "output/outputs_config_writer.h"

#include <charconv>
#include <cstdio>

#include "core/file_io.h"

namespace np {
namespace {

// Counted in bytes, and soft: a field is never split, so a long one can run past it.
constexpr std::size_t kLineWidth = 96;

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (std::uint8_t(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(std::uint8_t(c)));
            out += escape;
        } else {
            out += c;  // UTF-8 passes as it is
        }
    }
    return out + "\"";
}

// The shortest digits that read back as the same double.
std::string Number(double value) {
    // Ample for any double in shortest form, so the error code is not looked at. The decimal point
    // is a dot whatever the locale.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::vector<std::string> Fields(const TOutputsFileEntry& entry) {
    const TOutputSettings& s = entry.settings;
    const TOutputSettings defaults;
    const bool ddp = s.protocol == TLampProtocol::Ddp;
    std::vector<std::string> out;
    const auto add = [&](const char* name, const std::string& value) {
        out.push_back(Quoted(name) + ": " + value);
    };
    const auto whole = [](auto value) { return std::to_string(value); };
    add("protocol", Quoted(std::string(ProtocolName(s.protocol))));
    // Multicast wins over a host name; with neither, the field is left out.
    if (s.multicast)
        add("host", Quoted("multicast"));
    else if (!s.host.empty())
        add("host", Quoted(s.host));
    if (s.port != 0) add("port", whole(s.port));
    // DDP has neither: they are written only when a file gave them.
    const std::int32_t default_universe = s.protocol == TLampProtocol::ArtNet ? 0 : 1;
    if (!ddp || s.universe != default_universe) add("universe", whole(s.universe));
    if (!ddp || s.channels_per_universe != defaults.channels_per_universe)
        add("channels_per_universe", whole(s.channels_per_universe));
    add("first_cell", whole(s.map.first_cell));
    // A count of 0 is written, because it means no cells, while a missing field means all that
    // remain.
    if (s.map.cell_count >= 0) add("cell_count", whole(s.map.cell_count));  // none: to the end
    add("order", Quoted(std::string(ColorOrderName(s.map.order))));
    add("brightness", whole(s.map.brightness));
    if (s.map.gamma != defaults.map.gamma) add("gamma", Number(s.map.gamma));
    if (s.priority != defaults.priority) add("priority", whole(s.priority));
    if (s.sync_universe != 0) add("sync_universe", whole(s.sync_universe));
    if (s.artnet_sync) add("sync", "true");
    if (s.broadcast) add("broadcast", "true");
    if (!entry.enabled) add("enabled", "false");
    // Tests for presence, not value, so a first channel of 0 is still written.
    if (s.first_channel) add("first_channel", whole(*s.first_channel));
    return out;
}

}  // namespace

std::string OutputsFileText(const std::vector<TOutputsFileEntry>& entries) {
    std::string text = "{\"outputs\": [\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string line = "  {";
        bool first = true;
        for (const std::string& field : Fields(entries[i])) {
            if (!first) {
                line += ',';
                // Counts the space before the field and the two closing characters after it. With
                // 60 bytes in the line, a field of 33 gives 96 and stays; one of 34 wraps.
                if (line.size() + 1 + field.size() + 2 > kLineWidth) {
                    text += line + '\n';
                    // With the space added below, this lines up under the first field after the
                    // brace.
                    line = "  ";
                }
                line += ' ';
            }
            line += field;
            first = false;
        }
        text += line + (i + 1 < entries.size() ? "},\n" : "}\n");
    }
    return text + "]}\n";
}

void WriteOutputsFile(const std::string& file_name, const std::vector<TOutputsFileEntry>& entries) {
    const std::string text = OutputsFileText(entries);
    WriteWholeFile(file_name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace np
