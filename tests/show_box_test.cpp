/*
 * Plays whole evenings of a scheduled show box within moments, on a clock the tests move by hand,
 * and compares what the box asks for with logs written out line by line. TBoxFolder puts playlists
 * and a schedule on disk, TShowBox reads them, and TBoxRun acts as the player: it asks for a
 * decision, moves the clock to the next moment that matters, and tells the box when a show ended
 * or failed. Playlists and schedule have to be written before the box loads or starts them, and a
 * saved state is handed over after loading and before the first decision. The last test uses the
 * system clock instead.
 */
#include "box/show_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/file_io.h"

namespace np {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Reads fixed columns of a text such as "2027-01-04 18:00"; the hour and minute become 64800
// seconds of the day. The result depends on the time zone in force, so a test sets its zone before
// calling this.
TBoxTime At(const std::string& text) {
    const TLocalDate date{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                          std::stoi(text.substr(8, 2))};
    return InstantOfLocal(
        date, std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60);
}

// Returns a view and copies nothing, so the text must outlive its use. A temporary string is fine
// as an argument within one expression, because it lasts until the whole call has finished.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A shows folder with the playlists and schedule a test names.
class TBoxFolder {
  public:
    explicit TBoxFolder(const std::string& name) : dir_(::testing::TempDir() + "box_" + name) {
        // Files from an earlier run are removed first. Each test needs a name of its own, since a
        // second folder with the same name would wipe the first.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    const std::string& dir() const { return dir_; }
    void Playlist(const std::string& name, const std::string& json) {
        // The text goes through the parser and the writer, so only a valid playlist can be set up
        // this way.
        WritePlaylist(dir_, name, ParsePlaylist(Bytes(json)));
    }
    // The schedule is stored exactly as given, which lets a test put a faulty one on disk.
    void ScheduleFile(const std::string& text) { WriteWholeFile(SchedulePath(dir_), Bytes(text)); }

  private:
    std::string dir_;
};

// Plays what the box asks for on the test clock, as the server's player does: shows last as
// long as `lengths` says, and one not listed fails to open. Every action is logged with its
// local time; every show that begins after another ended must be the one the box announced.
class TBoxRun {
  public:
    // Only a reference to the box is kept, so the box must outlive the run. A later run may take
    // over the same box with a clock of its own.
    TBoxRun(TShowBox& box, TBoxTime start, std::map<std::string, minutes> lengths)
        : box_(box), clock_(start), lengths_(std::move(lengths)) {}

    TTestBoxClock& clock() { return clock_; }

    // Runs until `end`; returns the log lines of this stretch.
    std::vector<std::string> Until(TBoxTime end) {
        std::vector<std::string> log;
        int idle_turns = 0;
        // The end is not included: an action due exactly at `end` stays undecided and is logged
        // first by the next call.
        while (clock_.Now() < end) {
            const TBoxTime now = clock_.Now();
            // After a jump the planned end of the show no longer fits the clock. Both values are
            // dropped, and the box is left to decide from the new time alone. The comma keeps both
            // resets under the condition.
            if (clock_.Stepped()) show_end_.reset(), announced_.reset();
            const TBoxAction action = box_.Decide(now);
            if (action.kind != TBoxAction::TKind::Keep) log.push_back(Line(now, action));
            if (action.kind == TBoxAction::TKind::Play) {
                EXPECT_EQ(action.path, box_.shows_folder() + "/" + action.show);
                // Once a show ended, what follows at once was announced.
                if (ended_at_ == now) {
                    // An empty `ended_at_` never equals a time, so the first show is not checked.
                    // Neither is a show after a black pause, because by then the clock has moved
                    // on.
                    EXPECT_TRUE(announced_) << log.back();
                    if (announced_) EXPECT_EQ(*announced_, action.show) << log.back();
                }
                // Cleared so that only the first show after an end is held to the announcement. If
                // it fails, its replacement starts at the same moment but was never announced.
                announced_.reset();
                ended_at_.reset();
                const auto it = lengths_.find(action.show);
                if (it == lengths_.end()) {
                    // The failure is reported without moving the clock, and the box decides again
                    // at once. That is why skipped entries share one time in the logs, as "gone",
                    // "damaged" and "b" do at 18:25.
                    box_.ShowFailed(now, Error(std::string("damaged")));
                    show_end_.reset();
                    log.back() += " (fails)";
                    continue;
                }
                show_end_ = now + it->second;
            } else if (action.kind != TBoxAction::TKind::Keep) {
                // Black and Stop end whatever was playing, so its planned end must not be reported
                // to the box later.
                show_end_.reset();
                announced_.reset();
            }
            // The clock jumps to the earliest of three moments: the box's next decision, the end
            // of the show and the end of this stretch. Without a show, `end` takes its place and
            // has no effect.
            const TBoxTime next =
                std::min({box_.NextDecisionAt(now), show_end_.value_or(end), end});
            if (next <= now) {
                // The box asks again at once only to say something.
                EXPECT_LT(++idle_turns, 1000) << "the box loops at " << LocalIsoText(now);
                // A failed EXPECT doesn't leave the function, so the break is what ends a loop in
                // which time stands still. The count starts again at 0 once the clock moves.
                if (idle_turns >= 1000) break;
                continue;
            }
            idle_turns = 0;
            clock_.Set(next);
            if (show_end_ && clock_.Now() >= *show_end_) {
                // The announcement is read before the box hears of the end, so it is what the box
                // promised while the show was still playing. The next Play at this same moment is
                // compared with it.
                announced_ = box_.UpcomingShow(*show_end_);
                box_.ShowEnded(clock_.Now());
                ended_at_ = clock_.Now();
                show_end_.reset();
            }
        }
        return log;
    }

