/*
 * Reads a JSON list of outputs into settings and refuses what does not fit with an error that
 * names the output. ParseEntries walks the list, ReadOutput turns each object into settings, and
 * CheckOutputSettings then holds them to the limits of their protocol. ParseOutputsConfig keeps
 * the enabled outputs and looks up hosts only after the fields of them all have passed.
 * ParseQuickOutput builds one output from a short target text instead, without those checks.
 */
#include "output/outputs_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/file_io.h"
#include "core/json_text.h"
#include "output/udp_output.h"

namespace np {
namespace {

// ReadOutput refuses any key not listed here, so a new field needs an entry in this list as well
// as a line that reads it.
constexpr const char* kFields[] = {
    "protocol",     "host",          "port",  "universe",   "channels_per_universe",
    "first_cell",   "cell_count",    "order", "brightness", "gamma",
    "priority",     "sync_universe", "sync",  "broadcast",  "enabled",
    "first_channel"};

[[noreturn]] void Fail(Msg id, std::vector<std::string> details = {}) {
    throw OutputsConfigError(id, std::move(details));
}

// A message about the output `where` names, its first detail.
[[noreturn]] void FailAt(Msg id, const Error& where, std::vector<std::string> rest = {}) {
    // Inserted at the front so that it is detail 0, the index given to WordDetail below; the
    // caller's own details follow from 1.
    rest.insert(rest.begin(), where.Text(Language::Chinese));
    OutputsConfigError error(id, std::move(rest));
    error.WordDetail(0, where);
    throw error;
}

// Typed access to one output's fields. A missing key gives nullopt, so the caller's default
// stands; a present key of the wrong type, JSON null included, raises an error. Only references
// are kept, so the object and `where` must outlive the reader.
class TFieldReader {
  public:
    TFieldReader(const QJsonObject& object, const Error& where) : object_(object), where_(where) {}

    std::optional<std::int64_t> Int(const char* name, std::int64_t low, std::int64_t high) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        const double d = v.toDouble(std::nan(""));
        // JSON has one number type, so 3.0 is taken as 3 and 3.5 is refused. The range is tested
        // before the cast because converting a double that does not fit an int64 is undefined.
        if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
            FailAt(Msg::OutputFieldNotWhole, where_,
                   {name, std::to_string(low), std::to_string(high), Shown(v)});
        return std::int64_t(d);
    }
    std::optional<double> Number(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        // Checks the type only; the limits of the value are left to CheckOutputSettings.
        if (!v.isDouble()) FailAt(Msg::OutputFieldNotNumber, where_, {name, Shown(v)});
        return v.toDouble();
    }
    std::optional<std::string> Text(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isString()) FailAt(Msg::OutputFieldNotText, where_, {name, Shown(v)});
        return v.toString().toStdString();
    }
    std::optional<bool> Bool(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isBool()) FailAt(Msg::OutputFieldNotBoolean, where_, {name, Shown(v)});
        return v.toBool();
    }

    static std::string Shown(const QJsonValue& v) { return ShownJsonValue(v); }

  private:
    const QJsonObject& object_;
    const Error& where_;
};

