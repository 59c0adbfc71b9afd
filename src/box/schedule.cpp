/*
 * Reads and writes a timetable as JSON and works out which entry holds each stretch of time.
 * Entries keep local dates and times of day; Occurrence turns one entry and one day into two
 * instants, and Occurrences gathers these over a range. PlanSchedule cuts the range at their
 * starts and ends and gives each stretch to the earliest listed entry covering it. WindowAt and
 * NextWindowAfter search such a plan. Occurrences a caller leaves out are removed before the
 * winners are chosen, so another entry can take over their time.
 */
#include "box/schedule.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "box/box_json.h"
#include "core/file_io.h"
#include "core/json_text.h"

namespace np {
namespace {

// The position here is the bit in an entry's `days`: "mon" is bit 0 and "wed" bit 2, so both
// together are 1 + 4 = 5. Occurrence tests the same bits by Weekday(), which must count from
// Monday as 0 as well.
constexpr const char* kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Takes exactly `count` digits, with no sign or space; a text that ends too soon fails as well. On
// failure `value` may hold the digits read so far.
bool Digits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<TLocalDate> ParseDate(const std::string& text) {
    TLocalDate d;
    // The length is tested first so that the fixed positions exist, and IsValidDate comes last
    // because it needs all three numbers filled in.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, d.year) ||
        !Digits(text, 5, 2, d.month) || !Digits(text, 8, 2, d.day) || !IsValidDate(d))
        return std::nullopt;
    return d;
}

std::optional<int> ParseTimeOfDay(const std::string& text) {
    int h = 0, m = 0, s = 0;
    // Takes "HH:MM" or "HH:MM:SS" and gives seconds since midnight: "18:30" is 18 * 3600 + 30 * 60
    // = 66600. "24:00" is refused; a window up to midnight ends at "00:00", which Occurrence
    // places on the next day.
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || !Digits(text, 0, 2, h) ||
        !Digits(text, 3, 2, m))
        return std::nullopt;
    if (text.size() == 8 && (text[5] != ':' || !Digits(text, 6, 2, s))) return std::nullopt;
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

std::string DateText(const TLocalDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

std::string TimeText(int s) {
    char text[16];
    // Seconds are written only when there are some: 66600 gives "18:30" and 66605 gives
    // "18:30:05". ParseTimeOfDay reads both forms.
    if (s % 60)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", s / 3600, s / 60 % 60);
    return text;
}

TScheduleEntry ReadEntry(const TBoxFields& f) {
    f.OnlyThese({"playlist", "show", "days", "from", "to", "start", "end", "end_mode"});
    TScheduleEntry e;
    const auto playlist = f.Text("playlist");
    const auto show = f.Text("show");
    // The two are equal when both fields are given or both are absent; an entry needs exactly one.
    if (playlist.has_value() == show.has_value()) f.Fail(Msg::ScheduleNeedsPlaylistOrShow);
    if (playlist) {
        if (!IsSafePlaylistName(*playlist)) f.Fail(Msg::BoxShowNameUnsafe, {*playlist}, "playlist");
        e.playlist = *playlist;
    } else {
        if (!IsSafeShowName(*show)) f.Fail(Msg::BoxShowNameUnsafe, {*show}, "show");
        e.show = *show;
    }
    if (const auto days = f.Texts("days")) {
        // A given list replaces the default days instead of adding to them, so an empty list
        // leaves an entry that never runs. A day named twice sets the same bit again.
        e.days = 0;
        for (std::size_t i = 0; i < days->size(); ++i) {
            const std::string& day = (*days)[i];
            const auto it = std::find_if(std::begin(kDays), std::end(kDays),
                                         [&](const char* d) { return day == d; });
            if (it == std::end(kDays)) {
                // The path is extended down to the list item, for example entries, 2, days, 1, so
                // the fault points at the wrong day and not at the whole list.
                std::vector<TJsonStep> at = f.path();
                at.emplace_back(std::string("days"));
                at.emplace_back(i);
                f.FailAt(Msg::ScheduleUnknownDay, {day}, std::move(at));
            }
            e.days |= std::uint8_t(1u << (it - std::begin(kDays)));
        }
    }
    // The first letter of the name picks the member to fill, here and in the loop for "start" and
    // "end", so a further name in either list needs its own choice.
    for (const char* name : {"from", "to"}) {
        if (const auto text = f.Text(name)) {
            const auto date = ParseDate(*text);
            if (!date) f.Fail(Msg::ScheduleBadDate, {name, *text}, name);
            (name[0] == 'f' ? e.from : e.to) = *date;
        }
    }
    // Equal dates are allowed and mean a single day.
    if (e.from && e.to && *e.from > *e.to) f.Fail(Msg::ScheduleDatesReversed, {}, "to");
    for (const char* name : {"start", "end"}) {
        const auto text = f.Text(name);
        if (!text) f.Fail(Msg::ScheduleTimeMissing, {name});
        const auto time = ParseTimeOfDay(*text);
        if (!time) f.Fail(Msg::ScheduleBadTime, {name, *text}, name);
        (name[0] == 's' ? e.start_s : e.end_s) = *time;
    }
    if (const auto mode = f.Text("end_mode")) {
        if (*mode == "stop")
            e.end_mode = TEndMode::Stop;
        else if (*mode != "finish")
            f.Fail(Msg::ScheduleUnknownEndMode, {*mode}, "end_mode");
    }
    return e;
}

TSchedule ReadScheduleObject(const QJsonObject& top) {
    const TBoxFields file(top, Error(Msg::BoxTheFile), {});
    file.OnlyThese({"entries"});
    TSchedule schedule;
    const QJsonValue list = top.value("entries");
    if (list.isUndefined()) return schedule;
    if (!list.isArray())
        file.Fail(Msg::BoxFieldNotList, {"entries", ShownJsonValue(list)}, "entries");
    const QJsonArray entries = list.toArray();
    if (std::size_t(entries.size()) > kMaxScheduleEntries)
        throw BoxFileError(Msg::BoxTooManyEntries,
                           {std::to_string(kMaxScheduleEntries), GroupedNumber(entries.size())});
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TBoxFields f(entries[i].toObject(),
                           Error(Msg::BoxEntryNumbered, {std::to_string(i + 1)}),
                           {std::string("entries"), std::size_t(i)});
        // A value that is no object was read as an empty one above, so this must come before
        // ReadEntry, which would report a missing field instead.
        if (!entries[i].isObject()) f.Fail(Msg::BoxEntryNotObject);
        schedule.entries.push_back(ReadEntry(f));
    }
    return schedule;
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One occurrence of an entry: the window it opens on local date `day`, empty where it does
// not run that day.
std::optional<std::pair<TBoxTime, TBoxTime>> Occurrence(const TScheduleEntry& e,
                                                        const TLocalDate& day) {
    // Weekday and dates are tested for the day the window opens, so one that opens on the last
    // allowed day still runs past midnight to its end.
    if (!(e.days & (1u << Weekday(day)))) return std::nullopt;
    if ((e.from && day < *e.from) || (e.to && day > *e.to)) return std::nullopt;
    const TBoxTime start = InstantOfLocal(day, e.start_s);
    // An end at or before the start belongs to the next day: 22:00 to 02:00 is 79200 and 7200, so
    // it ends on day + 1. Equal times run until the same time a day later.
    const TBoxTime end = e.end_s > e.start_s ? InstantOfLocal(day, e.end_s)
                                             : InstantOfLocal(AddDays(day, 1), e.end_s);
    // Both ends inside one skipped stretch: nothing to play.
    if (end <= start) return std::nullopt;
    return std::pair{start, end};
}

struct TOccurrence {
    std::size_t entry;
    TBoxTime start, end;
};

// Every occurrence that overlaps [from, until), earliest entry first.
std::vector<TOccurrence> Occurrences(const TSchedule& schedule, TBoxTime from, TBoxTime until) {
    std::vector<TOccurrence> found;
    // A window opens at most a day (plus a change of offset) before it ends.
    const TLocalDate first = AddDays(LocalTimeOf(from).date, -2);
    const TLocalDate last = AddDays(LocalTimeOf(until).date, 1);
    for (std::size_t i = 0; i < schedule.entries.size(); ++i) {
        for (TLocalDate day = first; day <= last; day = AddDays(day, 1)) {
            const auto window = Occurrence(schedule.entries[i], day);
            // Ends are exclusive: a window that ends exactly at `from` or opens exactly at `until`
            // does not overlap. The test also drops the spare days taken on both sides.
            if (window && window->second > from && window->first < until)
                found.push_back({i, window->first, window->second});
        }
    }
    return found;
}

// `start` and `end` bound one stretch, while o.start is where the whole occurrence opens. Pieces
// of an occurrence that another entry interrupts therefore share the same o.start.
TPlannedWindow Planned(const TSchedule& schedule, const TOccurrence& o, TBoxTime start,
                       TBoxTime end) {
    const TScheduleEntry& e = schedule.entries[o.entry];
    return {o.entry, start,      end,    LocalIsoText(start), LocalIsoText(end),
            o.start, e.playlist, e.show, e.end_mode};
}

}  // namespace

TSchedule ParseSchedule(std::span<const std::uint8_t> json) {
    return ParseBoxJson<TSchedule>(json, ReadScheduleObject);
}

std::string ScheduleJson(const TSchedule& schedule) {
    QJsonArray entries;
    for (const TScheduleEntry& e : schedule.entries) {
        QJsonObject o;
        if (!e.playlist.empty()) o["playlist"] = QString::fromStdString(e.playlist);
        if (!e.show.empty()) o["show"] = QString::fromStdString(e.show);
        // Leaving the list out for all seven days relies on a new TScheduleEntry having all seven
        // bits set, since ReadEntry keeps that default when the field is absent.
        if (e.days != 0x7F) {
            QJsonArray days;
            for (int d = 0; d < 7; ++d)
                if (e.days & (1u << d)) days.append(kDays[d]);
            o["days"] = days;
        }
        if (e.from) o["from"] = QString::fromStdString(DateText(*e.from));
        if (e.to) o["to"] = QString::fromStdString(DateText(*e.to));
        o["start"] = QString::fromStdString(TimeText(e.start_s));
        o["end"] = QString::fromStdString(TimeText(e.end_s));
        o["end_mode"] = e.end_mode == TEndMode::Stop ? "stop" : "finish";
        entries.append(o);
    }
    return BoxJsonText({{"entries", entries}});
}

std::string SchedulePath(const std::string& shows_folder) {
    return (std::filesystem::path(shows_folder) / "schedule.json").string();
}

TSchedule ReadSchedule(const std::string& shows_folder) {
    const std::string path = SchedulePath(shows_folder);
    std::error_code ec;
    // No schedule file means an empty schedule, not a fault.
    if (!std::filesystem::exists(path, ec)) return {};
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    try {
        return ParseSchedule(bytes);
    } catch (const BoxFileError& e) {
        throw BoxFileError(Msg::BoxFileInvalid, {path}, e);
    }
}

void WriteSchedule(const std::string& shows_folder, const TSchedule& schedule) {
    const std::string text = ScheduleJson(schedule);
    ParseSchedule(BytesOf(text));  // what the reader refuses is never written
    WriteWholeFile(SchedulePath(shows_folder), BytesOf(text));
}

std::vector<TPlannedWindow> PlanSchedule(const TSchedule& schedule, TBoxTime from, int days,
                                         const TLeftOut& left_out) {
    // Days are counted as 24 hours each, so across a change of offset the plan ends at another
    // local time than it began.
    const TBoxTime until = from + std::chrono::hours(24) * days;
    // The stretches between the instants where occurrences start or end each have one winner,
    // the first entry covering them. Two days before `from` are looked at too, so a window
    // under way at `from` starts where an earlier entry let it.
    std::vector<TOccurrence> all = Occurrences(schedule, from - std::chrono::hours(48), until);
    // An occurrence is known by its entry and its own start, even where an earlier entry covers
    // that start.
    if (left_out)
        std::erase_if(all, [&](const TOccurrence& o) { return left_out(o.entry, o.start); });
    // For entry 0 at 18:00 to 20:00 and entry 1 at 17:00 to 22:00 the cuts are 17, 18, 20 and 22.
    // The three stretches between them go to entries 1, 0 and 1, so entry 1 gets two windows.
    std::vector<TBoxTime> cuts;
    for (const TOccurrence& o : all) {
        cuts.push_back(o.start);
        cuts.push_back(o.end);
    }
    std::sort(cuts.begin(), cuts.end());
    // Equal instants are merged, or there would be stretches of no length.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // One sweep over the cuts: the occurrences under way, the first entry first.
    std::vector<std::size_t> by_start(all.size()), by_end(all.size());
    // Indexes are sorted and `all` itself stays as it is, because the set below holds indexes into
    // it and `last` points into it.
    for (std::size_t i = 0; i < all.size(); ++i) by_start[i] = by_end[i] = i;
    std::sort(by_start.begin(), by_start.end(),
              [&](std::size_t a, std::size_t b) { return all[a].start < all[b].start; });
    std::sort(by_end.begin(), by_end.end(),
              [&](std::size_t a, std::size_t b) { return all[a].end < all[b].end; });
    // Pairs sort by entry first, so begin() is the winner; the second number keeps two occurrences
    // of one entry apart.
    std::set<std::pair<std::size_t, std::size_t>> under_way;  // (entry, occurrence)
    std::size_t next_start = 0, next_end = 0;
    std::vector<TPlannedWindow> plan;
    const TOccurrence* last = nullptr;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        // Starts and ends exactly at the cut both take effect here, so one window can hand over to
        // the next without a gap. An occurrence ends after it starts, so it has been inserted
        // before it is erased. Both indexes only move forward.
        for (; next_start < all.size() && all[by_start[next_start]].start <= cuts[c]; ++next_start)
            under_way.insert({all[by_start[next_start]].entry, by_start[next_start]});
        for (; next_end < all.size() && all[by_end[next_end]].end <= cuts[c]; ++next_end)
            under_way.erase({all[by_end[next_end]].entry, by_end[next_end]});
        const TOccurrence* winner = under_way.empty() ? nullptr : &all[under_way.begin()->second];
        // The same occurrence still wins when the cut came from a later entry starting or ending
        // beneath it, so its window grows instead of being split. A gap sets `last` to null, and
        // an interruption sets it to the other occurrence.
        if (winner && winner == last) {
            plan.back().end = cuts[c + 1];
            continue;
        }
        last = winner;
        if (winner) plan.push_back(Planned(schedule, *winner, cuts[c], cuts[c + 1]));
    }
    // Windows are kept or dropped whole, so one under way at `from` keeps its earlier start.
    std::erase_if(plan, [&](const TPlannedWindow& w) { return w.end <= from || w.start >= until; });
    // Planned wrote the text for the first stretch only, and windows that grew since then have a
    // later end.
    for (TPlannedWindow& w : plan) w.end_text = LocalIsoText(w.end);
    return plan;
}

std::optional<TPlannedWindow> WindowAt(const TSchedule& schedule, TBoxTime t,
                                       const TLeftOut& left_out) {
    // Windows of a plan do not overlap, so at most one holds `t`. At the instant where one ends,
    // the window starting there is the answer.
    for (const TPlannedWindow& w : PlanSchedule(schedule, t, 2, left_out))
        if (w.start <= t && t < w.end) return w;
    return std::nullopt;
}

std::optional<TPlannedWindow> NextWindowAfter(const TSchedule& schedule, TBoxTime t, int days,
                                              const TLeftOut& left_out) {
    // The sweep adds windows in order of time, so the first match is the soonest. A window
    // starting exactly at `t` is left to WindowAt, and one that starts after the `days` looked at
    // is not found.
    for (const TPlannedWindow& w : PlanSchedule(schedule, t, days, left_out))
        if (w.start > t) return w;
    return std::nullopt;
}

}  // namespace np
