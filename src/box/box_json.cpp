/*
 * Reads typed fields out of JSON text and ties a bad field to its line and column. BoxJsonObject
 * parses the bytes, and TBoxFields checks the fields of one object, throwing a BoxFieldError that
 * carries the path of keys and indexes to the culprit. A QJsonObject keeps no text positions, so
 * RaiseLocated has TJsonWalk follow that path through the text again. It therefore needs the same
 * bytes that were parsed.
 */
#include "box/box_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/json_text.h"

namespace np {
namespace {

// Walks well-formed JSON text; anything unexpected ends the walk (no offset).
class TJsonWalk {
  public:
    explicit TJsonWalk(std::span<const std::uint8_t> text) : text_(text) {}

    // Takes one step of the path per call and recurses on the rest from where pos_ stands, so a
    // walker serves a single search. In {"a": [5, 7]} the path "a", 1 skips the 5 and gives 10,
    // the offset of the 7. Of duplicate keys the first one wins, and a key that is absent ends the
    // walk at the missing comma.
    std::optional<std::size_t> Find(std::span<const TJsonStep> path) {
        SkipSpace();
        if (path.empty()) return pos_;
        if (const auto* key = std::get_if<std::string>(&path.front())) {
            if (!Eat('{')) return std::nullopt;
            while (true) {
                SkipSpace();
                if (Peek() != '"') return std::nullopt;
                const std::size_t key_start = pos_;
                if (!SkipString()) return std::nullopt;
                const bool match = KeyIs(key_start, *key);
                SkipSpace();
                if (!Eat(':')) return std::nullopt;
                if (match) return Find(path.subspan(1));
                if (!SkipValue()) return std::nullopt;
                SkipSpace();
                if (!Eat(',')) return std::nullopt;
            }
        }
        const std::size_t index = std::get<std::size_t>(path.front());
        if (!Eat('[')) return std::nullopt;
        for (std::size_t i = 0;; ++i) {
            SkipSpace();
            if (i == index) return Find(path.subspan(1));
            if (!SkipValue()) return std::nullopt;
            SkipSpace();
            if (!Eat(',')) return std::nullopt;
        }
    }

  private:
    // The result is an int so that -1 for the end differs from every byte value, 0 to 255.
    int Peek() const { return pos_ < text_.size() ? text_[pos_] : -1; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    void SkipSpace() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r') ++pos_;
    }
    bool SkipString() {
        if (!Eat('"')) return false;
        while (pos_ < text_.size()) {
            const std::uint8_t c = text_[pos_++];
            // The byte after a backslash is stepped over unread, so \" does not close the string.
            // A backslash at the very end leaves pos_ one past the size, which is why the bounds
            // tests use < and not !=.
            if (c == '\\')
                ++pos_;
            else if (c == '"')
                return true;
        }
        return false;
    }
    // The key's text between its quotes is compared raw: our keys need no escapes.
    bool KeyIs(std::size_t start, const std::string& key) const {
        // pos_ must still be just behind the closing quote, so this has to run before any further
        // skipping. A key "days" starting at 10 leaves pos_ at 16, and 16 - 10 - 2 gives its 4
        // bytes.
        const std::size_t length = pos_ - start - 2;
        return length == key.size() &&
               std::equal(key.begin(), key.end(), text_.begin() + std::ptrdiff_t(start + 1));
    }
    // Leaves pos_ just behind one whole value, recursing once for each level of nesting.
    bool SkipValue() {
        SkipSpace();
        const int c = Peek();
        if (c == '"') return SkipString();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            SkipSpace();
            if (Eat(close)) return true;
            while (true) {
                if (c == '{') {
                    SkipSpace();
                    if (!SkipString()) return false;
                    SkipSpace();
                    if (!Eat(':')) return false;
                }
                if (!SkipValue()) return false;
                SkipSpace();
                if (Eat(close)) return true;
                if (!Eat(',')) return false;
            }
        }
        // Numbers, true, false and null are passed over as a run of characters without checking
        // their form. An empty run fails, so a missing value is noticed.
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(text_[pos_]) || text_[pos_] == '-' ||
                                       text_[pos_] == '+' || text_[pos_] == '.'))
            ++pos_;
        return pos_ > start;
    }

    std::span<const std::uint8_t> text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::size_t> JsonValueOffset(std::span<const std::uint8_t> text,
                                           std::span<const TJsonStep> path) {
    return TJsonWalk(text).Find(path);
}

