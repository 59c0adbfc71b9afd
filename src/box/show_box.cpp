/*
 * Works out, from the time handed in by the caller, what a player should show, and answers with
 * one action per Decide call. Two variables carry the state: source_ says who started the current
 * list (nobody, a hand or a schedule window), phase_ says how far its current step has got. Inputs
 * such as ShowEnded, Next or StopAll change only this state, and the following Decide turns it
 * into an action, so the caller must ask again after an input. Occurrences put in skipped_ are
 * left out of the schedule lookups made here, which keeps a stopped, failed or finished window
 * from starting again.
 */
#include "box/show_box.h"

#include <algorithm>
#include <filesystem>

namespace np {
namespace {

// Whole seconds are the form in which a window's start is saved and compared after a restart.
// Flooring rounds towards the past on both sides of the epoch: 1.9 s gives 1, -0.1 s gives -1.
std::int64_t SecondsOf(TBoxTime t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Indexes count from 0, messages from 1: index 0 reads "1".
std::string Numbered(std::size_t index) {
    return std::to_string(index + 1);
}

}  // namespace

std::string TBoxReason::Text(Language language) const {
    return Format(id, language, details);
}

// A seed of 0 asks for the clock's count with its lowest bit set, so the replacement cannot be 0
// again. Any other seed is taken as it is.
TShowBox::TShowBox(std::string shows_folder, std::uint64_t seed)
    : folder_(std::move(shows_folder)),
      // Drawn now, so the shuffle a window will start with is known before it starts.
      seed_(seed ? seed
                 : std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) | 1) {
}

// ReadSchedule throws before SetSchedule is reached, so a bad file leaves schedule_ and skipped_
// as they were. Both outcomes set a reason, which moves changes_ even when the schedule read is
// the same.
std::optional<Error> TShowBox::ReloadSchedule(TBoxTime now) {
    last_now_ = now;
    try {
        SetSchedule(ReadSchedule(folder_));
        SetReason(Msg::BoxScheduleLoaded, {std::to_string(schedule_.entries.size())});
        return std::nullopt;
    } catch (const Error& e) {
        SetReason(Msg::BoxScheduleKept, {e.Text(Language::English)});
        return e;
    }
}

// An equal schedule returns early so that reading an unchanged file does not release windows held
// in skipped_. What plays is not touched here: the next Decide compares window_ with the new
// schedule.
void TShowBox::SetSchedule(TSchedule schedule) {
    if (schedule == schedule_) return;
    schedule_ = std::move(schedule);
    // Entries are known by their index: another schedule's holds mean nothing.
    skipped_.clear();
    ++changes_;
}

// Only stored here. The next Decide uses it or drops it, so it has no effect on later windows.
void TShowBox::Resume(const TBoxState& state) {
    resume_ = state;
}

// During a pause the cursor has already moved on, so the entry saved is the one due next. A single
// show is saved with an empty playlist name, and neither Decide nor StartWindow resumes from one.
void TShowBox::FillState(TBoxState& state) const {
    state.playlist = source_ == TSource::None ? "" : list_name_;
    state.entry = cursor_ && !cursor_->AtEnd() ? cursor_->Entry() : 0;
    state.manual = source_ == TSource::Manual;
    state.window_start.reset();
    if (source_ == TSource::Scheduled && window_)
        state.window_start = SecondsOf(window_->occurrence);
}

// The returned function reads skipped_ through this, so it must not outlive the box; the callers
// here use it up within their own call. With nothing held it is an empty function.
TLeftOut TShowBox::LeftOut() const {
    if (skipped_.empty()) return {};
    return [this](std::size_t entry, TBoxTime occurrence) {
        return std::find(skipped_.begin(), skipped_.end(), TWindowId{entry, occurrence}) !=
               skipped_.end();
    };
}

std::optional<TPlannedWindow> TShowBox::CurrentWindow(TBoxTime now) const {
    return WindowAt(schedule_, now, LeftOut());
}

std::vector<TBoxReason> TShowBox::TakeReasons() {
    std::vector<TBoxReason> events;
    events.swap(events_);
    return events;
}

// Each reason is both the current one, for Status, and an event waiting for TakeReasons.
void TShowBox::SetReason(Msg id, std::vector<std::string> details) {
    reason_ = {id, std::move(details)};
    // A driver that never takes them keeps the latest.
    if (events_.size() >= 256) events_.erase(events_.begin());
    events_.push_back(reason_);
    ++changes_;
}

// A single show has no list name, so messages about its list name the show instead.
std::string TShowBox::ListName() const {
    return list_name_.empty() ? playing_ : list_name_;
}

std::string TShowBox::PathOf(const std::string& show) const {
    return (std::filesystem::path(folder_) / show).string();
}

// Common start of manual and scheduled lists. window_ is left to the caller: StartWindow sets it,
// the manual starts clear it.
void TShowBox::StartList(TSource source, std::string name, TPlaylist playlist, std::size_t entry) {
    source_ = source;
    list_name_ = std::move(name);
    // Each list uses up one seed, so seed_ is at all times that of the next list; UpcomingShow
    // relies on this to foretell a shuffled first entry.
    cursor_.emplace(std::move(playlist), seed_++);
    // An entry beyond the list, say 5 saved for a playlist that now has 3 entries, is ignored and
    // the list starts at its beginning.
    if (entry > 0 && entry < cursor_->playlist().entries.size()) cursor_->JumpTo(entry);
    phase_ = TPhase::Start;
    finishing_ = false;
    failures_in_row_ = 0;
}

// Starts what a window plays; false where its playlist cannot be read (the window is given up).
bool TShowBox::StartWindow(const TPlannedWindow& window) {
    TPlaylist playlist;
    if (!window.playlist.empty()) {
        try {
            playlist = ReadPlaylist(folder_, window.playlist);
        } catch (const Error& e) {
            // Without this hold each later Decide in the window would try the same playlist and
            // report the same error again.
            skipped_.push_back({window.entry, window.occurrence});
            SetReason(Msg::BoxPlaylistUnreadable, {window.playlist, e.Text(Language::English)});
            return false;
        }
    } else {
        // One show plays over and over while its window lasts.
        playlist = {TPlaylistMode::Loop, {{window.show, 1, 0}}};
    }
    std::size_t entry = 0;
    // Resuming needs the same playlist, the same occurrence and an entry that still exists. With
    // entry 2 saved in a window that began at 18:00, a restart at 19:00 goes on with entry 2,
    // while the next day's window has another occurrence and starts at 0.
    const bool resumed = resume_ && !resume_->manual && resume_->playlist == window.playlist &&
                         !window.playlist.empty() &&
                         resume_->window_start == SecondsOf(window.occurrence) &&
                         resume_->entry < playlist.entries.size();
    if (resumed) entry = resume_->entry;
    StartList(TSource::Scheduled, window.playlist, std::move(playlist), entry);
    window_ = window;
    const std::string what = window.playlist.empty() ? window.show : window.playlist;
    if (resumed)
        SetReason(Msg::BoxWindowResumes, {Numbered(window.entry), window.start_text,
                                          window.end_text, Numbered(entry), what});
    else
        SetReason(Msg::BoxWindowStarts,
                  {Numbered(window.entry), window.start_text, window.end_text, what});
    return true;
}

// The cursor and list name stay behind, so other methods must look at source_ before using them.
// An idle box stays idle and sends no second Stop.
void TShowBox::EndSource() {
    source_ = TSource::None;
    window_.reset();
    finishing_ = false;
    if (phase_ != TPhase::Idle) phase_ = TPhase::Stopping;
}

// The order of steps matters: a source that ends here is replaced by the next window in the same
// call. StartList then overwrites Stopping with Start, so the player gets Play directly, with no
// Stop between.
TBoxAction TShowBox::Decide(TBoxTime now) {
    last_now_ = now;
    // A manual start left off by a restart goes on where it was.
    if (resume_ && resume_->manual && source_ == TSource::None && !resume_->playlist.empty()) {
        try {
            StartList(TSource::Manual, resume_->playlist, ReadPlaylist(folder_, resume_->playlist),
                      resume_->entry);
            SetReason(Msg::BoxManualPlaylist, {resume_->playlist});
        } catch (const Error& e) {
            SetReason(Msg::BoxPlaylistUnreadable, {resume_->playlist, e.Text(Language::English)});
        }
        // Dropped on failure too, so an unreadable playlist is not tried again and the schedule
        // can take over in this call.
        resume_.reset();
    }
    std::optional<TPlannedWindow> window = CurrentWindow(now);
    // A finishing window is already known to be over, so it is not compared again; ShowEnded or
    // ShowFailed closes it.
    if (source_ == TSource::Scheduled && !finishing_) {
        // A schedule read anew may have put another entry at the same place.
        const bool same = window && window_ && window->entry == window_->entry &&
                          window->occurrence == window_->occurrence &&
                          window->playlist == window_->playlist && window->show == window_->show;
        if (!same) {
            // Copied now because EndSource clears window_ before the message is made.
            const std::size_t entry = window_ ? window_->entry : 0;
            // Only a show that is playing can be let out to its end. In a pause, or with a show
            // due but not begun, a "finish" window ends at once too.
            if (phase_ == TPhase::Playing && window_ && window_->end_mode == TEndMode::Finish) {
                finishing_ = true;
                SetReason(Msg::BoxWindowEndsFinish, {Numbered(entry)});
            } else {
                EndSource();
                SetReason(Msg::BoxWindowEndsStop, {Numbered(entry)});
            }
        } else {
            window_ = window;  // a cut by another entry may have moved its end
        }
    }
    // Comes before the check for the list's end, so a pause after the last entry leads straight on
    // to that check.
    if (phase_ == TPhase::Pausing && now >= pause_until_) phase_ = TPhase::Start;
    if (phase_ == TPhase::Start && cursor_ && cursor_->AtEnd()) {
        // The list played to its end.
        SetReason(Msg::BoxPlaylistEnded, {ListName()});
        // The finished occurrence is held, else the lookup below would find it again and replay
        // the list until the window's end.
        if (source_ == TSource::Scheduled && window_)
            skipped_.push_back({window_->entry, window_->occurrence});
        else if (source_ == TSource::Manual)
            SetReason(Msg::BoxManualEnded);
        EndSource();
        // Looked up again because the hold just added may uncover a later entry's window at this
        // moment.
        window = CurrentWindow(now);
    }
    if (source_ == TSource::None && window) StartWindow(*window);
    resume_.reset();

    TBoxAction action;
    switch (phase_) {
        case TPhase::Start:
            // The show counts as playing before the player has opened it; ShowFailed accepts a
            // report only in this phase.
            phase_ = TPhase::Playing;
            playing_ = cursor_->Current().show;
            action = {TBoxAction::TKind::Play, playing_, PathOf(playing_), {}};
            if (list_name_.empty())
                SetReason(source_ == TSource::Manual ? Msg::BoxManualShow : Msg::BoxShowPlays,
                          {playing_});
            else
                SetReason(Msg::BoxEntryPlays, {list_name_, Numbered(cursor_->Entry()), playing_});
            break;
        case TPhase::Pausing:
            // Black is sent once per pause; further calls before pause_until_ answer Keep.
            if (black_due_) {
                black_due_ = false;
                action = {TBoxAction::TKind::Black, {}, {}, pause_until_};
            }
            break;
        case TPhase::Stopping:
            phase_ = TPhase::Idle;
            playing_.clear();
            action.kind = TBoxAction::TKind::Stop;
            ++changes_;
            break;
        case TPhase::Idle:
        case TPhase::Playing:
            break;
    }
    return action;
}

// Takes the earliest of the pause's end, the window's end and the next window's start. A pending
// Start or Stopping answers now, as Decide has an action ready.
TBoxTime TShowBox::NextDecisionAt(TBoxTime now) const {
    TBoxTime at = TBoxTime::max();
    if (phase_ == TPhase::Pausing) at = std::min(at, pause_until_);
    if (phase_ == TPhase::Start || phase_ == TPhase::Stopping) return now;
    // Left out while finishing: that end has passed, and returning it would have the caller ask
    // over and over.
    if (source_ == TSource::Scheduled && window_ && !finishing_) at = std::min(at, window_->end);
    if (const auto next = NextWindowAfter(schedule_, now, 8, LeftOut()))
        at = std::min(at, next->start);
    return at;
}

void TShowBox::ShowEnded(TBoxTime now) {
    last_now_ = now;
    // A report that comes after Next or StopAll finds another phase and is ignored, so the list
    // does not move twice.
    if (phase_ != TPhase::Playing || !cursor_) return;
    failures_in_row_ = 0;
    if (finishing_) {
        EndSource();
        return;
    }
    // Read before Advance, since the pause belongs to the show that ended.
    const std::int64_t pause = cursor_->Current().pause_ms;
    cursor_->Advance();
    if (pause > 0) {
        phase_ = TPhase::Pausing;
        pause_until_ = now + std::chrono::milliseconds(pause);
        black_due_ = true;
        SetReason(Msg::BoxPause, {LocalIsoText(pause_until_)});
    } else {
        phase_ = TPhase::Start;
    }
}

void TShowBox::ShowFailed(TBoxTime now, const Error& why) {
    last_now_ = now;
    if (phase_ != TPhase::Playing || !cursor_) return;
    SetReason(Msg::BoxShowSkipped, {playing_, why.Text(Language::English)});
    // A list of 3 entries is given up at the third failure in a row, a window's single show at the
    // first. A show that ends normally sets the count back to 0.
    if (++failures_in_row_ >= cursor_->playlist().entries.size()) {
        SetReason(Msg::BoxAllShowsFailed, {ListName()});
        if (source_ == TSource::Scheduled && window_)
            skipped_.push_back({window_->entry, window_->occurrence});
        EndSource();
        return;
    }
    // The show allowed to play out is gone, and a window that is over starts no other.
    if (finishing_) {
        EndSource();
        return;
    }
    cursor_->Skip();
    phase_ = TPhase::Start;
}

void TShowBox::StartPlaylist(const std::string& name, TBoxTime now) {
    last_now_ = now;
    // Read before anything is replaced, so an error leaves the current list playing.
    TPlaylist playlist = ReadPlaylist(folder_, name);
    StartList(TSource::Manual, name, std::move(playlist), 0);
    window_.reset();
    SetReason(Msg::BoxManualPlaylist, {name});
}

void TShowBox::PlayShow(const std::string& show, TBoxTime now) {
    last_now_ = now;
    // The name is later joined to the folder's path in PathOf, so it is checked before the current
    // list is replaced.
    if (!IsSafeShowName(show)) throw BoxFileError(Msg::BoxShowNameRefused, {show});
    StartList(TSource::Manual, "", {TPlaylistMode::Order, {{show, 1, 0}}}, 0);
    window_.reset();
    SetReason(Msg::BoxManualShow, {show});
}

void TShowBox::ShowOpenedByHand(const std::string& show, TBoxTime now) {
    PlayShow(show, now);
    // StartList left the phase at Start, which would make Decide send Play and begin the running
    // show again.
    phase_ = TPhase::Playing;
    playing_ = show;
}

void TShowBox::Next(TBoxTime now) {
    last_now_ = now;
    if (source_ == TSource::None || !cursor_) return;
    if (finishing_) {
        EndSource();
        return;
    }
    cursor_->Skip();
    phase_ = TPhase::Start;
    failures_in_row_ = 0;
    // Past the last entry there is no show to name; the next Decide then ends the list.
    SetReason(Msg::BoxNextByHand, {cursor_->AtEnd() ? std::string() : cursor_->Current().show});
}

void TShowBox::Previous(TBoxTime now) {
    last_now_ = now;
    if (source_ == TSource::None || !cursor_) return;
    cursor_->Back();
    phase_ = TPhase::Start;
    finishing_ = false;
    failures_in_row_ = 0;
    SetReason(Msg::BoxPreviousByHand, {cursor_->Current().show});
}

void TShowBox::StopAll(TBoxTime now) {
    last_now_ = now;
    // The window under way stays still until it ends; the next one starts as planned.
    if (const auto window = CurrentWindow(now))
        skipped_.push_back({window->entry, window->occurrence});
    // The window being played can differ from the one covering now, for example when its show is
    // finishing after the window's end, so both are held.
    if (source_ == TSource::Scheduled && window_)
        skipped_.push_back({window_->entry, window_->occurrence});
    EndSource();
    // Set even if the box was idle, so that a stop by hand always yields a Stop action.
    phase_ = TPhase::Stopping;
    SetReason(Msg::BoxStoppedByHand);
}

std::optional<std::string> TShowBox::UpcomingShow(TBoxTime at) const {
    // A list whose window is over by then cannot supply the next show.
    const bool window_over = source_ == TSource::Scheduled && window_ && at >= window_->end;
    if (source_ != TSource::None && cursor_ && !finishing_ && !window_over) {
        // In these phases the cursor already stands on the show to come; while playing it stands
        // on the current one, hence Following below.
        if (phase_ == TPhase::Start || phase_ == TPhase::Pausing)
            return cursor_->AtEnd() ? std::nullopt
                                    : std::optional<std::string>(cursor_->Current().show);
        if (const auto next = cursor_->Following()) return cursor_->playlist().entries[*next].show;
        if (source_ == TSource::Scheduled) return std::nullopt;
    }
    // What the schedule plays then: the window under way at `at` (not the one ending), else
    // the next window.
    const TLeftOut left_out = LeftOut();
    std::optional<TPlannedWindow> window = WindowAt(schedule_, at, left_out);
    if (window && window_ && source_ == TSource::Scheduled && window->entry == window_->entry &&
        window->occurrence == window_->occurrence)
        window.reset();
    if (!window) window = NextWindowAfter(schedule_, at, 8, left_out);
    if (!window) return std::nullopt;
    if (window->playlist.empty()) return window->show;
    try {
        const TPlaylist playlist = ReadPlaylist(folder_, window->playlist);
        if (playlist.entries.empty()) return std::nullopt;
        // The cursor the window will start with draws the same first entry.
        const TPlaylistCursor cursor(playlist, seed_);
        // Holds as long as no other list starts first and takes this seed.
        return playlist.entries[cursor.Entry()].show;
    } catch (const Error&) {
        return std::nullopt;
    }
}

TBoxStatus TShowBox::Status() const {
    TBoxStatus status;
    if (source_ != TSource::None) {
        status.playlist = list_name_;
        if (cursor_ && !cursor_->AtEnd() && !list_name_.empty()) status.entry = cursor_->Entry();
    }
    if (phase_ == TPhase::Playing) status.show = playing_;
    // Without a time of its own, Status asks for the moment of the last input or Decide. The
    // lookup may read a playlist file.
    status.next = UpcomingShow(last_now_).value_or("");
    status.scheduled = source_ == TSource::Scheduled;
    status.manual = source_ == TSource::Manual;
    status.reason = reason_;
    return status;
}

}  // namespace np