TOutputSettings ReadOutput(const QJsonObject& object, const Error& where, bool& enabled) {
    // Keys are checked first, so a misspelt field is reported instead of quietly leaving its
    // default in place.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields))
            FailAt(Msg::OutputUnknownField, where, {key});
    }
    TFieldReader f(object, where);
    TOutputSettings s;
    const std::optional<std::string> protocol = f.Text("protocol");
    if (!protocol) FailAt(Msg::OutputProtocolMissing, where);
    const std::optional<TLampProtocol> parsed = ParseProtocol(*protocol);
    if (!parsed) FailAt(Msg::OutputUnknownProtocol, where, {*protocol});
    s.protocol = *parsed;
    // Art-Net port-addresses count from 0 and E1.31 universes from 1, so the default depends on
    // the protocol, which must be known by now. A "universe" field replaces it further down.
    s.universe = s.protocol == TLampProtocol::ArtNet ? 0 : 1;
    if (auto host = f.Text("host")) s.host = *host;
    // The word stands for multicast with E1.31 only; for the other protocols it remains an
    // ordinary host name.
    if (s.protocol == TLampProtocol::E131 && s.host == "multicast") {
        s.multicast = true;
        s.host.clear();
    }
    // 0 is refused here because it means the protocol's own port inside the settings; a file gets
    // that by leaving the field out.
    if (auto v = f.Int("port", 1, 65535)) s.port = std::uint16_t(*v);
    // The range is wider than either protocol allows. An E1.31 universe of 64000 passes here and
    // is refused by CheckOutputSettings with a message about E1.31.
    if (auto v = f.Int("universe", 0, 65535)) s.universe = std::int32_t(*v);
    if (auto v = f.Int("channels_per_universe", 0, 65535))
        s.channels_per_universe = std::int32_t(*v);
    if (auto v = f.Int("first_cell", 0, INT32_MAX)) s.map.first_cell = std::int32_t(*v);
    if (auto v = f.Int("cell_count", 0, INT32_MAX)) s.map.cell_count = std::int32_t(*v);
    // Channel 0 is a real position, which is why the setting is an optional: an absent field
    // leaves it empty instead of 0.
    if (auto v = f.Int("first_channel", 0, INT32_MAX)) s.first_channel = std::uint32_t(*v);
    if (auto v = f.Int("brightness", 0, 100)) s.map.brightness = std::int32_t(*v);
    if (auto v = f.Number("gamma")) s.map.gamma = *v;
    if (auto v = f.Int("priority", 0, 200)) s.priority = std::int32_t(*v);
    if (auto v = f.Int("sync_universe", 0, 65535)) s.sync_universe = std::int32_t(*v);
    if (auto v = f.Bool("sync")) s.artnet_sync = *v;
    if (auto v = f.Bool("broadcast")) s.broadcast = *v;
    if (auto order = f.Text("order")) {
        const std::optional<TColorOrder> o = ParseColorOrder(*order);
        if (!o) FailAt(Msg::OutputUnknownOrder, where, {*order});
        s.map.order = *o;
    }
    enabled = f.Bool("enabled").value_or(true);
    return s;
}

}  // namespace

std::span<const char* const> OutputsFileFields() {
    return kFields;
}

