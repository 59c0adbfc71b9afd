#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "box/playlist.h"

namespace np {

// One step into a JSON value: a field of an object or an item of a list.
using TJsonStep = std::variant<std::string, std::size_t>;

// The byte offset of the value at `path` in well-formed JSON text, if it is there.
std::optional<std::size_t> JsonValueOffset(std::span<const std::uint8_t> text,
                                           std::span<const TJsonStep> path);

// A box file's fault at a value: the reader raises it, and the file's parse names the line and
// column of `path` in front of it.
class BoxFieldError : public BoxFileError {
  public:
    BoxFieldError(Msg id, std::vector<std::string> details, std::vector<TJsonStep> path)
        : BoxFileError(id, std::move(details)), path_(std::move(path)) {}
    const std::vector<TJsonStep>& path() const { return path_; }

  private:
    std::vector<TJsonStep> path_;
};

// Reads the fields of one object of a box file; every fault names `where` ("entry 2", "the
// file") and points at the field.
class TBoxFields {
  public:
    TBoxFields(const QJsonObject& object, Error where, std::vector<TJsonStep> path);

    // Refuses a field not among `known`.
    void OnlyThese(std::initializer_list<const char*> known) const;
    std::optional<std::string> Text(const char* name) const;
    std::optional<std::int64_t> Whole(const char* name, std::int64_t low, std::int64_t high) const;
    std::optional<bool> Bool(const char* name) const;
    // The texts of a list field.
    std::optional<std::vector<std::string>> Texts(const char* name) const;
    // A fault of field `name` (or the object itself, for none): `where` goes first.
    [[noreturn]] void Fail(Msg id, std::vector<std::string> rest = {},
                           const char* name = nullptr) const;
    [[noreturn]] void FailAt(Msg id, std::vector<std::string> rest,
                             std::vector<TJsonStep> path) const;
    const std::vector<TJsonStep>& path() const { return path_; }

  private:
    QJsonObject object_;
    Error where_;
    std::vector<TJsonStep> path_;
};

// Parses a box file's top object: a syntax error raises BoxJsonSyntax with its line and
// column; a field fault raised by `read` gets the line and column of its value.
template <class T, class Read>
T ParseBoxJson(std::span<const std::uint8_t> text, Read read);

// The top object of well-formed text, or BoxJsonSyntax / BoxNotObject.
QJsonObject BoxJsonObject(std::span<const std::uint8_t> text);
// Rethrows a field fault with the line and column of its value in `text`.
[[noreturn]] void RaiseLocated(std::span<const std::uint8_t> text, const BoxFieldError& e);

template <class T, class Read>
T ParseBoxJson(std::span<const std::uint8_t> text, Read read) {
    const QJsonObject top = BoxJsonObject(text);
    try {
        return read(top);
    } catch (const BoxFieldError& e) {
        RaiseLocated(text, e);
    }
}

// Pretty JSON text of an object, ending in a newline.
std::string BoxJsonText(const QJsonObject& object);

}  // namespace np
