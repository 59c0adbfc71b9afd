/*
 * Collects keys with values of several types and renders them as one JSON object; the adders
 * return the object itself, so calls can be chained.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace np::cli {

// One JSON object with keys in insertion order; enough for `info --json`.
class JsonObject {
  public:
    JsonObject& Add(const std::string& key, std::int64_t value);
    JsonObject& Add(const std::string& key, bool value);
    JsonObject& Add(const std::string& key, const std::string& value);
    JsonObject& Add(const std::string& key, const std::vector<std::int64_t>& values);
    JsonObject& Add(const std::string& key, const std::vector<JsonObject>& objects);
    JsonObject& AddNull(const std::string& key);
    std::string ToString() const;

    static std::string Quote(const std::string& text);

  private:
    // The raw key, then the value as finished JSON text that must not be quoted again.
    std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace np::cli