// Throws at the first rule broken. The field rules come before the host lookup, so a wrong field
// is reported without waiting for the network.
void CheckOutputSettings(const TOutputSettings& s, const Error& where,
                         TOutputsConfigOptions options) {
    const bool e131 = s.protocol == TLampProtocol::E131;
    const bool artnet = s.protocol == TLampProtocol::ArtNet;
    if (!s.multicast && s.host.empty()) FailAt(Msg::OutputHostMissing, where);
    // A NUL would cut the name where the system reads it: another host than the one shown.
    if (std::any_of(s.host.begin(), s.host.end(), [](char c) { return std::uint8_t(c) < 0x20; }))
        FailAt(Msg::OutputHostControlCharacter, where);
    if (e131 && (s.universe < 1 || s.universe > kE131MaxUniverse))
        FailAt(Msg::OutputNotE131Universe, where, {"universe", std::to_string(s.universe)});
    if (artnet && (s.universe < 0 || s.universe > kArtNetMaxPortAddress))
        FailAt(Msg::OutputNotArtNetUniverse, where, {std::to_string(s.universe)});
    // DDP has no universes, so this limit and the next do not apply to it. Together they allow
    // multiples of 3 from 3 to 510: 512 is within the range but leaves 2 channels over after 170
    // lamps.
    if (s.protocol != TLampProtocol::Ddp &&
        (s.channels_per_universe < 3 || s.channels_per_universe > kMaxChannelsPerUniverse))
        FailAt(Msg::OutputChannelsOutOfRange, where, {std::to_string(s.channels_per_universe)});
    if (s.protocol != TLampProtocol::Ddp && s.channels_per_universe % 3 != 0)
        FailAt(Msg::OutputChannelsNotWholeLamps, where, {std::to_string(s.channels_per_universe)});
    if (e131 && s.sync_universe != 0 && (s.sync_universe < 1 || s.sync_universe > kE131MaxUniverse))
        FailAt(Msg::OutputNotE131Universe, where,
               {"sync_universe", std::to_string(s.sync_universe)});
    // A field that the chosen protocol would not use is refused instead of ignored. Its default
    // value, 0 or false, passes, being the same as leaving it out.
    if (!e131 && s.sync_universe != 0)
        FailAt(Msg::OutputFieldForE131Only, where, {"sync_universe"});
    if (!artnet && s.artnet_sync) FailAt(Msg::OutputFieldForArtNetOnly, where, {"sync"});
    if (!artnet && s.broadcast) FailAt(Msg::OutputFieldForArtNetOnly, where, {"broadcast"});
    // Written as a negated comparison so that NaN fails too, since every ordered comparison with
    // it is false; isfinite then catches infinity.
    if (!(s.map.gamma > 0) || !std::isfinite(s.map.gamma))
        FailAt(Msg::OutputGammaNotPositive, where);
    // ReadOutput already keeps a file to the ranges of brightness and priority; they are tested
    // again for settings that did not come through it.
    if (s.map.brightness < 0 || s.map.brightness > 100)
        FailAt(Msg::OutputBrightnessOutOfRange, where);
    if (s.priority < 0 || s.priority > 200) FailAt(Msg::OutputPriorityOutOfRange, where);
    if (options.resolve_hosts && !s.multicast) {
        // Declared outside the choice so that a resolver made here lives as long as the reference
        // to it. It is made only when the caller gave none.
        std::optional<THostResolver> own;
        THostResolver& resolver = options.resolver ? *options.resolver : own.emplace();
        const TLookup found = resolver.Await(HostKeyOf(s));
        if (found.state == TLookupState::Failed) {
            OutputsConfigError error(Msg::OutputHostLookupFailed, {where.Text(Language::Chinese)},
                                     *found.failure);
            error.WordDetail(0, where);
            throw error;
        }
        // No answer is not an error: the output is kept, and a note is added if the caller passed
        // a list for such notes. Only a failed lookup throws.
        if (found.state == TLookupState::Unanswered && options.unanswered)
            options.unanswered->push_back(where.Text(Language::English) + ": " +
                                          found.Why(Language::English));
    }
}

