/*
 * Merges a JSON config file into a command's arguments, so that whoever parses them sees one plain
 * list. ApplyConfigFile first scans the command line for --config and the options given there,
 * then reads the file, checks its keys against the option table and turns their values into
 * argument text. The file's options go in front and the command line follows; an option present in
 * both is left out of the front part. A wrong key or value is raised as an Error carrying the
 * place KeyPlace finds for the key.
 */
#include "cli/config_options.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/errors.h"
#include "core/file_io.h"
#include "core/json_text.h"

namespace np::cli {

namespace {

// A config file is a handful of lines; anything larger is not one.
constexpr std::uint64_t kMaxConfigFile = 256 * 1024;

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether `table` has `name`, and with a value or as a flag.
enum class TKind { None, Valued, Flag };
TKind KindOf(std::span<const OptionInfo> table, const std::string& name) {
    // An empty `value` in the table entry is what makes an option a flag.
    for (const OptionInfo& o : table)
        if (o.name == name) return o.value.empty() ? TKind::Flag : TKind::Valued;
    return TKind::None;
}

// Where a key is written, for the messages: its first quoted occurrence followed by a colon.
std::pair<int, int> KeyPlace(std::span<const std::uint8_t> text, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    // The colon tells a key from a text value: in {"out": "fps", "fps": 20} the first "fps" is
    // followed by a comma and passed over, the second is the key. A key written with JSON escapes
    // has no literal match and ends at 1, 1.
    for (std::size_t at = all.find(quoted); at != std::string_view::npos;
         at = all.find(quoted, at + 1)) {
        std::size_t next = at + quoted.size();
        while (next < all.size() && std::isspace(static_cast<unsigned char>(all[next]))) ++next;
        if (next < all.size() && all[next] == ':') return LineAndColumn(text, at);
    }
    return {1, 1};
}

std::optional<std::string> ValueText(const QJsonValue& v) {
    if (v.isString()) return v.toString().toStdString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are written without a fraction or exponent, 20 as "20"; the limit also
        // keeps the cast within 64 bits. Others keep up to 17 digits, 2.5 as "2.5".
        if (std::trunc(d) == d && std::abs(d) < 1e15) return std::to_string(std::int64_t(d));
        return QString::number(d, 'g', 17).toStdString();
    }
    return std::nullopt;
}

// The given option's name as the command line carries it, or nothing for a value.
std::vector<std::string> GivenOptions(const Args& args, std::span<const OptionInfo> table,
                                      std::optional<std::string>& config) {
    std::vector<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--config" && i + 1 < args.size()) {
            config = args[++i];
        } else if (KindOf(table, a) == TKind::Valued) {
            given.push_back(a);
            // The value is stepped over so that it is not taken for an option itself: in "--out
            // --split" only --out counts as given.
            ++i;
        } else if (KindOf(table, a) == TKind::Flag) {
            given.push_back(a);
        }
    }
    return given;
}

}  // namespace

Args ApplyConfigFile(const Args& args, std::span<const OptionInfo> table,
                     const std::vector<std::string>& repeatable) {
    std::optional<std::string> path;
    const std::vector<std::string> given = GivenOptions(args, table, path);
    if (!path) return args;

    const std::vector<std::uint8_t> text = ReadWholeFile(
        *path, Msg::FileKindConfig, 0, [&](std::span<const std::uint8_t>, std::uint64_t size) {
            if (size > kMaxConfigFile)
                throw Error(Msg::ConfigTooLarge, {*path, std::to_string(size)});
        });
    const QJsonDocument doc = ParseJsonText(text, [&](std::vector<std::string> where) {
        throw Error(Msg::ConfigSyntax, {*path, where[0], where[1], where[2]});
    });
    if (!doc.isObject()) throw Error(Msg::ConfigNotObject, {*path});

    Args merged;
    const QJsonObject object = doc.object();
    // QJsonObject keeps its keys sorted, so the options are added, and the first mistake is found,
    // in key order and not in the order of the file.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        const std::string option = "--" + key;
        const auto [line, column] = KeyPlace(text, key);
        const std::vector<std::string> at = {*path, std::to_string(line), std::to_string(column),
                                             key, ShownJsonValue(it.value())};
        if (option == "--config") throw Error(Msg::ConfigInConfig, at);
        const TKind kind = KindOf(table, option);
        if (kind == TKind::None) throw Error(Msg::ConfigUnknownOption, at);
        const bool flag = kind == TKind::Flag;
        if (flag) {
            if (!it.value().isBool()) throw Error(Msg::ConfigFlagValue, at);
            // False adds nothing. It does not take back a flag from the command line, which is
            // still copied below.
            if (it.value().toBool() && !Contains(given, option)) merged.push_back(option);
            continue;
        }
        std::vector<std::string> values;
        if (it.value().isArray() && Contains(repeatable, option)) {
            for (const QJsonValue& item : it.value().toArray()) {
                const std::optional<std::string> value = ValueText(item);
                if (!value) throw Error(Msg::ConfigListValue, at);
                values.push_back(*value);
            }
        } else if (const std::optional<std::string> value = ValueText(it.value())) {
            values.push_back(*value);
        } else {
            throw Error(
                Contains(repeatable, option) ? Msg::ConfigListValue : Msg::ConfigOptionValue, at);
        }
        // Tested after the values are converted, so a wrong value in the file is an error even
        // where the command line overrides it. For a repeatable option the command line replaces
        // the whole list.
        if (Contains(given, option)) continue;  // the command line's win
        // The option is repeated for each value: a list of "a" and "b" becomes four arguments, and
        // an empty list adds none.
        for (const std::string& value : values) {
            merged.push_back(option);
            merged.push_back(value);
        }
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            ++i;
            continue;
        }
        merged.push_back(args[i]);
    }
    return merged;
}

}  // namespace np::cli
