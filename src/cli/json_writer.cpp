/*
 * Builds JSON text piece by piece. Each Add call turns its value into finished JSON at once and
 * appends it under its key, and ToString only joins the stored pieces, quoting the keys.
 */
#include "cli/json_writer.h"

#include <cstdio>

namespace np::cli {

// Keys are not compared with earlier ones, so adding a key twice writes it twice.
JsonObject& JsonObject::Add(const std::string& key, std::int64_t value) {
    members_.emplace_back(key, std::to_string(value));
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, bool value) {
    members_.emplace_back(key, value ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
    members_.emplace_back(key, Quote(value));
    return *this;
}

// The values 3 and 5 become "[3, 5]"; an empty vector becomes "[]".
JsonObject& JsonObject::Add(const std::string& key, const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(values[i]);
    members_.emplace_back(key, text + "]");
    return *this;
}

JsonObject& JsonObject::AddNull(const std::string& key) {
    members_.emplace_back(key, "null");
    return *this;
}

// The objects are rendered now, so later changes to them do not show here.
JsonObject& JsonObject::Add(const std::string& key, const std::vector<JsonObject>& objects) {
    std::string text = "[";
    for (std::size_t i = 0; i < objects.size(); ++i)
        text += (i ? ", " : "") + objects[i].ToString();
    members_.emplace_back(key, text + "]");
    return *this;
}

std::string JsonObject::ToString() const {
    std::string text = "{";
    for (std::size_t i = 0; i < members_.size(); ++i)
        text += (i ? ", " : "") + Quote(members_[i].first) + ": " + members_[i].second;
    return text + "}";
}

std::string JsonObject::Quote(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative, which would send them to
    // the control-character branch; they pass unchanged.
    for (unsigned char ch : text) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out += buf;
                } else {
                    out += char(ch);
                }
        }
    }
    return out + "\"";
}

}  // namespace np::cli
