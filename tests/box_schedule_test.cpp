/*
 * Checks how local times become instants, how schedule files are read, and which entry plays at a
 * given moment. Times are written as local text, turned into instants by At, and compared with ISO
 * texts that carry the offset, so an error of one hour around a clock change is visible. Because
 * At and the schedule functions depend on the current time zone, a TScopedTimeZone must be alive
 * before they are called wherever the expected text names an offset. WindowAt answers for one
 * moment and PlanSchedule for a span of days, and both follow the same rules for windows past
 * midnight and over clock changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "box/box_clock.h"
#include "box/schedule.h"

namespace np {
namespace {

// Only a view of the string, which must stay alive while the parser reads it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "2027-01-04 18:00" or "2027-01-04 18:00:30", local.
TBoxTime At(const std::string& text) {
    // Cuts at fixed positions, so month, day, hour and minute need two digits each.
    const TLocalDate date{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                          std::stoi(text.substr(8, 2))};
    // Seconds since local midnight: 18:00:30 gives 64800 + 30 = 64830. A text without seconds is
    // 16 characters long, so only a longer one has them at position 17.
    int s = std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60;
    if (text.size() > 16) s += std::stoi(text.substr(17, 2));
    // The zone is applied here, so the same text means another instant under another zone.
    return InstantOfLocal(date, s);
}

// Takes the entries alone, separated by commas, and adds the object around them. Bad entries
// throw, which fails the calling test.
TSchedule Schedule(const std::string& entries) {
    return ParseSchedule(Bytes("{\"entries\": [" + entries + "]}"));
}

// Gives the message of a refused schedule, or "(accepted)" when none was thrown, a text no
// expected fragment matches.
std::string ErrorOf(const std::string& text) {
    try {
        ParseSchedule(Bytes(text));
    } catch (const BoxFileError& e) {
        return ErrorText(e, Language::English);
    }
    return "(accepted)";
}

TEST(BoxClock, ConvertsLocalTimesAcrossTheChangesOfOffset) {
    // Berlin jumps from 02:00 to 03:00 on 2027-03-28, so 02:30 does not exist and becomes 03:00,
    // not 03:30. On 2027-10-31 the time 02:30 passes twice, and the summer offset +02:00 marks the
    // first. The Kolkata case guards against offsets being taken as whole hours.
    const struct {
        const char* zone;
        const char* local;  // as At reads it
        const char* instant;
    } cases[] = {
        {"Europe/Berlin", "2027-01-04 18:00", "2027-01-04T18:00:00+01:00"},
        {"Europe/Berlin", "2027-07-01 00:00:05", "2027-07-01T00:00:05+02:00"},
        // Skipped by the spring change: the instant the skip ends.
        {"Europe/Berlin", "2027-03-28 02:30", "2027-03-28T03:00:00+02:00"},
        {"America/New_York", "2027-03-14 02:59:59", "2027-03-14T03:00:00-04:00"},
        // Passed twice in autumn: the first time.
        {"Europe/Berlin", "2027-10-31 02:30", "2027-10-31T02:30:00+02:00"},
        {"America/New_York", "2027-11-07 01:15", "2027-11-07T01:15:00-04:00"},
        {"UTC", "2024-02-29 23:59:59", "2024-02-29T23:59:59+00:00"},
        {"Asia/Kolkata", "2027-01-04 18:00", "2027-01-04T18:00:00+05:30"},
    };
    for (const auto& c : cases) {
        // Declared before At is called and gone at the end of the pass, so the next case starts
        // with its own zone.
        const TScopedTimeZone zone(c.zone);
        EXPECT_EQ(LocalIsoText(At(c.local)), c.instant) << c.zone << " " << c.local;
    }
    // Days count from Monday = 0 to Sunday = 6, the same order as the bits of an entry's days.
    EXPECT_EQ(Weekday({2027, 1, 4}), 0);
    EXPECT_EQ(Weekday({2027, 1, 10}), 6);
    // 2024 is a leap year, so two days after February 28 is March 1 and not March 2.
    EXPECT_EQ(AddDays({2024, 2, 28}, 2), (TLocalDate{2024, 3, 1}));
    EXPECT_FALSE(IsValidDate({2027, 2, 29}));
    EXPECT_TRUE(IsValidDate({2028, 2, 29}));
}

TEST(BoxClock, TheTestClockReportsAStepOnce) {
    TTestBoxClock clock(At("2027-01-04 12:00"));
    // Time that merely passes is not a step, even a whole hour of it.
    clock.Advance(std::chrono::hours(1));
    EXPECT_FALSE(clock.Stepped());
    clock.Step(At("2027-01-04 18:00"));
    // Asking also clears the mark: the first call says true, the second false. A caller must
    // therefore keep the answer if it needs it more than once.
    EXPECT_TRUE(clock.Stepped());
    EXPECT_FALSE(clock.Stepped());
    EXPECT_EQ(clock.Now(), At("2027-01-04 18:00"));
    TSystemBoxClock system;
    EXPECT_FALSE(system.Stepped());
}

TEST(Schedule, ReadsAndWritesItsEntries) {
    const TSchedule s = Schedule(R"(
        {"playlist": "evening", "days": ["mon", "fri", "sun"], "from": "2026-12-01",
         "to": "2027-01-06", "start": "18:00", "end": "02:00:30", "end_mode": "stop"},
        {"show": "sign.pxg", "start": "07:00", "end": "07:00"})");
    ASSERT_EQ(s.entries.size(), 2u);
    const TScheduleEntry& e = s.entries[0];
    EXPECT_EQ(e.playlist, "evening");
    // Bit 0 is Monday, so mon, fri and sun set bits 0, 4 and 6.
    EXPECT_EQ(e.days, 0b1010001);
    EXPECT_EQ(e.from, (TLocalDate{2026, 12, 1}));
    EXPECT_EQ(e.to, (TLocalDate{2027, 1, 6}));
    EXPECT_EQ(e.start_s, 18 * 3600);
    // The end, 7230 s, is smaller than the start, 64800 s. This is allowed and means the window
    // ends on the next day.
    EXPECT_EQ(e.end_s, 2 * 3600 + 30);
    EXPECT_EQ(e.end_mode, TEndMode::Stop);
    EXPECT_EQ(s.entries[1].show, "sign.pxg");
    // Without "days" an entry runs on all seven days, and without "end_mode" it finishes instead
    // of stopping.
    EXPECT_EQ(s.entries[1].days, 0x7F);
    EXPECT_EQ(s.entries[1].end_mode, TEndMode::Finish);
    EXPECT_EQ(ParseSchedule(Bytes(ScheduleJson(s))), s);
}

TEST(Schedule, RefusesABadFileWithLineAndColumn) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"{\"entries\": [\n  {\"start\": \"18:00\",}\n]}", "line 2, column "},
        {R"({"entries": [{"start": "18:00", "end": "19:00"}]})",
         "line 1, column 14: entry 1: needs one of \"playlist\" and \"show\""},
        {R"({"entries": [{"show": "a", "playlist": "b", "start": "18:00", "end": "19:00"}]})",
         "needs one of"},
        {"{\"entries\": [{\"show\": \"a\",\n \"start\": \"24:00\", \"end\": \"19:00\"}]}",
         "line 2, column 11: entry 1: \"start\" \"24:00\" is not a time HH:MM or HH:MM:SS"},
        {R"({"entries": [{"show": "a", "start": "18:0", "end": "19:00"}]})", "is not a time"},
        {R"({"entries": [{"show": "a", "start": "18:00:60", "end": "19:00"}]})", "is not a time"},
        {R"({"entries": [{"show": "a", "start": "18:00"}]})", "entry 1: \"end\" is missing"},
        {R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00", "days": ["mon", "tues"]}]})",
         "line 1, column 78: entry 1: day \"tues\" is not mon"},
        {R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00", "days": "mon"}]})",
         "\"days\" must be a list"},
        {R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00", "from": "2027-02-29"}]})",
         "\"from\" \"2027-02-29\" is not a date YYYY-MM-DD"},
        {R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00", "from": "2027-02-01",
             "to": "2027-01-01"}]})",
         "\"from\" is after \"to\""},
        {R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00", "end_mode": "fade"}]})",
         "\"end_mode\" \"fade\" is not finish or stop"},
        {R"({"entries": [{"playlist": "../x", "start": "18:00", "end": "19:00"}]})",
         "is not a file of the shows folder"},
        {R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00", "note": 1}]})",
         "unknown field \"note\""},
        {R"({"entries": [{"show": "a", "start": 18, "end": "19:00"}]})",
         "\"start\" must be a text, not 18"},
        {"\"entries\"", "line 1, column 1: "},
        {"[]", "the file must hold an object"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(c.json);
        // A fragment is enough, so the cases after the first of a kind can leave out the position.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << "\n -> " << error;
    }
}

// The order in the file is the priority: where several entries cover a moment, the one listed
// first plays. The window returned is the stretch in which that entry really plays, cut where an
// earlier entry takes over, and not the entry's full hours.
TEST(Schedule, TheFirstEntryCoveringAMomentWins) {
    const TScopedTimeZone zone("Europe/Berlin");
    // The winter entry starts and ends at 12:00 and so lasts a whole day. Its dates limit the days
    // on which a window may start, so the one begun on January 6 still runs until noon on January
    // 7.
    const TSchedule weekdays_and_more = Schedule(R"(
        {"show": "late.pxg", "days": ["fri"], "start": "21:00", "end": "22:00"},
        {"playlist": "evening", "days": ["mon", "tue", "wed", "thu", "fri"],
         "start": "18:00", "end": "02:00"},
        {"playlist": "winter", "from": "2027-01-01", "to": "2027-01-06",
         "start": "12:00", "end": "12:00"},
        {"show": "dawn.pxg", "days": ["sat"], "start": "06:00", "end": "06:00:30"})");
    // A window includes its start and leaves out its end: 17:59:59 is still winter, 18:00 is
    // already evening. The winter stretch from 02:00 on January 5 ends at 12:00 although the same
    // entry goes on, because a new daily window starts there and the two are not joined.
    const struct {
        const char* moment;
        int entry;  // -1: nothing plays
        const char* start;
        const char* end;
    } cases[] = {
        {"2027-01-04 17:59:59", 2, "2027-01-04T12:00:00+01:00", "2027-01-04T18:00:00+01:00"},
        {"2027-01-04 18:00", 1, "2027-01-04T18:00:00+01:00", "2027-01-05T02:00:00+01:00"},
        // After midnight: Monday's window goes on, then the winter entry has the rest.
        {"2027-01-05 01:59:59", 1, "2027-01-04T18:00:00+01:00", "2027-01-05T02:00:00+01:00"},
        {"2027-01-05 02:00", 2, "2027-01-05T02:00:00+01:00", "2027-01-05T12:00:00+01:00"},
        {"2027-01-05 12:00", 2, "2027-01-05T12:00:00+01:00", "2027-01-05T18:00:00+01:00"},
        // Friday: the first entry cuts the evening in two.
        {"2027-01-08 20:59:59", 1, "2027-01-08T18:00:00+01:00", "2027-01-08T21:00:00+01:00"},
        {"2027-01-08 21:00", 0, "2027-01-08T21:00:00+01:00", "2027-01-08T22:00:00+01:00"},
        {"2027-01-08 22:00", 1, "2027-01-08T22:00:00+01:00", "2027-01-09T02:00:00+01:00"},
        // Friday's window runs into Saturday; Saturday starts none of its own.
        {"2027-01-09 01:00", 1, "2027-01-08T22:00:00+01:00", "2027-01-09T02:00:00+01:00"},
        {"2027-01-09 06:00:10", 3, "2027-01-09T06:00:00+01:00", "2027-01-09T06:00:30+01:00"},
        {"2027-01-09 19:00", -1, nullptr, nullptr},
        // The last day of the winter entry runs into the day after; the day after starts none.
        {"2027-01-07 11:00", 2, "2027-01-07T02:00:00+01:00", "2027-01-07T12:00:00+01:00"},
        {"2027-01-07 12:00", -1, nullptr, nullptr},
        {"2026-12-31 13:00", -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto window = WindowAt(weekdays_and_more, At(c.moment));
        if (c.entry < 0) {
            EXPECT_FALSE(window) << c.moment;
            // There is no window to look into, and the expected texts of such a case are null.
            continue;
        }
        ASSERT_TRUE(window) << c.moment;
        EXPECT_EQ(window->entry, std::size_t(c.entry)) << c.moment;
        EXPECT_EQ(window->start_text, c.start) << c.moment;
        EXPECT_EQ(window->end_text, c.end) << c.moment;
    }
}

TEST(Schedule, DaylightSavingSkipsNothingAndRepeatsNothing) {
    // A plan of two days from noon before the change covers the night of the change and the night
    // after it, so the return to normal is checked too. Entry times are clock times: 22:00 to
    // 04:00 over the repeated hour in New York lasts seven real hours. When both ends are skipped
    // they fall on the same instant, 03:00, and the empty window is dropped.
    const struct {
        const char* zone;
        const char* entry;
        const char* from;
        std::vector<std::string> planned;  // start and end of each window
    } cases[] = {
        // A start in the skipped hour runs at the hour's end.
        {"Europe/Berlin",
         R"({"show": "a", "start": "02:30", "end": "04:00"})",
         "2027-03-27 12:00",
         {"2027-03-28T03:00:00+02:00", "2027-03-28T04:00:00+02:00", "2027-03-29T02:30:00+02:00",
          "2027-03-29T04:00:00+02:00"}},
        {"America/New_York",
         R"({"show": "a", "start": "02:15", "end": "02:45"})",
         "2027-03-13 12:00",
         // Both ends skipped: nothing that night.
         {"2027-03-15T02:15:00-04:00", "2027-03-15T02:45:00-04:00"}},
        // The repeated hour starts nothing twice, and a window over it lasts an hour longer.
        {"Europe/Berlin",
         R"({"show": "a", "start": "02:30", "end": "02:45"})",
         "2027-10-30 12:00",
         {"2027-10-31T02:30:00+02:00", "2027-10-31T02:45:00+02:00", "2027-11-01T02:30:00+01:00",
          "2027-11-01T02:45:00+01:00"}},
        {"America/New_York",
         R"({"show": "a", "start": "22:00", "end": "04:00"})",
         "2027-11-06 12:00",
         {"2027-11-06T22:00:00-04:00", "2027-11-07T04:00:00-05:00", "2027-11-07T22:00:00-05:00",
          "2027-11-08T04:00:00-05:00"}},
    };
    for (const auto& c : cases) {
        const TScopedTimeZone zone(c.zone);
        std::vector<std::string> planned;
        // Must come after the zone is set, as the text is read in that zone.
        const TBoxTime from = At(c.from);
        for (const TPlannedWindow& w : PlanSchedule(Schedule(c.entry), from, 2)) {
            // Start and end go into one flat list, so a missing, extra or shifted window makes the
            // comparison fail.
            planned.push_back(w.start_text);
            planned.push_back(w.end_text);
        }
        EXPECT_EQ(planned, c.planned) << c.zone << " " << c.entry;
    }
    // The window over the repeated hour is one window: the second 02:30 starts nothing.
    const TScopedTimeZone zone("Europe/Berlin");
    const TSchedule s = Schedule(R"({"show": "a", "start": "02:30", "end": "02:45"})");
    // At gives only the first 02:30, at +02:00, so the second is reached by adding one real hour.
    // The clock then shows 02:30 again, now at +01:00.
    const TBoxTime second = At("2027-10-31 02:30") + std::chrono::hours(1);
    EXPECT_EQ(LocalIsoText(second), "2027-10-31T02:30:00+01:00");
    EXPECT_FALSE(WindowAt(s, second));
    // The search from the second 02:30 goes to the next day and does not find a window within the
    // repeated hour.
    EXPECT_EQ(NextWindowAfter(s, second)->start_text, "2027-11-01T02:30:00+01:00");
}

TEST(Schedule, PlansTheNextSevenDays) {
    const TScopedTimeZone zone("Europe/Berlin");
    const TSchedule s = Schedule(R"(
        {"playlist": "evening", "days": ["mon", "tue", "wed", "thu", "fri"], "start": "18:00",
         "end": "02:00", "end_mode": "stop"})");
    // Without a number of days the plan covers seven. It starts on Tuesday at 01:00, inside
    // Monday's window, and ends on January 12 at 01:00, so Monday the 11th is still in and Tuesday
    // evening the 12th is not.
    const auto plan = PlanSchedule(s, At("2027-01-05 01:00"));
    std::vector<std::string> starts;
    for (const TPlannedWindow& w : plan) {
        starts.push_back(w.start_text);
        EXPECT_EQ(w.playlist, "evening");
        EXPECT_EQ(w.end_mode, TEndMode::Stop);
        // From 18:00 to 02:00 is eight hours, also for the window already under way, whose start
        // is not moved up to the moment of asking.
        EXPECT_EQ(w.end - w.start, std::chrono::hours(8));
    }
    // The window under way first, with its real start; then every weekday within the week.
    EXPECT_EQ(starts,
              (std::vector<std::string>{"2027-01-04T18:00:00+01:00", "2027-01-05T18:00:00+01:00",
                                        "2027-01-06T18:00:00+01:00", "2027-01-07T18:00:00+01:00",
                                        "2027-01-08T18:00:00+01:00", "2027-01-11T18:00:00+01:00"}));
    // A schedule without entries is valid and gives an empty plan.
    EXPECT_TRUE(PlanSchedule(TSchedule{}, At("2027-01-05 01:00")).empty());
}

}  // namespace
}  // namespace np