  private:
    static std::string Line(TBoxTime now, const TBoxAction& action) {
        // From "2027-01-04T18:00:00+01:00" this keeps 11 characters from position 8, the day and
        // the time. The offset is lost, so the two 02:30 of an autumn night look the same in a
        // log.
        const std::string time = LocalIsoText(now).substr(8, 11);  // "04T18:00:00"
        switch (action.kind) {
            case TBoxAction::TKind::Play:
                return time + " play " + action.show;
            case TBoxAction::TKind::Black:
                return time + " black until " + LocalIsoText(action.until).substr(8, 11);
            case TBoxAction::TKind::Stop:
                return time + " stop";
            case TBoxAction::TKind::Keep:
                break;
        }
        return time;
    }

    TShowBox& box_;
    TTestBoxClock clock_;
    std::map<std::string, minutes> lengths_;
    // These three last from one Until call to the next. A show started in one stretch can so end
    // in a later one, like "x", which starts at 17:50 and ends at 18:20 in the manual test.
    std::optional<TBoxTime> show_end_;
    std::optional<std::string> announced_;
    std::optional<TBoxTime> ended_at_;
};

using Log = std::vector<std::string>;

struct TBoxCase {
    const char* name;
    const char* schedule;  // the entries
    const char* start;     // local time the box starts at
    // If present, the state is handed to the box before its first decision; otherwise the box
    // starts without any memory.
    std::optional<TBoxState> saved;
    const char* until;
    Log log;
};

// Show "a" lasts 25 minutes and "b" 10, and every expected time follows from that: from 18:00 the
// evening list changes at 18:25, 18:35 and 19:00. Without an "end_mode" the show started at 18:35
// plays on past the window's end at 18:50; with "stop" it is cut there.
TEST(ShowBox, FollowsTheScheduleAndTheRulesOfItsWindows) {
    // Must come before the first At call. The zone also has to change its clocks: on 28 March 2027
    // the time goes from 02:00 to 03:00, so a start at 02:30 falls into the gap and plays at
    // 03:00.
    const TScopedTimeZone zone("Europe/Berlin");
    TBoxFolder folder("rules");
    folder.Playlist("evening", R"({"mode": "loop", "entries": [{"show": "a"}, {"show": "b"}]})");
    // The repeat makes "b" play at 18:25 and again at 18:35. With no loop mode the list is then
    // finished at 18:45, long before its window closes at 23:00.
    folder.Playlist("once", R"({"entries": [{"show": "a"}, {"show": "b", "repeat": 2}]})");
    // 300000 milliseconds are 5 minutes: "a" ends at 18:25, so the screen is black until 18:30.
    folder.Playlist("paused", R"({"entries": [{"show": "a", "pause_ms": 300000}, {"show": "b"}]})");
    folder.Playlist("holes", R"({"mode": "loop", "entries": [{"show": "a"}, {"show": "gone"},
        {"show": "damaged"}, {"show": "b"}]})");
    folder.Playlist("mixed", R"({"mode": "shuffle", "entries": [{"show": "b"}, {"show": "a"},
        {"show": "gone"}]})");
    folder.Playlist("broken", R"({"mode": "loop", "entries": [{"show": "gone"}, {"show": "x"}]})");
    // A saved state names its window by the start in seconds since the epoch. On 4 January at
    // 23:10 it matches and playback goes on at entry index 1, which is "b". A day later the window
    // has another start, so the same state is ignored and "a" plays first.
    const std::int64_t window_18 =
        std::chrono::floor<seconds>(At("2027-01-04 18:00").time_since_epoch()).count();
    const TBoxCase cases[] = {
        {"outside a window, then its start",
         R"({"playlist": "evening", "start": "18:00", "end": "18:50", "end_mode": "stop"})",
         "2027-01-04 17:00",
         std::nullopt,
         "2027-01-04 20:00",
         {"04T18:00:00 play a", "04T18:25:00 play b", "04T18:35:00 play a", "04T18:50:00 stop"}},
        {"a window's end lets the show finish",
         R"({"playlist": "evening", "start": "18:00", "end": "18:50"})",
         "2027-01-04 17:00",
         std::nullopt,
         "2027-01-04 20:00",
         {"04T18:00:00 play a", "04T18:25:00 play b", "04T18:35:00 play a", "04T19:00:00 stop"}},
        {"a restart inside a window starts its list",
         R"({"playlist": "evening", "start": "18:00", "end": "02:00"})",
         "2027-01-04 23:10",
         std::nullopt,
         "2027-01-05 00:00",
         {"04T23:10:00 play a", "04T23:35:00 play b", "04T23:45:00 play a"}},
        {"a restart inside the saved window goes on at the saved entry",
         R"({"playlist": "evening", "start": "18:00", "end": "02:00"})",
         "2027-01-04 23:10",
         TBoxState{"evening", 1, false, window_18, true, 100},
         "2027-01-05 00:00",
         {"04T23:10:00 play b", "04T23:20:00 play a", "04T23:45:00 play b", "04T23:55:00 play a"}},
        {"a state of another window starts the list afresh",
         R"({"playlist": "evening", "start": "18:00", "end": "02:00"})",
         "2027-01-05 23:10",
         TBoxState{"evening", 1, false, window_18, true, 100},
         "2027-01-06 00:00",
         {"05T23:10:00 play a", "05T23:35:00 play b", "05T23:45:00 play a"}},
        {"an order list plays once, then waits for the next window",
         R"({"playlist": "once", "start": "18:00", "end": "23:00"})",
         "2027-01-04 17:00",
         std::nullopt,
         "2027-01-05 18:30",
         {"04T18:00:00 play a", "04T18:25:00 play b", "04T18:35:00 play b", "04T18:45:00 stop",
          "05T18:00:00 play a", "05T18:25:00 play b"}},
        {"a pause is black",
         R"({"playlist": "paused", "start": "18:00", "end": "23:00"})",
         "2027-01-04 18:00",
         std::nullopt,
         "2027-01-04 19:00",
         {"04T18:00:00 play a", "04T18:25:00 black until 04T18:30:00", "04T18:30:00 play b",
          "04T18:40:00 stop"}},
        {"missing and damaged shows are skipped",
         R"({"playlist": "holes", "start": "18:00", "end": "19:00", "end_mode": "stop"})",
         "2027-01-04 18:00",
         std::nullopt,
         "2027-01-04 19:01",
         {"04T18:00:00 play a", "04T18:25:00 play gone (fails)", "04T18:25:00 play damaged (fails)",
          "04T18:25:00 play b", "04T18:35:00 play a", "04T19:00:00 stop"}},
        {"a list of bad shows is given up until the next window",
         R"({"playlist": "broken", "start": "18:00", "end": "19:00"})",
         "2027-01-04 17:00",
         std::nullopt,
         "2027-01-05 18:01",
         {"04T18:00:00 play gone (fails)", "04T18:00:00 play x (fails)", "04T18:00:00 stop",
          "05T18:00:00 play gone (fails)", "05T18:00:00 play x (fails)", "05T18:00:00 stop"}},
        {"a missing playlist plays nothing",
         R"({"playlist": "nowhere", "start": "18:00", "end": "19:00"},
            {"show": "b", "start": "18:30", "end": "19:00"})",
         "2027-01-04 17:00",
         std::nullopt,
         "2027-01-04 20:00",
         {"04T18:30:00 play b", "04T18:40:00 play b", "04T18:50:00 play b", "04T19:00:00 stop"}},
        {"a window cut by an earlier entry",
         R"({"show": "b", "start": "18:30", "end": "18:40", "end_mode": "stop"},
            {"playlist": "evening", "start": "18:00", "end": "19:30", "end_mode": "stop"})",
         "2027-01-04 18:00",
         std::nullopt,
         "2027-01-04 20:00",
         {"04T18:00:00 play a", "04T18:25:00 play b", "04T18:30:00 play b", "04T18:40:00 play a",
          "04T19:05:00 play b", "04T19:15:00 play a", "04T19:30:00 stop"}},
        {"a shuffle announces the show it starts with",
         R"({"playlist": "mixed", "start": "18:00", "end": "19:00", "end_mode": "stop"},
            {"show": "b", "start": "17:50", "end": "18:00"})",
         "2027-01-04 17:50",
         std::nullopt,
         "2027-01-04 18:01",
         {"04T17:50:00 play b", "04T18:00:00 play gone (fails)", "04T18:00:00 play b"}},
        {"a start in the hour skipped in spring plays at its end",
         R"({"show": "b", "start": "02:30", "end": "03:30", "end_mode": "stop"})",
         "2027-03-28 01:00",
         std::nullopt,
         "2027-03-28 04:00",
         {"28T03:00:00 play b", "28T03:10:00 play b", "28T03:20:00 play b", "28T03:30:00 stop"}},
        {"the hour repeated in autumn starts nothing twice",
         R"({"show": "b", "start": "02:30", "end": "02:45", "end_mode": "stop"})",
         "2027-10-31 01:00",
         std::nullopt,
         "2027-10-31 04:00",
         {"31T02:30:00 play b", "31T02:40:00 play b", "31T02:45:00 stop"}},
    };
    for (const TBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's text is put inside the array, so it may hold several entries separated by
        // commas. Where windows overlap, the entry listed first wins.
        folder.ScheduleFile(std::string("{\"entries\": [") + c.schedule + "]}");
        TShowBox box(folder.dir(), 1);
        // The result is empty on success and holds an error otherwise.
        ASSERT_FALSE(box.ReloadSchedule(At(c.start)));
        if (c.saved) box.Resume(*c.saved);
        // Only "a" and "b" have lengths. "gone", "damaged" and "x" are missing on purpose and fail
        // as soon as they are played.
        TBoxRun run(box, At(c.start), {{"a", minutes(25)}, {"b", minutes(10)}});
        EXPECT_EQ(run.Until(At(c.until)), c.log);
    }
}

