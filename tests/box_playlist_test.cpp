/*
 * Checks the playlist files, the cursor that walks through a playlist, and the saved state of the
 * box. JSON text goes through ParsePlaylist or ParseBoxState and has to survive being written and
 * read again, while bad text must be refused with a message that says where the trouble is. The
 * cursor tests drain a TPlaylistCursor through Played, which also compares each announced next
 * entry with what then plays. The file tests work under the test temp folder and clear old
 * leftovers first, since a file from an earlier run would change the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "box/box_state.h"
#include "box/playlist.h"

namespace np {
namespace {

// A view and not a copy: the string must outlive its use. A temporary passed inside the parse call
// lives until that call is over, which is enough here.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Gives the English message of a refusal. Accepted text yields "(accepted)", which contains none
// of the expected fragments, so a case that should have failed shows up as a mismatch. Exceptions
// of other types pass through and fail the test.
std::string ErrorOf(const std::string& text) {
    try {
        ParsePlaylist(Bytes(text));
    } catch (const BoxFileError& e) {
        return ErrorText(e, Language::English);
    }
    return "(accepted)";
}

// Entries s0.pxg, s1.pxg and so on, each with repeat 1 and no pause; tests change the repeats
// before they hand the list to a cursor.
TPlaylist Numbered(TPlaylistMode mode, int count) {
    TPlaylist p{mode, {}};
    for (int i = 0; i < count; ++i) p.entries.push_back({"s" + std::to_string(i) + ".pxg", 1, 0});
    return p;
}

// The shows a cursor plays, `plays` of them, ending each in turn.
std::vector<std::size_t> Played(TPlaylistCursor& cursor, int plays) {
    std::vector<std::size_t> seen;
    // The limit is what stops a loop or shuffle list, which has no end of its own; an order list
    // stops at AtEnd. The cursor is left where the last Advance put it, and callers go on from
    // there.
    for (int i = 0; i < plays && !cursor.AtEnd(); ++i) {
        // Has to be asked before Advance, as it speaks of the entry after the current one. At the
        // edge of a shuffle round this means the first entry of the next round must already be
        // settled while the last one of this round still plays.
        const auto following = cursor.Following();
        seen.push_back(cursor.Entry());
        cursor.Advance();
        // "next" always names what then plays.
        EXPECT_EQ(following.has_value(), !cursor.AtEnd());
        // Guarded so that a wrong Following is reported by the check above and never leads to
        // reading an empty optional or the entry of a finished cursor.
        if (following && !cursor.AtEnd()) EXPECT_EQ(*following, cursor.Entry());
    }
    return seen;
}

// The second entry leaves out repeat and pause_ms and must get 1 and 0. An empty object is a valid
// file and equals a default TPlaylist, so no field is required at the top level.
TEST(Playlist, ReadsAndWritesItsFields) {
    const TPlaylist p = ParsePlaylist(Bytes(R"({"mode": "shuffle", "entries": [
        {"show": "a.pxg", "repeat": 2, "pause_ms": 500}, {"show": "夜景 1.fseq"}]})"));
    EXPECT_EQ(p.mode, TPlaylistMode::Shuffle);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0], (TPlaylistEntry{"a.pxg", 2, 500}));
    EXPECT_EQ(p.entries[1], (TPlaylistEntry{"夜景 1.fseq", 1, 0}));
    EXPECT_EQ(ParsePlaylist(Bytes(PlaylistJson(p))), p);
    EXPECT_EQ(ParsePlaylist(Bytes("{}")), TPlaylist{});
}

TEST(Playlist, RefusesWhatItCannotPlayAndSaysWhere) {
    // Positions count from 1 and point at the offending value: in {"mode": "random"} the opening
    // quote of "random" is column 10. For a missing field there is no value, so the position is
    // the opening brace of the entry, column 14 in the "repeat" only case. Entries are counted
    // from 1 as well.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"{\"mode\": \"order\",\n \"entries\": [}", "line 2, column 14: "},
        {"[]", "the file must hold an object"},
        {R"({"mode": "random"})",
         "line 1, column 10: the file: \"mode\" \"random\" is not order, shuffle or loop"},
        {R"({"entries": {}})",
         "line 1, column 13: the file: \"entries\" must be a list, not an object"},
        {"{\"entries\": [\n  {\"show\": \"a.pxg\"},\n  {\"show\": \"../etc/passwd\"}]}",
         "line 3, column 12: entry 2: show \"../etc/passwd\" is not a file of the shows folder"},
        {R"({"entries": [{"show": "/abs.pxg"}]})", "is not a file of the shows folder"},
        {R"({"entries": [{"show": ".."}]})", "is not a file of the shows folder"},
        {R"({"entries": [{"show": ""}]})", "is not a file of the shows folder"},
        {R"({"entries": [{"repeat": 2}]})", "line 1, column 14: entry 1: \"show\" is missing"},
        {R"({"entries": [{"show": "a", "repeat": 0}]})",
         "line 1, column 38: entry 1: \"repeat\" must be a whole number from 1 to 10000, not 0"},
        {R"({"entries": [{"show": "a", "pause_ms": 1.5}]})", "\"pause_ms\" must be a whole number"},
        {R"({"entries": [{"show": "a", "pause_ms": -1}]})", "\"pause_ms\" must be a whole number"},
        {R"({"entries": [{"show": "a", "colour": 1}]})", "entry 1: unknown field \"colour\""},
        {R"({"entries": [7]})", "line 1, column 14: entry 1 is not an object"},
        {R"({"name": "x"})", "the file: unknown field \"name\""},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(c.json);
        // Searches anywhere in the message, so a case may give only the part that matters to it.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << "\n -> " << error;
    }
}

TEST(Playlist, FilesStayInTheirFolder) {
    const std::string dir = ::testing::TempDir() + "playlist_files";
    // Playlists left by an earlier run would show up in PlaylistNames below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const TPlaylist p{TPlaylistMode::Loop, {{"a.pxg", 3, 0}}};
    WritePlaylist(dir, "evening", p);
    WritePlaylist(dir, "morning", {});
    EXPECT_EQ(ReadPlaylist(dir, "evening"), p);
    // Names come back without folder or extension, in the form ReadPlaylist takes.
    EXPECT_EQ(PlaylistNames(dir), (std::vector<std::string>{"evening", "morning"}));
    // A name becomes part of a path, so separators, an empty name and a leading dot are refused
    // before a file is touched.
    for (const char* bad : {"../x", "a/b", "", ".hidden"})
        EXPECT_THROW(PlaylistPath(dir, bad), BoxFileError) << bad;
    EXPECT_THROW(ReadPlaylist(dir, "absent"), BoxFileError);
    // A bad playlist is never written.
    EXPECT_THROW(WritePlaylist(dir, "bad", {TPlaylistMode::Order, {{"../a", 1, 0}}}), BoxFileError);
    EXPECT_FALSE(std::filesystem::exists(dir + "/playlists/bad.json"));
    // A missing folder counts as having no playlists and is not an error, unlike reading a
    // playlist by a name that is absent.
    EXPECT_TRUE(PlaylistNames(dir + "/none").empty());
    // A shows folder that is a file: the folder of playlists cannot be made.
    EXPECT_THROW(WritePlaylist(dir + "/playlists/evening.json", "x", p), FileError);
}

TEST(PlaylistCursor, OrderPlaysEachEntryItsRepeatsThenEnds) {
    TPlaylist p = Numbered(TPlaylistMode::Order, 3);
    p.entries[1].repeat = 3;
    TPlaylistCursor cursor(p);
    // The repeats 1, 3, 1 make five plays, far below the limit of 100, so here it is the cursor
    // that ends the run.
    EXPECT_EQ(Played(cursor, 100), (std::vector<std::size_t>{0, 1, 1, 1, 2}));
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_FALSE(cursor.Following());
    cursor.Back();  // from the end, back to the last entry
    EXPECT_FALSE(cursor.AtEnd());
    EXPECT_EQ(cursor.Entry(), 2u);
    // An empty playlist is at its end from the start, so callers can test AtEnd before they ask
    // for an entry.
    EXPECT_TRUE(TPlaylistCursor(TPlaylist{}).AtEnd());
}

TEST(PlaylistCursor, LoopWrapsAndStepsBothWays) {
    TPlaylistCursor cursor(Numbered(TPlaylistMode::Loop, 3));
    EXPECT_EQ(Played(cursor, 7), (std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0}));
    // Seven plays over three entries leave the cursor on entry 1, so it is set back to 0 first.
    // Back then wraps to entry 2 and Skip wraps forward to 0 again.
    cursor.JumpTo(0);
    cursor.Back();
    EXPECT_EQ(cursor.Entry(), 2u);
    cursor.Skip();
    EXPECT_EQ(cursor.Entry(), 0u);
    TPlaylistCursor order(Numbered(TPlaylistMode::Order, 3));
    order.Back();  // the first entry stays first
    EXPECT_EQ(order.Entry(), 0u);
    // Three skips go 0, 1, 2 and then past the last entry, since an order list does not wrap.
    order.Skip();
    order.Skip();
    order.Skip();
    EXPECT_TRUE(order.AtEnd());
    // Valid indexes are 0 to 2; the count itself is already out of range.
    EXPECT_THROW(order.JumpTo(3), ListIndexError);
}

// Entry 0 plays twice, so a round has count + 1 plays, and (count + 1) * 6 plays make six whole
// rounds. With count = 5 that is 36 plays, and the rounds start at 0, 6, 12, 18, 24 and 30.
TEST(PlaylistCursor, ShuffleNeverRepeatsAnEntryBeforeAllHavePlayed) {
    for (const int count : {1, 2, 5, 13}) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            TPlaylist p = Numbered(TPlaylistMode::Shuffle, count);
            p.entries[0].repeat = 2;
            TPlaylistCursor cursor(p, seed);
            const std::vector<std::size_t> seen = Played(cursor, (count + 1) * 6);
            // Each round of count + 1 plays (entry 0 twice) holds every entry.
            std::vector<std::size_t> rounds;
            // SIZE_MAX means there is no round before this one, which leaves the first round out
            // of the edge check.
            std::size_t previous = SIZE_MAX;
            for (std::size_t i = 0; i + count + 1 <= seen.size(); i += count + 1) {
                // A multiset keeps duplicates, so an entry that plays twice and another that is
                // left out are both seen.
                const std::multiset<std::size_t> round(seen.begin() + i,
                                                       seen.begin() + i + count + 1);
                EXPECT_EQ(round.size(), std::size_t(count + 1));
                EXPECT_EQ(round.count(0), 2u);
                for (int e = 1; e < count; ++e) EXPECT_EQ(round.count(e), 1u) << seed;
                // No entry plays twice running across a round's edge (beside entry 0's repeat).
                if (count > 1 && previous != SIZE_MAX) EXPECT_NE(seen[i], previous) << seed;
                // The last play of this round, index i + count. With a single entry the edge check
                // is off, because that entry has to follow itself.
                previous = seen[i + count];
            }
        }
    }
    // The same seed draws the same order.
    TPlaylistCursor a(Numbered(TPlaylistMode::Shuffle, 8), 7),
        b(Numbered(TPlaylistMode::Shuffle, 8), 7);
    // 24 plays are three rounds of 8, so the seed must also fix the rounds after the first.
    EXPECT_EQ(Played(a, 24), Played(b, 24));
}

TEST(BoxState, RoundTripsAndRefusesDamage) {
    const TBoxState state{"evening", 3, false, 1798822800, false, 35};
    const std::string json = BoxStateJson(state);
    EXPECT_EQ(ParseBoxState(Bytes(json)), state);
    EXPECT_EQ(ParseBoxState(Bytes("{}")), TBoxState{});
    // A value out of range or a playlist name that leaves the folder makes the whole state
    // unreadable; nothing is clamped or dropped.
    EXPECT_THROW(ParseBoxState(Bytes(R"({"volume": 101})")), BoxFileError);
    EXPECT_THROW(ParseBoxState(Bytes(R"({"playlist": "../x"})")), BoxFileError);
    // Half of the text stands for a file whose writing was broken off.
    EXPECT_THROW(ParseBoxState(Bytes(json.substr(0, json.size() / 2))), BoxFileError);
    const std::string path = ::testing::TempDir() + "box_state.json";
    // Removed first so that the next read meets no file at all. That gives the default state
    // without an error, whereas damaged text throws.
    std::filesystem::remove(path);
    EXPECT_EQ(ReadBoxState(path), TBoxState{});
    WriteBoxState(path, state);
    EXPECT_EQ(ReadBoxState(path), state);
}

}  // namespace
}  // namespace np
