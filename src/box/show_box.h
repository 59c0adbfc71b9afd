#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "box/box_clock.h"
#include "box/box_state.h"
#include "box/playlist.h"
#include "box/schedule.h"
#include "core/messages.h"

namespace np {

// What the player does now.
struct TBoxAction {
    enum class TKind {
        Keep,   // nothing changes
        Play,   // start `show` (its file: `path`) from its beginning
        Black,  // send black until `until` (a playlist's pause), then ask again
        Stop,   // nothing plays: black, and wait for NextDecisionAt or an input
    };
    TKind kind = TKind::Keep;
    std::string show;
    std::string path;
    TBoxTime until{};
};

// Why the box did what it did last, in the catalogue's words (the log, the page).
struct TBoxReason {
    Msg id = Msg::BoxIdle;
    std::vector<std::string> details;
    std::string Text(Language language) const;
};

struct TBoxStatus {
    std::string playlist;              // empty: none
    std::optional<std::size_t> entry;  // 0-based, while a playlist plays
    std::string show;                  // playing now; empty while black or stopped
    std::string next;                  // the show that follows, empty if none is known
    bool scheduled = false;            // a schedule window is what plays
    bool manual = false;               // started by hand
    TBoxReason reason;
};

// The show box's brain: passive and clock-driven. It holds the shows folder, the schedule and
// where the playing list is, and answers what should play now; the driver (the server's player)
// does it and reports back. Not thread-safe: one owner calls it.
//
// The rules: a schedule window plays its playlist from the start (or, after a restart inside
// the same window, from the entry that was playing); a playlist or show started by hand runs to
// its end, schedule windows notwithstanding, and then the schedule takes over; a window's end
// stops at once ("stop") or after the show under way ("finish"); StopAll holds the box still
// until the window under way ends. A show that cannot be opened is skipped; a list whose every
// show fails in a row is given up (until the next window, for the schedule).
class TShowBox {
  public:
    // `seed` draws the shuffles (0: from the clock).
    explicit TShowBox(std::string shows_folder, std::uint64_t seed = 0);

    const std::string& shows_folder() const { return folder_; }

    // Reads DIR/schedule.json. On an error the last good schedule stays and the error is
    // returned (also the reason in Status); a missing file is an empty schedule.
    std::optional<Error> ReloadSchedule(TBoxTime now);
    // Takes a schedule as it is (the page saved it, a test made it).
    void SetSchedule(TSchedule schedule);
    const TSchedule& schedule() const { return schedule_; }

    // Picks up where a saved state left off (call before the first Decide).
    void Resume(const TBoxState& state);
    // The playlist parts of the state to save (outputs and volume left as given).
    void FillState(TBoxState& state) const;

    // What the player should do now. Anything but Keep is done at once; Play means the box
    // takes the show as playing from now on.
    TBoxAction Decide(TBoxTime now);
    // The latest instant to ask Decide again without an input: a pause's end, a window's start
    // or end. TBoxTime::max() when nothing is due.
    TBoxTime NextDecisionAt(TBoxTime now) const;

    // The playing show came to its end.
    void ShowEnded(TBoxTime now);
    // The show of the last Play could not be opened (missing, damaged): skipped.
    void ShowFailed(TBoxTime now, const Error& why);

    // By hand. Errors (an unknown playlist, a bad name) raise BoxFileError or FileError and
    // change nothing.
    void StartPlaylist(const std::string& name, TBoxTime now);
    void PlayShow(const std::string& show, TBoxTime now);
    // A show a client opened, already playing: the box follows its end from now on.
    void ShowOpenedByHand(const std::string& show, TBoxTime now);
    void Next(TBoxTime now);
    void Previous(TBoxTime now);
    void StopAll(TBoxTime now);

    // The show that plays after the current one if it ends at `at` (the driver knows when a
    // show ends), so the player can load it ahead; none when nothing is known to follow.
    std::optional<std::string> UpcomingShow(TBoxTime at) const;
    TBoxStatus Status() const;
    // Counts every change of what plays or why: the driver logs and saves state when it moves.
    std::uint64_t changes() const { return changes_; }
    // Every reason given since the last call, oldest first: one log line each.
    std::vector<TBoxReason> TakeReasons();

  private:
    enum class TSource { None, Manual, Scheduled };
    enum class TPhase { Idle, Start, Playing, Pausing, Stopping };
    // One occurrence of a schedule entry: where it is held, given up or done.
    struct TWindowId {
        std::size_t entry = 0;
        TBoxTime occurrence{};
        friend bool operator==(const TWindowId&, const TWindowId&) = default;
    };

    std::optional<TPlannedWindow> CurrentWindow(TBoxTime now) const;
    bool StartWindow(const TPlannedWindow& window);
    void StartList(TSource source, std::string name, TPlaylist playlist, std::size_t entry);
    void EndSource();
    void SetReason(Msg id, std::vector<std::string> details = {});
    std::string ListName() const;
    TLeftOut LeftOut() const;
    std::string PathOf(const std::string& show) const;

    std::string folder_;
    std::uint64_t seed_;  // of the next list started
    TSchedule schedule_;
    TSource source_ = TSource::None;
    std::string list_name_;  // empty for a single show
    std::optional<TPlaylistCursor> cursor_;
    std::optional<TPlannedWindow> window_;  // what a scheduled source plays in
    TPhase phase_ = TPhase::Idle;
    std::string playing_;
    TBoxTime pause_until_{};
    bool black_due_ = false;  // a pause began: Decide says Black once
    bool finishing_ = false;  // the window ended; the show under way plays out
    std::size_t failures_in_row_ = 0;
    std::vector<TWindowId> skipped_;  // held by StopAll, given up, or played to the end
    std::optional<TBoxState> resume_;
    TBoxTime last_now_{};
    TBoxReason reason_;
    std::vector<TBoxReason> events_;
    std::uint64_t changes_ = 0;
};

}  // namespace np
