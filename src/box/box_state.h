#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace np {

// What survives a restart of the box: what played, where in it, and the operator's settings.
struct TBoxState {
    std::string playlist;   // empty: no playlist
    std::size_t entry = 0;  // 0-based, into the playlist's entries
    bool manual = false;    // started by hand rather than by the schedule
    // The schedule window the playlist belonged to, seconds since 1970 (its occurrence start);
    // a restart inside that window resumes at `entry`.
    std::optional<std::int64_t> window_start;
    bool outputs_on = true;
    int volume = 100;  // 0 … 100
    friend bool operator==(const TBoxState&, const TBoxState&) = default;
};

// {"playlist": "evening", "entry": 3, "manual": false, "window_start": 1798822800,
// "outputs_on": true, "volume": 80}. Raises BoxFileError.
TBoxState ParseBoxState(std::span<const std::uint8_t> json);
std::string BoxStateJson(const TBoxState& state);
// A missing file is the default state; a damaged one raises BoxFileError (the caller logs it
// and starts from the default).
TBoxState ReadBoxState(const std::string& path);
// Replaces the file whole (never half-written).
void WriteBoxState(const std::string& path, const TBoxState& state);

}  // namespace np