namespace {

// The outputs of a file, each checked as it is read when `check` (the enabled ones only).
std::vector<TOutputsFileEntry> ParseEntries(std::span<const std::uint8_t> json,
                                            const TOutputsConfigOptions* check,
                                            std::vector<Error>* places) {
    // The callback ends in Fail, which throws, so a syntax error never gets as far as the code
    // below.
    const QJsonDocument doc = ParseJsonText(json, [](std::vector<std::string> where) {
        Fail(Msg::OutputsJsonSyntax, std::move(where));
    });
    if (!doc.isObject()) Fail(Msg::OutputsNotObject);
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != "outputs") Fail(Msg::OutputsUnknownField, {it.key().toStdString()});
    const QJsonValue list = top.value("outputs");
    if (!list.isArray()) Fail(Msg::OutputsNotList);
    const QJsonArray outputs = list.toArray();
    if (outputs.isEmpty()) Fail(Msg::OutputsEmpty);
    std::vector<TOutputsFileEntry> result;
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        // Outputs are numbered from 1 in messages, in the order of the file, with the disabled
        // ones counted too.
        const Error where(Msg::OutputNumbered, {std::to_string(i + 1)});
        if (!outputs[i].isObject()) FailAt(Msg::OutputNotObject, where);
        TOutputsFileEntry entry;
        entry.settings = ReadOutput(outputs[i].toObject(), where, entry.enabled);
        // A disabled output still needs known fields of the right type, as ReadOutput has run, but
        // the protocol's limits are not applied to it.
        if (check && entry.enabled) CheckOutputSettings(entry.settings, where, *check);
        // One place is added for every entry, enabled or not, so both lists share their indexes;
        // ParseOutputsConfig relies on this.
        if (places) places->push_back(where);
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace

// Passes no checks, so disabled outputs are returned with their flag and settings beyond a
// protocol's limits are not refused.
std::vector<TOutputsFileEntry> ParseOutputsFileEntries(std::span<const std::uint8_t> json) {
    return ParseEntries(json, nullptr, nullptr);
}

std::vector<TOutputsFileEntry> ReadOutputsFileEntries(const std::string& file_name) {
    // Read outside the try block: an error in reading the file goes out as it is, and only errors
    // about its contents are wrapped with the file name.
    const std::vector<std::uint8_t> bytes = ReadWholeFile(file_name);
    try {
        return ParseOutputsFileEntries(bytes);
    } catch (const OutputsConfigError& e) {
        throw OutputsConfigError(Msg::OutputsFileInvalid, {file_name}, e);
    }
}

// Works in two passes, fields first and hosts second, so a mistake in the last output is found
// before any lookup starts. Returns an empty list when every output is disabled.
std::vector<TOutputSettings> ParseOutputsConfig(std::span<const std::uint8_t> json,
                                                TOutputsConfigOptions options) {
    TOutputsConfigOptions fields_only = options;
    fields_only.resolve_hosts = false;
    std::vector<Error> all_places;
    std::vector<TOutputSettings> result;
    std::vector<Error> places;
    std::vector<TOutputsFileEntry> entries = ParseEntries(json, &fields_only, &all_places);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // `result` and `places` grow together past this test, so index i means the same output in
        // both, though no longer its position in the file. With the first of three disabled,
        // result[0] goes with the place of output 2.
        if (!entries[i].enabled) continue;
        result.push_back(std::move(entries[i].settings));
        places.push_back(all_places[i]);
    }
    if (options.resolve_hosts) {
        // Every lookup is under way before the first is waited for: one timeout in all.
        std::optional<THostResolver> own;
        TOutputsConfigOptions lookups = options;
        // The checks below must share the resolver given to Want; without one set here, each
        // CheckOutputSettings call would make its own and the lookups would run one after another.
        // `own` has to outlive the loop.
        lookups.resolver = options.resolver ? options.resolver : &own.emplace();
        std::vector<THostKey> hosts;
        for (const TOutputSettings& s : result)
            if (!s.multicast) hosts.push_back(HostKeyOf(s));
        lookups.resolver->Want(hosts);
        // The field rules run again and pass as before; what is new is the wait for each host.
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
        throw OutputsConfigError(Msg::OutputsFileInvalid, {file_name}, e);
    }
}

// Accepts "lamp", "lamp:4048", "[::1]:4048" and "::1". Brackets or a single colon mark off a port;
// text with more colons and no brackets is taken whole as an IPv6 address.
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
        if (close == std::string::npos) Fail(Msg::TargetLacksBracket, {target});
        host = target.substr(1, close - 1);
        // For "[::1]:6454" the bracket closes at index 4, so the host is "::1" and the port starts
        // at index 6. For "[::1]" nothing follows and the port stays empty.
        if (close + 1 < target.size()) {
            if (target[close + 1] != ':') Fail(Msg::TargetNotHostPort, {target});
            port = target.substr(close + 2);
        }
    } else if (std::count(target.begin(), target.end(), ':') == 1) {
        const std::size_t colon = target.find(':');
        host = target.substr(0, colon);
        port = target.substr(colon + 1);
    }
    // The second condition catches "lamp:", whose port is empty: from_chars finds no digits in it
    // and the target is refused, where it would otherwise pass as if no port had been asked for.
    if (!port.empty() || (target.size() && target.back() == ':')) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The comparison of `ptr` refuses trailing characters as in "80x". A number too large for
        // `unsigned` is reported through `ec`, and 70000 fails the range test, so the cast below
        // cannot cut the value.
        if (ec != std::errc() || ptr != port.data() + port.size() || value < 1 || value > 65535)
            Fail(Msg::TargetPortOutOfRange, {port, target});
        s.port = std::uint16_t(value);
    }
    s.host = host;
    return s;
}

}  // namespace np