// The list by hand starts before the window and ends inside it: "x" runs to 18:20 and "y" to
// 18:50. Only then does the evening list begin, with 10 minutes left before the window stops it at
// 19:00.
TEST(ShowBox, AManualStartRunsToItsEndThenTheScheduleTakesOver) {
    const TScopedTimeZone zone("Europe/Berlin");
    TBoxFolder folder("manual");
    folder.Playlist("evening", R"({"mode": "loop", "entries": [{"show": "a"}, {"show": "b"}]})");
    folder.Playlist("by_hand", R"({"entries": [{"show": "x"}, {"show": "y"}]})");
    folder.ScheduleFile(R"({"entries": [{"playlist": "evening", "start": "18:00", "end": "19:00",
        "end_mode": "stop"}]})");
    TShowBox box(folder.dir(), 1);
    ASSERT_FALSE(box.ReloadSchedule(At("2027-01-04 17:00")));
    TBoxRun run(box, At("2027-01-04 17:50"),
                {{"a", minutes(25)}, {"b", minutes(10)}, {"x", minutes(30)}, {"y", minutes(30)}});
    box.StartPlaylist("by_hand", run.clock().Now());
    EXPECT_EQ(run.Until(At("2027-01-04 18:00")), (Log{"04T17:50:00 play x"}));
    // The window opens while the manual list plays: the list goes on.
    TBoxStatus status = box.Status();
    EXPECT_EQ(status.playlist, "by_hand");
    EXPECT_EQ(status.entry, 0u);
    EXPECT_EQ(status.next, "y");
    EXPECT_TRUE(status.manual);
    EXPECT_FALSE(status.scheduled);
    EXPECT_EQ(run.Until(At("2027-01-04 19:30")),
              (Log{"04T18:20:00 play y", "04T18:50:00 play a", "04T19:00:00 stop"}));
    EXPECT_EQ(box.Status().reason.id, Msg::BoxWindowEndsStop);

    // One show by hand, then next and previous within a window.
    TBoxRun later(box, At("2027-01-05 18:10"),
                  {{"a", minutes(25)}, {"b", minutes(10)}, {"x", minutes(5)}});
    box.PlayShow("x", later.clock().Now());
    EXPECT_EQ(later.Until(At("2027-01-05 18:20")),
              (Log{"05T18:10:00 play x", "05T18:15:00 play a"}));
    status = box.Status();
    EXPECT_EQ(status.playlist, "evening");
    EXPECT_EQ(status.entry, 0u);
    EXPECT_EQ(status.show, "a");
    EXPECT_EQ(status.next, "b");
    EXPECT_TRUE(status.scheduled);
    // Next only changes what the box wants. The new show appears with the following decision, at
    // 18:20, and cuts "a" off after 5 of its 25 minutes.
    box.Next(later.clock().Now());
    EXPECT_EQ(later.Until(At("2027-01-05 18:21")), (Log{"05T18:20:00 play b"}));
    box.Previous(later.clock().Now());
    EXPECT_EQ(later.Until(At("2027-01-05 18:22")), (Log{"05T18:21:00 play a"}));
    // Both starts are refused with an exception: one list doesn't exist, and the show name would
    // lead out of the shows folder.
    EXPECT_THROW(box.StartPlaylist("nowhere", later.clock().Now()), BoxFileError);
    EXPECT_THROW(box.PlayShow("../etc/passwd", later.clock().Now()), BoxFileError);
    EXPECT_EQ(box.Status().show, "a");  // a refused start changes nothing
    // Stopped by hand: the window stays still; the next one starts as planned.
    box.StopAll(later.clock().Now());
    EXPECT_EQ(later.Until(At("2027-01-06 18:01")), (Log{"05T18:22:00 stop", "06T18:00:00 play a"}));
}

