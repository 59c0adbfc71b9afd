/*
 * Puts one lock around the show box so that the player thread and the API's threads can both drive
 * it. A decision, a show's end or a playback command takes the lock, gives the box a time on its
 * own clock and then runs Changed(), which logs the box's reasons and leaves a changed state for
 * the writer thread. Playback commands wake the player after the lock is released. The player's
 * instants are on the system clock, so they are converted on the way in and out.
 */
#include "server/box_director.h"

#include <filesystem>

#include "core/errors.h"
#include "server/event_log.h"

namespace np {

namespace {

// A schedule edited by hand is picked up within this long.
constexpr auto kScheduleLook = std::chrono::seconds(5);

// The error-code overload throws nothing: a file that is missing gives no stamp. One that appears
// or vanishes therefore compares unequal to the stamp before, which LookAtScheduleFile() takes as
// a change.
std::optional<std::filesystem::file_time_type> StampOf(const std::string& path) {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return stamp;
}

}  // namespace

// box_ is declared before folder_, so it is built from shows_folder while that string is still
// whole; with the members the other way round it would get a moved-from string.
TBoxDirector::TBoxDirector(std::string shows_folder, TBoxClock& clock, std::string state_path)
    : clock_(clock),
      box_(shows_folder),
      folder_(std::move(shows_folder)),
      state_path_(std::move(state_path)) {
    std::lock_guard lock(mutex_);
    if (!state_path_.empty()) {
        try {
            state_ = ReadBoxState(state_path_);
        } catch (const Error& e) {
            LogEvent(
                Format(Msg::LogStateUnreadable, Language::English, {e.Text(Language::English)}));
        }
    }
    // After a failed read state_ still holds its defaults and the box resumes from those. This has
    // to precede Changed(), which would otherwise save the state of a box that had not taken up
    // the saved one.
    box_.Resume(state_);
    const TBoxTime now = clock_.Now();
    schedule_stamp_ = StampOf(SchedulePath(folder_));
    if (const std::optional<Error> error = box_.ReloadSchedule(now))
        schedule_problem_ = error->Text(Language::English);
    schedule_looked_ = now;
    Changed();
    // A state left by Changed() above is not lost although no writer was waiting yet: WriterRun()
    // tests unsaved_ before it first waits.
    if (!state_path_.empty()) writer_ = std::thread([this] { WriterRun(); });
}

TBoxDirector::~TBoxDirector() {
    {
        // Set under the lock, so the writer cannot miss it between its test and its wait. The lock
        // is let go before the join because the writer needs it to finish.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    writer_wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void TBoxDirector::Save() {
    // One slot, not a queue: a newer state replaces one not yet taken, so a slow disk skips states
    // in between but still gets the latest.
    unsaved_ = state_;
    writer_wake_.notify_all();
}

void TBoxDirector::WriterRun() {
    std::unique_lock lock(mutex_);
    while (true) {
        // A waiting state comes before quit_, so the last one is still written at shutdown. Each
        // wake-up goes round the loop and tests both again.
        if (!unsaved_) {
            if (quit_) return;
            writer_wake_.wait(lock);
            continue;
        }
        // Taken and cleared under the lock but written without it: a Save() during the write fills
        // the slot again, and the next round finds it.
        const TBoxState state = *unsaved_;
        unsaved_.reset();
        lock.unlock();
        try {
            WriteBoxState(state_path_, state);
        } catch (const Error& e) {
            LogEvent(Format(Msg::LogStateUnsaved, Language::English, {e.Text(Language::English)}));
        }
        lock.lock();
    }
}

void TBoxDirector::Wake() const {
    if (wake_) wake_();
}

void TBoxDirector::Changed() {
    for (const TBoxReason& reason : box_.TakeReasons()) LogEvent(reason.Text(Language::English));
    if (state_path_.empty()) return;
    // Starts from a copy of state_, so what FillState() leaves alone keeps its value, and an equal
    // result costs no write.
    TBoxState state = state_;
    box_.FillState(state);
    if (state == state_) return;
    state_ = state;
    Save();
}

void TBoxDirector::LookAtScheduleFile(TBoxTime now) {
    // The second test is for a clock set back: after a jump of an hour the difference is minus
    // 3600 s, which is below five seconds, and the first test alone would put off the next look
    // for over an hour.
    if (now - schedule_looked_ < kScheduleLook && now >= schedule_looked_) return;
    schedule_looked_ = now;
    const auto stamp = StampOf(SchedulePath(folder_));
    if (stamp == schedule_stamp_) return;
    // Kept whether or not the reload succeeds, so a bad file is not read again until it changes
    // again.
    schedule_stamp_ = stamp;
    if (const std::optional<Error> error = box_.ReloadSchedule(now))
        schedule_problem_ = error->Text(Language::English);
    else
        schedule_problem_.clear();
}

TBoxTime TBoxDirector::BoxTimeAt(Time at) {
    // Only the distance from the present crosses over: an instant 2 s ahead on the system clock
    // becomes 2 s ahead on the box's, however far apart the two clocks are.
    return clock_.Now() + (at - std::chrono::system_clock::now());
}

TShowDirector::Time TBoxDirector::SystemTimeAt(TBoxTime at) {
    return std::chrono::system_clock::now() + (at - clock_.Now());
}

TCue TBoxDirector::Decide(Time at) {
    std::lock_guard lock(mutex_);
    const TBoxTime now = BoxTimeAt(at);
    // An edited schedule must reach the box before it decides; Changed() follows the decision to
    // log and save what came of it.
    LookAtScheduleFile(now);
    const TBoxAction action = box_.Decide(now);
    Changed();
    switch (action.kind) {
        case TBoxAction::TKind::Keep:
            return {TCue::Kind::Keep};
        case TBoxAction::TKind::Play:
            return {TCue::Kind::Show, {action.path, action.show}};
        case TBoxAction::TKind::Black:
            return {TCue::Kind::Black, {}, SystemTimeAt(action.until)};
        case TBoxAction::TKind::Stop:
            return {TCue::Kind::Stop};
    }
    return {};
}

std::optional<TCuedShow> TBoxDirector::Upcoming() {
    std::lock_guard lock(mutex_);
    const std::optional<std::string> show = box_.UpcomingShow(clock_.Now());
    if (!show) return std::nullopt;
    return TCuedShow{(std::filesystem::path(folder_) / *show).string(), *show};
}

std::optional<TShowDirector::Time> TBoxDirector::NextDecisionAt() {
    std::lock_guard lock(mutex_);
    // Capped at kScheduleLook ahead, so that an edited schedule file is noticed even when the box
    // has nothing to decide for hours.
    const TBoxTime now = clock_.Now();
    // The box's instants are on its clock; the player waits on the system's.
    return SystemTimeAt(std::min(box_.NextDecisionAt(now), now + kScheduleLook));
}

void TBoxDirector::ShowEnded(Time at) {
    std::lock_guard lock(mutex_);
    box_.ShowEnded(BoxTimeAt(at));
    Changed();
}

void TBoxDirector::ShowFailed(const TCuedShow&, const std::string& why, Time) {
    std::lock_guard lock(mutex_);
    box_.ShowFailed(clock_.Now(), Error(why));
    Changed();
}

void TBoxDirector::ClockStepped(Time) {
    std::lock_guard lock(mutex_);
    clock_.Stepped();  // the box's own clock saw the same step
}

// The inner block ends the lock before Wake(): the mutex is not recursive, so a callback that came
// back into this class on the same thread would deadlock. An Error from the box skips both
// Changed() and Wake(). The playback commands below have the same shape.
void TBoxDirector::StartPlaylist(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        box_.StartPlaylist(name, clock_.Now());
        Changed();
    }
    Wake();
}

void TBoxDirector::PlayShow(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        box_.PlayShow(name, clock_.Now());
        Changed();
    }
    Wake();
}