TBoxFields::TBoxFields(const QJsonObject& object, Error where, std::vector<TJsonStep> path)
    : object_(object), where_(std::move(where)), path_(std::move(path)) {}

// The place is put in front of the other arguments, so `rest` starts with the message's second
// one. WordDetail's index 0 refers to that inserted place; the two must stay in step.
void TBoxFields::FailAt(Msg id, std::vector<std::string> rest, std::vector<TJsonStep> path) const {
    rest.insert(rest.begin(), where_.Text(Language::Chinese));
    BoxFieldError error(id, std::move(rest), std::move(path));
    error.WordDetail(0, where_);
    throw error;
}

// With a null `name` the path stays that of the object itself, so the error points at the whole
// object.
void TBoxFields::Fail(Msg id, std::vector<std::string> rest, const char* name) const {
    std::vector<TJsonStep> path = path_;
    if (name) path.emplace_back(std::string(name));
    FailAt(id, std::move(rest), std::move(path));
}

void TBoxFields::OnlyThese(std::initializer_list<const char*> known) const {
    // Stops at the first unknown key, so a file with several reports one at a time.
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
            Fail(Msg::BoxUnknownField, {key}, key.c_str());
    }
}

std::optional<std::string> TBoxFields::Text(const char* name) const {
    const QJsonValue v = object_.value(name);
    // Only an absent field gives an empty result. An explicit null is not undefined, so it fails
    // as a wrong type.
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString()) Fail(Msg::BoxFieldNotText, {name, ShownJsonValue(v)}, name);
    return v.toString().toStdString();
}

std::optional<std::int64_t> TBoxFields::Whole(const char* name, std::int64_t low,
                                              std::int64_t high) const {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    const double d = v.toDouble(std::nan(""));
    // Both bounds are inclusive, and the test comes before the cast, which would drop a fraction
    // silently. With 0 to 100 allowed, 100 and 7.0 pass while 7.5 and 101 fail.
    if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
        Fail(Msg::BoxFieldNotWhole,
             {name, std::to_string(low), std::to_string(high), ShownJsonValue(v)}, name);
    return std::int64_t(d);
}

std::optional<bool> TBoxFields::Bool(const char* name) const {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isBool()) Fail(Msg::BoxFieldNotBoolean, {name, ShownJsonValue(v)}, name);
    return v.toBool();
}

// An empty list gives an empty vector, which callers can tell from the nullopt of an absent field.
std::optional<std::vector<std::string>> TBoxFields::Texts(const char* name) const {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isArray()) Fail(Msg::BoxFieldNotList, {name, ShownJsonValue(v)}, name);
    std::vector<std::string> texts;
    const QJsonArray list = v.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].isString()) {
            // The path goes one step deeper than Fail can build, so that the error points at the
            // entry and not the list: a bad third entry adds `name` and then 2.
            std::vector<TJsonStep> at = path_;
            at.emplace_back(std::string(name));
            at.emplace_back(std::size_t(i));
            FailAt(Msg::BoxFieldNotText, {name, ShownJsonValue(list[i])}, std::move(at));
        }
        texts.push_back(list[i].toString().toStdString());
    }
    return texts;
}

QJsonObject BoxJsonObject(std::span<const std::uint8_t> text) {
    const QJsonDocument doc = ParseJsonText(text, [](std::vector<std::string> where) {
        throw BoxFileError(Msg::BoxJsonSyntax, std::move(where));
    });
    if (!doc.isObject()) throw BoxFileError(Msg::BoxNotObject);
    return doc.object();
}

// Does not return: it throws with the line and column, or without them when the path cannot be
// followed in the text.
void RaiseLocated(std::span<const std::uint8_t> text, const BoxFieldError& e) {
    const std::optional<std::size_t> at = JsonValueOffset(text, e.path());
    if (!at) throw BoxFileError(e);
    const auto [line, column] = LineAndColumn(text, *at);
    throw BoxFileError(Msg::BoxAtLine, {std::to_string(line), std::to_string(column)}, e);
}

// Keys come out in QJsonObject's sorted order, whatever order they were inserted in.
std::string BoxJsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace np