TEST(ShowBox, KeepsTheLastGoodScheduleAndFollowsClockSteps) {
    const TScopedTimeZone zone("Europe/Berlin");
    TBoxFolder folder("steps");
    folder.ScheduleFile(R"({"entries": [{"show": "a", "start": "18:00", "end": "19:00",
        "end_mode": "stop"}]})");
    TShowBox box(folder.dir(), 1);
    ASSERT_FALSE(box.ReloadSchedule(At("2027-01-04 12:00")));
    // Hour 25 is not valid. In the second line the value's opening quote is the 26th character,
    // and the error must point there.
    folder.ScheduleFile("{\"entries\": [\n  {\"show\": \"a\", \"start\": \"25:00\"}]}");
    const std::optional<Error> bad = box.ReloadSchedule(At("2027-01-04 12:00"));
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->Text(Language::English).find("line 2, column 26"), std::string::npos)
        << bad->Text(Language::English);
    EXPECT_EQ(box.Status().reason.id, Msg::BoxScheduleKept);
    // The faulty file also has one entry, so the count alone doesn't show which schedule is in
    // force. The start at 18:00 below does, since the kept schedule has it and the faulty file
    // doesn't.
    EXPECT_EQ(box.schedule().entries.size(), 1u);
    TBoxRun run(box, At("2027-01-04 17:00"), {{"a", minutes(40)}, {"b", minutes(40)}});
    EXPECT_EQ(run.Until(At("2027-01-04 18:30")), (Log{"04T18:00:00 play a"}));
    // The system clock is set forward past the window's end: the box stops at once.
    run.clock().Step(At("2027-01-04 19:05"));
    EXPECT_EQ(run.Until(At("2027-01-04 19:10")), (Log{"04T19:05:00 stop"}));
    // ...and set back into it: the window plays again.
    run.clock().Step(At("2027-01-04 18:45"));
    EXPECT_EQ(run.Until(At("2027-01-04 18:50")), (Log{"04T18:45:00 play a"}));
    // The page saves another show for the same hour: it plays at once.
    box.SetSchedule(ParseSchedule(Bytes(R"({"entries": [{"show": "b", "start": "18:00",
        "end": "19:00", "end_mode": "stop"}]})")));
    EXPECT_EQ(run.Until(At("2027-01-04 18:51")), (Log{"04T18:50:00 play b"}));
}

