#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"

namespace np {

// A playlist, a schedule or a state file the box cannot take: what is wrong and where (line
// and column for a syntax error, the entry and field otherwise).
class BoxFileError : public Error {
  public:
    explicit BoxFileError(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
    BoxFileError(Msg id, std::vector<std::string> details, const Error& cause)
        : Error(id, std::move(details), cause) {}
};

enum class TPlaylistMode { Order, Shuffle, Loop };
const char* PlaylistModeName(TPlaylistMode mode);  // "order", "shuffle", "loop"

inline constexpr int kMaxRepeat = 10000;
inline constexpr std::int64_t kMaxPauseMs = 24LL * 3600 * 1000;
inline constexpr std::size_t kMaxPlaylistEntries = 10000;

struct TPlaylistEntry {
    std::string show;           // a file of the shows folder, e.g. "a.pxg"
    int repeat = 1;             // 1 … kMaxRepeat
    std::int64_t pause_ms = 0;  // black after each play
    friend bool operator==(const TPlaylistEntry&, const TPlaylistEntry&) = default;
};

struct TPlaylist {
    TPlaylistMode mode = TPlaylistMode::Order;
    std::vector<TPlaylistEntry> entries;
    friend bool operator==(const TPlaylist&, const TPlaylist&) = default;
};

// A show name stays inside the shows folder: no folder parts at all ("a/b.pxg", "..", an
// absolute path), no control characters, not hidden, not empty.
bool IsSafeShowName(const std::string& name);
// A playlist's name as its file is named without ".json": the same rules.
bool IsSafePlaylistName(const std::string& name);

// {"mode": "order"|"shuffle"|"loop", "entries": [{"show": "a.pxg", "repeat": 2,
// "pause_ms": 500}]}. Raises BoxFileError.
TPlaylist ParsePlaylist(std::span<const std::uint8_t> json);
std::string PlaylistJson(const TPlaylist& playlist);

// DIR/playlists/NAME.json. Raises BoxFileError (a bad name or content, naming the file) or
// FileError.
std::string PlaylistPath(const std::string& shows_folder, const std::string& name);
TPlaylist ReadPlaylist(const std::string& shows_folder, const std::string& name);
// Checks the playlist as the reader would, then replaces the file whole; makes the folder.
void WritePlaylist(const std::string& shows_folder, const std::string& name,
                   const TPlaylist& playlist);
// The names of DIR/playlists/*.json, sorted; none when the folder is missing.
std::vector<std::string> PlaylistNames(const std::string& shows_folder);

// Where a playlist is while it plays. The current entry plays `repeat` times, then the next;
// "order" ends after the last entry, "loop" wraps, "shuffle" plays every entry once in a random
// order per round and never starts a round with the entry that ended the last one.
class TPlaylistCursor {
  public:
    // An empty playlist is at its end from the start.
    explicit TPlaylistCursor(TPlaylist playlist, std::uint64_t seed = 0);

    const TPlaylist& playlist() const { return playlist_; }
    bool AtEnd() const { return at_end_; }
    // The current entry's index into playlist().entries; valid unless AtEnd().
    std::size_t Entry() const;
    const TPlaylistEntry& Current() const;
    // How many plays of the current entry have ended (0 … repeat - 1).
    int PlaysDone() const { return plays_done_; }
    // The entry that plays after the current play ends (the same one while repeats are left),
    // none where the list ends.
    std::optional<std::size_t> Following() const;

    // The current play ended: the next repeat or the next entry.
    void Advance();
    // To the next entry now, repeats left dropped (the end, for the last entry of "order").
    void Skip();
    // To the entry before (the first entry stays where it is, a loop wraps to its last).
    void Back();
    // To `entry` from its first play; a shuffle starts a round there. Out of range: ListIndexError.
    void JumpTo(std::size_t entry);

  private:
    void NewRound(std::optional<std::size_t> first, std::optional<std::size_t> not_first);
    std::vector<std::size_t> Shuffled(std::optional<std::size_t> avoid_first);

    TPlaylist playlist_;
    std::uint64_t rng_;
    std::vector<std::size_t> order_;       // this round's entries
    std::vector<std::size_t> next_order_;  // a shuffle's next round, drawn ahead for Following
    std::size_t position_ = 0;             // into order_
    int plays_done_ = 0;
    bool at_end_ = false;
};

}  // namespace np
