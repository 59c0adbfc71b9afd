/*
 * Parses JSON bytes with Qt, turns a syntax error's offset into a line and column for the message,
 * and words single values for quoting.
 */
#include "core/json_text.h"

#include <QJsonParseError>
#include <QString>
#include <algorithm>

namespace np {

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

QJsonDocument ParseJsonText(std::span<const std::uint8_t> json,
                            const std::function<void(std::vector<std::string>)>& raise) {
    QJsonParseError error{};
    // fromRawData wraps the bytes without copying them, so they must stay alive until parsing
    // returns.
    QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(json.data()), qsizetype(json.size())),
        &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt's offset lies just past the character it stumbled on.
        const auto [line, column] = LineAndColumn(json, std::size_t(std::max(0, error.offset - 1)));
        raise({std::to_string(line), std::to_string(column), error.errorString().toStdString()});
    }
    return doc;
}

std::string ShownJsonValue(const QJsonValue& v) {
    if (v.isString()) return "\"" + v.toString().toStdString() + "\"";
    if (v.isArray()) return "a list";
    if (v.isObject()) return "an object";
    if (v.isNull()) return "null";
    if (v.isBool()) return v.toBool() ? "true" : "false";
    // Seventeen significant digits identify a double exactly, so 0.1 shows as 0.10000000000000001.
    return QString::number(v.toDouble(), 'g', 17).toStdString();
}

}  // namespace np
