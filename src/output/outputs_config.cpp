#include "output/outputs_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/file_io.h"
#include "output/udp_output.h"

namespace np {
namespace {

constexpr const char* kFields[] = {
    "protocol",   "host",          "port",  "universe",   "channels_per_universe",
    "first_cell", "cell_count",    "order", "brightness", "gamma",
    "priority",   "sync_universe", "sync",  "broadcast",  "enabled"};

[[noreturn]] void Fail(const std::string& text) {
    throw OutputsConfigError(text);
}

// 1-based line and column of a byte offset, counting characters the way an editor does.
std::pair<int, int> LineAndColumn(std::span<const std::uint8_t> text, std::size_t offset) {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((text[i] & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

class TFieldReader {
  public:
    TFieldReader(const QJsonObject& object, std::string where)
        : object_(object), where_(std::move(where)) {}

    std::optional<std::int64_t> Int(const char* name, std::int64_t low, std::int64_t high) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
            Fail(where_ + ": \"" + name + "\" must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not " + Shown(v));
        return std::int64_t(d);
    }
    std::optional<double> Number(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isDouble()) Fail(where_ + ": \"" + name + "\" must be a number, not " + Shown(v));
        return v.toDouble();
    }
    std::optional<std::string> Text(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isString()) Fail(where_ + ": \"" + name + "\" must be a text, not " + Shown(v));
        return v.toString().toStdString();
    }
    std::optional<bool> Bool(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isBool()) Fail(where_ + ": \"" + name + "\" must be true or false, not " + Shown(v));
        return v.toBool();
    }

    static std::string Shown(const QJsonValue& v) {
        if (v.isString()) return "\"" + v.toString().toStdString() + "\"";
        if (v.isArray()) return "a list";
        if (v.isObject()) return "an object";
        if (v.isNull()) return "null";
        if (v.isBool()) return v.toBool() ? "true" : "false";
        return QString::number(v.toDouble(), 'g', 17).toStdString();
    }

  private:
    const QJsonObject& object_;
    std::string where_;
};

TOutputSettings ReadOutput(const QJsonObject& object, const std::string& where, bool& enabled) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields))
            Fail(where + ": unknown field \"" + key + "\"");
    }
    TFieldReader f(object, where);
    TOutputSettings s;
    const std::optional<std::string> protocol = f.Text("protocol");
    if (!protocol) Fail(where + ": \"protocol\" is missing (ddp, e131 or artnet)");
    const std::optional<TLampProtocol> parsed = ParseProtocol(*protocol);
    if (!parsed) Fail(where + ": \"protocol\" \"" + *protocol + "\" is not ddp, e131 or artnet");
    s.protocol = *parsed;
    s.universe = s.protocol == TLampProtocol::ArtNet ? 0 : 1;
    if (auto host = f.Text("host")) s.host = *host;
    if (s.protocol == TLampProtocol::E131 && s.host == "multicast") {
        s.multicast = true;
        s.host.clear();
    }
    if (auto v = f.Int("port", 1, 65535)) s.port = std::uint16_t(*v);
    if (auto v = f.Int("universe", 0, 65535)) s.universe = std::int32_t(*v);
    if (auto v = f.Int("channels_per_universe", 0, 65535))
        s.channels_per_universe = std::int32_t(*v);
    if (auto v = f.Int("first_cell", 0, INT32_MAX)) s.map.first_cell = std::int32_t(*v);
    if (auto v = f.Int("cell_count", 0, INT32_MAX)) s.map.cell_count = std::int32_t(*v);
    if (auto v = f.Int("brightness", 0, 100)) s.map.brightness = std::int32_t(*v);
    if (auto v = f.Number("gamma")) s.map.gamma = *v;
    if (auto v = f.Int("priority", 0, 200)) s.priority = std::int32_t(*v);
    if (auto v = f.Int("sync_universe", 0, 65535)) s.sync_universe = std::int32_t(*v);
    if (auto v = f.Bool("sync")) s.artnet_sync = *v;
    if (auto v = f.Bool("broadcast")) s.broadcast = *v;
    if (auto order = f.Text("order")) {
        const std::optional<TColorOrder> o = ParseColorOrder(*order);
        if (!o)
            Fail(where + ": \"order\" \"" + *order + "\" is not RGB, RBG, GRB, GBR, BRG or BGR");
        s.map.order = *o;
    }
    enabled = f.Bool("enabled").value_or(true);
    return s;
}

}  // namespace

