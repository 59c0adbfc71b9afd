/*
 * Loads, checks and saves playlists as JSON files, and steps a cursor through one while it plays.
 * A name is checked before a path is built from it, and a playlist goes through the parser once
 * more before it is written. The cursor holds a list of entry indexes, a position in that list and
 * a count of ended plays; Advance, Skip, Back and JumpTo move these, while Following only looks
 * ahead. A shuffle keeps its next round drawn in advance, so the entry Following announces is the
 * one Skip then moves to.
 */
#include "box/playlist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "box/box_json.h"
#include "core/file_io.h"
#include "core/json_text.h"

namespace np {
namespace {

bool IsSafeFileName(const std::string& name) {
    // The length is counted in bytes, not characters. Refusing a leading dot rules out "." and
    // ".." along with hidden files.
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 letter are negative and would count
        // as control characters; unsigned, they are 0x80 or more and pass.
        const auto u = std::uint8_t(c);
        return u < 0x20 || u == 0x7F || c == '/' || c == '\\';
    });
}

std::optional<TPlaylistMode> ParseMode(const std::string& text) {
    if (text == "order") return TPlaylistMode::Order;
    if (text == "shuffle") return TPlaylistMode::Shuffle;
    if (text == "loop") return TPlaylistMode::Loop;
    return std::nullopt;
}

TPlaylist ReadPlaylistObject(const QJsonObject& top) {
    const TBoxFields file(top, Error(Msg::BoxTheFile), {});
    file.OnlyThese({"mode", "entries"});
    TPlaylist playlist;
    if (const auto mode = file.Text("mode")) {
        const auto parsed = ParseMode(*mode);
        if (!parsed) file.FailAt(Msg::PlaylistUnknownMode, {*mode}, {std::string("mode")});
        playlist.mode = *parsed;
    }
    const QJsonValue list = top.value("entries");
    // An absent list means an empty playlist, but a null or any other type is a fault.
    if (list.isUndefined()) return playlist;
    if (!list.isArray())
        file.Fail(Msg::BoxFieldNotList, {"entries", ShownJsonValue(list)}, "entries");
    const QJsonArray entries = list.toArray();
    if (std::size_t(entries.size()) > kMaxPlaylistEntries)
        throw BoxFileError(Msg::BoxTooManyEntries,
                           {std::to_string(kMaxPlaylistEntries), GroupedNumber(entries.size())});
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Error where(Msg::BoxEntryNumbered, {std::to_string(i + 1)});
        // toObject() gives an empty object for a value of another type, so the reader can be built
        // first and then report the fault with its place. The message counts entries from 1, the
        // path from 0.
        const TBoxFields f(entries[i].toObject(), where, {std::string("entries"), std::size_t(i)});
        if (!entries[i].isObject()) f.Fail(Msg::BoxEntryNotObject);
        f.OnlyThese({"show", "repeat", "pause_ms"});
        TPlaylistEntry entry;
        const auto show = f.Text("show");
        if (!show) f.Fail(Msg::PlaylistShowMissing);
        if (!IsSafeShowName(*show)) f.Fail(Msg::BoxShowNameUnsafe, {*show}, "show");
        entry.show = *show;
        entry.repeat = int(f.Whole("repeat", 1, kMaxRepeat).value_or(1));
        entry.pause_ms = f.Whole("pause_ms", 0, kMaxPauseMs).value_or(0);
        playlist.entries.push_back(std::move(entry));
    }
    return playlist;
}