TEST(ShowBox, SavesWhereItIs) {
    const TScopedTimeZone zone("Europe/Berlin");
    TBoxFolder folder("state");
    folder.Playlist("evening", R"({"mode": "loop", "entries": [{"show": "a"}, {"show": "b"}]})");
    folder.ScheduleFile(
        R"({"entries": [{"playlist": "evening", "start": "18:00", "end": "19:00"}]})");
    TShowBox box(folder.dir(), 1);
    ASSERT_FALSE(box.ReloadSchedule(At("2027-01-04 12:00")));
    TBoxRun run(box, At("2027-01-04 18:00"), {{"a", minutes(25)}, {"b", minutes(10)}});
    // The log is not needed here. At 18:30 "a" has been over for 5 minutes and "b" is playing, so
    // the state must name entry index 1.
    run.Until(At("2027-01-04 18:30"));
    TBoxState state;
    // Set before FillState and expected unchanged afterwards: the box fills in its position and
    // leaves the volume to the caller.
    state.volume = 40;
    box.FillState(state);
    EXPECT_EQ(
        state,
        (TBoxState{"evening", 1, false,
                   std::chrono::floor<seconds>(At("2027-01-04 18:00").time_since_epoch()).count(),
                   true, 40}));
    // A restart a little later picks up there.
    TShowBox again(folder.dir(), 1);
    ASSERT_FALSE(again.ReloadSchedule(At("2027-01-04 18:31")));
    again.Resume(state);
    TBoxRun rerun(again, At("2027-01-04 18:31"), {{"a", minutes(25)}, {"b", minutes(10)}});
    // The entry is resumed, not the point reached within it: "b" starts again from its beginning
    // at 18:31.
    EXPECT_EQ(rerun.Until(At("2027-01-04 18:32")), (Log{"04T18:31:00 play b"}));
    const std::vector<TBoxReason> events = again.TakeReasons();
    ASSERT_GE(events.size(), 2u);
    // Only the last two reasons are compared, because loading the schedule may add others before
    // them. Entries are counted from 1 in these texts, so index 1 reads as "entry 2".
    EXPECT_EQ(events[events.size() - 2].Text(Language::English),
              "schedule entry 1 resumes (2027-01-04T18:00:00+01:00 to 2027-01-04T19:00:00+01:00) "
              "at entry 2: evening");
    EXPECT_EQ(events.back().Text(Language::English), "playlist \"evening\" entry 2: b");
    // Taking the reasons also removes them, so a second call returns none.
    EXPECT_TRUE(again.TakeReasons().empty());
}