void CheckOutputSettings(const TOutputSettings& s, const std::string& where,
                         TOutputsConfigOptions options) {
    const bool e131 = s.protocol == TLampProtocol::E131;
    const bool artnet = s.protocol == TLampProtocol::ArtNet;
    if (!s.multicast && s.host.empty()) Fail(where + ": \"host\" is missing");
    // A NUL would cut the name where the system reads it: another host than the one shown.
    if (std::any_of(s.host.begin(), s.host.end(), [](char c) { return std::uint8_t(c) < 0x20; }))
        Fail(where + ": \"host\" holds a control character");
    if (e131 && (s.universe < 1 || s.universe > kE131MaxUniverse))
        Fail(where + ": \"universe\" " + std::to_string(s.universe) +
             " is not an E1.31 universe (1 to 63999)");
    if (artnet && (s.universe < 0 || s.universe > kArtNetMaxPortAddress))
        Fail(where + ": \"universe\" " + std::to_string(s.universe) +
             " is not an Art-Net port-address (0 to 32767)");
    if (s.protocol != TLampProtocol::Ddp &&
        (s.channels_per_universe < 3 || s.channels_per_universe > kMaxChannelsPerUniverse))
        Fail(where + ": \"channels_per_universe\" " + std::to_string(s.channels_per_universe) +
             " is not 3 to 512");
    if (s.protocol != TLampProtocol::Ddp && s.channels_per_universe % 3 != 0)
        Fail(where + ": \"channels_per_universe\" " + std::to_string(s.channels_per_universe) +
             " is not a multiple of 3 (whole lamps only)");
    if (e131 && s.sync_universe != 0 && (s.sync_universe < 1 || s.sync_universe > kE131MaxUniverse))
        Fail(where + ": \"sync_universe\" " + std::to_string(s.sync_universe) +
             " is not an E1.31 universe (1 to 63999)");
    if (!e131 && s.sync_universe != 0) Fail(where + ": \"sync_universe\" is for e131 only");
    if (!artnet && s.artnet_sync) Fail(where + ": \"sync\" is for artnet only");
    if (!artnet && s.broadcast) Fail(where + ": \"broadcast\" is for artnet only");
    if (!(s.map.gamma > 0) || !std::isfinite(s.map.gamma))
        Fail(where + ": \"gamma\" must be a positive number");
    if (s.map.brightness < 0 || s.map.brightness > 100)
        Fail(where + ": \"brightness\" must be 0 to 100");
    if (s.priority < 0 || s.priority > 200) Fail(where + ": \"priority\" must be 0 to 200");
    if (options.resolve_hosts && !s.multicast) {
        std::optional<THostResolver> own;
        THostResolver& resolver = options.resolver ? *options.resolver : own.emplace();
        const TLookup found = resolver.Await(HostKeyOf(s));
        if (found.state == TLookupState::Failed) Fail(where + ": " + found.error);
        if (found.state == TLookupState::Unanswered && options.unanswered)
            options.unanswered->push_back(where + ": " + found.error);
    }
}

std::vector<TOutputSettings> ParseOutputsConfig(std::span<const std::uint8_t> json,
                                                TOutputsConfigOptions options) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(json.data()), qsizetype(json.size())),
        &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt's offset lies just past the character it stumbled on.
        const auto [line, column] = LineAndColumn(json, std::size_t(std::max(0, error.offset - 1)));
        Fail("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
             error.errorString().toStdString());
    }
    if (!doc.isObject()) Fail("the file must hold an object with \"outputs\"");
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != "outputs") Fail("unknown field \"" + it.key().toStdString() + "\"");
    const QJsonValue list = top.value("outputs");
    if (!list.isArray()) Fail("\"outputs\" must be a list of outputs");
    const QJsonArray outputs = list.toArray();
    if (outputs.isEmpty()) Fail("\"outputs\" is empty");
    std::vector<TOutputSettings> result;
    std::vector<std::string> places;
    TOutputsConfigOptions fields_only = options;
    fields_only.resolve_hosts = false;
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        const std::string where = "output " + std::to_string(i + 1);
        if (!outputs[i].isObject()) Fail(where + " is not an object");
        bool enabled = true;
        TOutputSettings s = ReadOutput(outputs[i].toObject(), where, enabled);
        if (!enabled) continue;
        CheckOutputSettings(s, where, fields_only);
        result.push_back(std::move(s));
        places.push_back(where);
    }
    if (options.resolve_hosts) {
        // Every lookup is under way before the first is waited for: one timeout in all.
        std::optional<THostResolver> own;
        TOutputsConfigOptions lookups = options;
        lookups.resolver = options.resolver ? options.resolver : &own.emplace();
        std::vector<THostKey> hosts;
        for (const TOutputSettings& s : result)
            if (!s.multicast) hosts.push_back(HostKeyOf(s));
        lookups.resolver->Want(hosts);
        for (std::size_t i = 0; i < result.size(); ++i)
            CheckOutputSettings(result[i], places[i], lookups);
    }
    return result;
}

std::vector<TOutputSettings> ReadOutputsConfig(const std::string& file_name,
                                               TOutputsConfigOptions options) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(file_name);
    try {
        return ParseOutputsConfig(bytes, options);
    } catch (const OutputsConfigError& e) {
        throw OutputsConfigError(file_name + ": " + e.what());
    }
}

TOutputSettings ParseQuickOutput(TLampProtocol protocol, const std::string& target) {
    TOutputSettings s;
    s.protocol = protocol;
    s.universe = protocol == TLampProtocol::ArtNet ? 0 : 1;
    std::string host = target, port;
    if (protocol == TLampProtocol::E131 && target == "multicast") {
        s.multicast = true;
        host.clear();
    } else if (!target.empty() && target.front() == '[') {
        const std::size_t close = target.find(']');
        if (close == std::string::npos) Fail("'" + target + "' lacks the closing ]");
        host = target.substr(1, close - 1);
        if (close + 1 < target.size()) {
            if (target[close + 1] != ':') Fail("'" + target + "' is not [HOST]:PORT");
            port = target.substr(close + 2);
        }
    } else if (std::count(target.begin(), target.end(), ':') == 1) {
        const std::size_t colon = target.find(':');
        host = target.substr(0, colon);
        port = target.substr(colon + 1);
    }
    if (!port.empty() || (target.size() && target.back() == ':')) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || ptr != port.data() + port.size() || value < 1 || value > 65535)
            Fail("port '" + port + "' of '" + target + "' is not 1 to 65535");
        s.port = std::uint16_t(value);
    }
    s.host = host;
    return s;
}

}  // namespace np
