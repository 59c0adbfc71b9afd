#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "box/box_clock.h"
#include "box/playlist.h"

namespace np {

// "finish" lets the show that plays at the window's end end; "stop" stops at once.
enum class TEndMode { Finish, Stop };

struct TScheduleEntry {
    // One of the two: a playlist of DIR/playlists, or one show (played as a loop while the
    // window lasts).
    std::string playlist;
    std::string show;
    std::uint8_t days = 0x7F;  // bit 0 Monday … bit 6 Sunday: the day a window starts on
    std::optional<TLocalDate> from, to;  // the first and last day a window may start on
    int start_s = 0;                     // local time of day, seconds
    int end_s = 0;                       // at or before start_s: on the next day
    TEndMode end_mode = TEndMode::Finish;
    friend bool operator==(const TScheduleEntry&, const TScheduleEntry&) = default;
};

struct TSchedule {
    std::vector<TScheduleEntry> entries;  // tried in order: the first covering a moment wins
    friend bool operator==(const TSchedule&, const TSchedule&) = default;
};

inline constexpr std::size_t kMaxScheduleEntries = 1000;

// {"entries": [{"playlist": "evening" | "show": "a.pxg", "days": ["mon", …], "from":
// "2026-12-01", "to": "2027-01-06", "start": "18:00", "end": "02:00:30", "end_mode":
// "finish" | "stop"}]}. Raises BoxFileError (with line and column) and nothing else.
TSchedule ParseSchedule(std::span<const std::uint8_t> json);
std::string ScheduleJson(const TSchedule& schedule);
// DIR/schedule.json; a missing file is an empty schedule.
std::string SchedulePath(const std::string& shows_folder);
TSchedule ReadSchedule(const std::string& shows_folder);
void WriteSchedule(const std::string& shows_folder, const TSchedule& schedule);

// A stretch of time one schedule entry plays in. Where a window of an earlier entry covers
// part of a later entry's, the later one's window is cut around it.
struct TPlannedWindow {
    std::size_t entry = 0;  // index into TSchedule::entries
    TBoxTime start, end;
    std::string start_text, end_text;  // LocalIsoText
    // The start of the entry's own window (the occurrence), before any cut: one occurrence
    // keeps one identity even where an earlier entry interrupts it.
    TBoxTime occurrence;
    std::string playlist, show;  // copied from the entry
    TEndMode end_mode = TEndMode::Finish;
    friend bool operator==(const TPlannedWindow&, const TPlannedWindow&) = default;
};

// Occurrences (entry, start of its own window) a plan leaves out as if the entry did not run
// then: the box's windows stopped by hand or given up, so a later entry covers their time.
using TLeftOut = std::function<bool(std::size_t entry, TBoxTime occurrence)>;

// The windows that end after `from` and start before `from` + `days`, in time order.
// A window under way at `from` is listed with its real start.
std::vector<TPlannedWindow> PlanSchedule(const TSchedule& schedule, TBoxTime from, int days = 7,
                                         const TLeftOut& left_out = {});
// The window covering `t` (start ≤ t < end), if any.
std::optional<TPlannedWindow> WindowAt(const TSchedule& schedule, TBoxTime t,
                                       const TLeftOut& left_out = {});
// The first window starting after `t`, within `days`.
std::optional<TPlannedWindow> NextWindowAfter(const TSchedule& schedule, TBoxTime t, int days = 8,
                                              const TLeftOut& left_out = {});

}  // namespace np