void CheckPlaylistName(const std::string& name) {
    if (!IsSafePlaylistName(name)) throw BoxFileError(Msg::PlaylistNameUnsafe, {name});
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

const char* PlaylistModeName(TPlaylistMode mode) {
    switch (mode) {
        case TPlaylistMode::Shuffle:
            return "shuffle";
        case TPlaylistMode::Loop:
            return "loop";
        case TPlaylistMode::Order:
            break;
    }
    return "order";
}

bool IsSafeShowName(const std::string& name) {
    return IsSafeFileName(name);
}

bool IsSafePlaylistName(const std::string& name) {
    return IsSafeFileName(name);
}

TPlaylist ParsePlaylist(std::span<const std::uint8_t> json) {
    return ParseBoxJson<TPlaylist>(json, ReadPlaylistObject);
}

std::string PlaylistJson(const TPlaylist& playlist) {
    QJsonArray entries;
    for (const TPlaylistEntry& e : playlist.entries) {
        QJsonObject o{{"show", QString::fromStdString(e.show)}};
        // Values the reader fills in by itself are left out: one play and no pause.
        if (e.repeat != 1) o["repeat"] = e.repeat;
        if (e.pause_ms != 0) o["pause_ms"] = double(e.pause_ms);
        entries.append(o);
    }
    return BoxJsonText({{"mode", PlaylistModeName(playlist.mode)}, {"entries", entries}});
}

std::string PlaylistPath(const std::string& shows_folder, const std::string& name) {
    CheckPlaylistName(name);
    return (std::filesystem::path(shows_folder) / "playlists" / (name + ".json")).string();
}

TPlaylist ReadPlaylist(const std::string& shows_folder, const std::string& name) {
    const std::string path = PlaylistPath(shows_folder, name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw BoxFileError(Msg::PlaylistNotFound, {name});
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    try {
        return ParsePlaylist(bytes);
    } catch (const BoxFileError& e) {
        throw BoxFileError(Msg::BoxFileInvalid, {path}, e);
    }
}

void WritePlaylist(const std::string& shows_folder, const std::string& name,
                   const TPlaylist& playlist) {
    const std::string path = PlaylistPath(shows_folder, name);
    const std::string text = PlaylistJson(playlist);
    ParsePlaylist(BytesOf(text));  // what the reader refuses is never written
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) throw FileError(Msg::CannotWriteFile, {path, ec.message()}, ec.value());
    WriteWholeFile(path, BytesOf(text));
}

std::vector<std::string> PlaylistNames(const std::string& shows_folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Given an error code, the iterator of a missing folder is already at its end, so the loop
    // does not run.
    for (const auto& item : std::filesystem::directory_iterator(
             std::filesystem::path(shows_folder) / "playlists", ec)) {
        const std::filesystem::path p = item.path();
        const std::string stem = p.stem().string();
        // Files whose names ReadPlaylist would refuse are not listed.
        if (p.extension() == ".json" && IsSafePlaylistName(stem) && item.is_regular_file(ec))
            names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Seed 0 asks for one from the clock, made odd and so never 0; any other seed gives repeatable
// rounds.
TPlaylistCursor::TPlaylistCursor(TPlaylist playlist, std::uint64_t seed)
    : playlist_(std::move(playlist)),
      rng_(seed ? seed
                : std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) | 1) {
    at_end_ = playlist_.entries.empty();
    // An empty playlist must not reach NewRound: a shuffle there reads order_.back(), which needs
    // at least one entry.
    if (!at_end_) NewRound(std::nullopt, std::nullopt);
}

std::size_t TPlaylistCursor::Entry() const {
    return order_.empty() ? 0 : order_[std::min(position_, order_.size() - 1)];
}

const TPlaylistEntry& TPlaylistCursor::Current() const {
    // At the end of "order" Entry() still names the last entry, but Current() throws.
    if (at_end_) throw ListIndexError(std::int64_t(playlist_.entries.size()));
    return playlist_.entries[Entry()];
}

std::optional<std::size_t> TPlaylistCursor::Following() const {
    if (at_end_) return std::nullopt;
    // With repeat 3 and one play done, 1 + 1 < 3 gives the same entry again; with two done, 2 + 1
    // < 3 fails and the next one is named.
    if (plays_done_ + 1 < Current().repeat) return Entry();
    if (position_ + 1 < order_.size()) return order_[position_ + 1];
    switch (playlist_.mode) {
        case TPlaylistMode::Order:
            return std::nullopt;
        case TPlaylistMode::Loop:
            return order_.front();
        case TPlaylistMode::Shuffle:
            return next_order_.front();
    }
    return std::nullopt;
}

void TPlaylistCursor::Advance() {
    if (at_end_) return;
    // For repeat 2 the first call counts 1 and stays; the second counts 2 and goes on to Skip,
    // which sets the count back to 0.
    if (++plays_done_ < Current().repeat) return;
    Skip();
}

void TPlaylistCursor::Skip() {
    if (at_end_) return;
    plays_done_ = 0;
    if (++position_ < order_.size()) return;
    switch (playlist_.mode) {
        case TPlaylistMode::Order:
            // The position stays on the last entry, so Entry() keeps a valid index and Back() can
            // play that entry again by clearing at_end_.
            position_ = order_.size() - 1;
            at_end_ = true;
            return;
        case TPlaylistMode::Loop:
            position_ = 0;
            return;
        case TPlaylistMode::Shuffle:
            // The order of steps matters: the drawn round becomes the current one first, and only
            // then is its last entry known, which the round after it must not start with.
            order_ = std::move(next_order_);
            position_ = 0;
            next_order_ = Shuffled(order_.back());
            return;
    }
}

void TPlaylistCursor::Back() {
    if (playlist_.entries.empty()) return;
    plays_done_ = 0;
    if (at_end_) {
        at_end_ = false;  // back from the end: the last entry again
        return;
    }
    // On the first entry of "order" or of a shuffle's round the position stays and only the play
    // count restarts; earlier rounds are not kept.
    if (position_ > 0)
        --position_;
    else if (playlist_.mode == TPlaylistMode::Loop)
        position_ = order_.size() - 1;
}

void TPlaylistCursor::JumpTo(std::size_t entry) {
    if (entry >= playlist_.entries.size()) throw ListIndexError(std::int64_t(entry));
    at_end_ = false;
    plays_done_ = 0;
    if (playlist_.mode == TPlaylistMode::Shuffle) {
        NewRound(entry, std::nullopt);
        return;
    }
    // Outside a shuffle order_[i] is i, so an entry's index is also its position.
    position_ = entry;
}

void TPlaylistCursor::NewRound(std::optional<std::size_t> first,
                               std::optional<std::size_t> not_first) {
    position_ = 0;
    plays_done_ = 0;
    if (playlist_.mode != TPlaylistMode::Shuffle) {
        order_.resize(playlist_.entries.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
        return;
    }
    order_ = Shuffled(not_first);
    // A swap keeps every entry in the round exactly once while moving the wanted one to the front.
    if (first) std::swap(order_[0], *std::find(order_.begin(), order_.end(), *first));
    next_order_ = Shuffled(order_.back());
}

// Returns each entry index once, in random order. If the draw starts with `avoid_first`, that
// entry trades places with a random later one: for {2, 0, 1} avoiding 2, the partner is position 1
// or 2. A single entry has no partner and simply repeats. Each call moves rng_ on, so the number
// and order of calls decide the rounds a seed gives.
std::vector<std::size_t> TPlaylistCursor::Shuffled(std::optional<std::size_t> avoid_first) {
    std::vector<std::size_t> order(playlist_.entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Fisher–Yates over splitmix64: the same seed draws the same rounds on every machine.
    const auto next = [this] {
        std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
    // The entry that just ended does not start the next round.
    if (avoid_first && order.size() > 1 && order.front() == *avoid_first)
        std::swap(order.front(), order[1 + next() % (order.size() - 1)]);
    return order;
}

}  // namespace np