void TBoxDirector::ShowOpenedByHand(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        box_.ShowOpenedByHand(name, clock_.Now());
        Changed();
    }
    Wake();
}

void TBoxDirector::Next() {
    {
        std::lock_guard lock(mutex_);
        box_.Next(clock_.Now());
        Changed();
    }
    Wake();
}

void TBoxDirector::Previous() {
    {
        std::lock_guard lock(mutex_);
        box_.Previous(clock_.Now());
        Changed();
    }
    Wake();
}

void TBoxDirector::StopAll() {
    {
        std::lock_guard lock(mutex_);
        box_.StopAll(clock_.Now());
        Changed();
    }
    Wake();
}

TBoxStatus TBoxDirector::Status() const {
    std::lock_guard lock(mutex_);
    return box_.Status();
}

// Needs no lock, as it touches only the constant folder_ and the files. A playlist that cannot be
// read stays in the list with its error and does not hide the others.
std::vector<TPlaylistListing> TBoxDirector::Playlists() const {
    std::vector<TPlaylistListing> list;
    for (const std::string& name : PlaylistNames(folder_)) {
        TPlaylistListing entry{name, std::nullopt, {}};
        try {
            entry.playlist = ReadPlaylist(folder_, name);
        } catch (const Error& e) {
            entry.error = e.Text(Language::English);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

void TBoxDirector::SavePlaylist(const std::string& name, std::span<const std::uint8_t> json) {
    // Parsed first, so bad JSON throws before the file is touched.
    const TPlaylist playlist = ParsePlaylist(json);
    WritePlaylist(folder_, name, playlist);
    LogEvent(Format(Msg::LogPlaylistSaved, Language::English, {name}));
    Wake();
}

TSchedule TBoxDirector::Schedule() const {
    std::lock_guard lock(mutex_);
    return box_.schedule();
}

std::string TBoxDirector::ScheduleProblem() const {
    std::lock_guard lock(mutex_);
    return schedule_problem_;
}

std::vector<TPlannedWindow> TBoxDirector::Planned(int days) const {
    std::lock_guard lock(mutex_);
    return PlanSchedule(box_.schedule(), clock_.Now(), days);
}

void TBoxDirector::SaveSchedule(std::span<const std::uint8_t> json) {
    TSchedule schedule = ParseSchedule(json);
    {
        std::lock_guard lock(mutex_);
        // Written before the box is told: if the write throws, the box goes on with the schedule
        // it has.
        WriteSchedule(folder_, schedule);
        // Taken under the same lock as the write, so LookAtScheduleFile() does not mistake this
        // save for an edit by hand.
        schedule_stamp_ = StampOf(SchedulePath(folder_));
        schedule_problem_.clear();
        box_.SetSchedule(std::move(schedule));
        LogEvent(Format(Msg::LogScheduleSaved, Language::English,
                        {std::to_string(box_.schedule().entries.size())}));
    }
    Wake();
}

TBoxState TBoxDirector::SavedState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void TBoxDirector::SetOutputsOn(bool on) {
    std::lock_guard lock(mutex_);
    if (state_.outputs_on == on) return;
    // Changes state_ directly; a later Changed() compares against it and carries it along.
    state_.outputs_on = on;
    LogEvent(English(on ? Msg::LogOutputsOn : Msg::LogOutputsOff));
    if (!state_path_.empty()) Save();
}

}  // namespace np