// The one test on the system clock: an entry two seconds ahead starts on time.
TEST(ShowBox, StartsAWindowOnTheRealClock) {
    TBoxFolder folder("real_clock");
    TSystemBoxClock clock;
    // The schedule's text holds whole seconds, so the start is rounded up first. From 10:00:00.3
    // it becomes 10:00:03, which leaves at least two seconds to write the file and load it.
    const TBoxTime start = std::chrono::ceil<seconds>(clock.Now()) + seconds(2);
    const TLocalTime local = LocalTimeOf(start);
    char text[160];
    // The window lasts 60 seconds and may cross midnight: a start at 23:59:30 is second 86370, the
    // end is 86430, and the remainder by 24 turns hour 24 into 00:00:30.
    std::snprintf(
        text, sizeof text,
        R"({"entries": [{"show": "a", "start": "%02d:%02d:%02d", "end": "%02d:%02d:%02d"}]})",
        local.second_of_day / 3600, local.second_of_day / 60 % 60, local.second_of_day % 60,
        (local.second_of_day + 60) / 3600 % 24, (local.second_of_day + 60) / 60 % 60,
        (local.second_of_day + 60) % 60);
    folder.ScheduleFile(text);
    TShowBox box(folder.dir());
    ASSERT_FALSE(box.ReloadSchedule(clock.Now()));
    std::optional<TBoxTime> played;
    // A limit on the wait: if the box never plays, the test fails after 30 seconds and doesn't
    // hang.
    const TBoxTime give_up = clock.Now() + seconds(30);
    while (!played && clock.Now() < give_up) {
        if (box.Decide(clock.Now()).kind == TBoxAction::TKind::Play) {
            played = clock.Now();
            break;
        }
        // Sleeps exactly as long as the box allows, so a wrong NextDecisionAt shows up as a late
        // start. The limit is applied here too, in case the next decision lies hours ahead.
        std::this_thread::sleep_until(std::min(box.NextDecisionAt(clock.Now()), give_up));
    }
    ASSERT_TRUE(played);
    EXPECT_GE(*played, start);
    // Starting early is never accepted, but a busy machine may wake the thread late, hence up to
    // five seconds of delay.
    EXPECT_LT(*played - start, seconds(5));
}

}  // namespace
}  // namespace np
