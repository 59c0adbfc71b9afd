#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace np {

// 1-based line and column of a byte offset in UTF-8 text, counting characters the way an
// editor does.
std::pair<int, int> LineAndColumn(std::span<const std::uint8_t> text, std::size_t offset);

// Parses a settings file's JSON. A syntax error goes to `raise` (which must throw) as the
// details line, column and Qt's reason.
QJsonDocument ParseJsonText(std::span<const std::uint8_t> json,
                            const std::function<void(std::vector<std::string>)>& raise);

// A value as a message quotes it: "\"GRB\"", 2.5, true, null, a list, an object.
std::string ShownJsonValue(const QJsonValue& v);

}  // namespace np
