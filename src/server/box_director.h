#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "box/box_clock.h"
#include "box/box_state.h"
#include "box/playlist.h"
#include "box/schedule.h"
#include "box/show_box.h"
#include "server/show_director.h"

namespace np {

// A playlist of the folder as the API lists it: its content, or why it cannot be read.
struct TPlaylistListing {
    std::string name;
    std::optional<TPlaylist> playlist;
    std::string error;  // English
};

// The show box as the server runs it: the box's decisions behind one lock for the player
// thread and the API's threads, on a clock, with every change of what plays logged and the
// state saved so that a restart goes on from there.
class TBoxDirector : public TShowDirector {
  public:
    // `state_path` empty: nothing is saved. The schedule is read now, and the saved state.
    TBoxDirector(std::string shows_folder, TBoxClock& clock, std::string state_path);
    // Writes the state not yet written.
    ~TBoxDirector() override;

    const std::string& ShowsFolder() const { return folder_; }

    // The player to wake when a client changed something; set once, before it plays.
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

    // TShowDirector, for the player thread.
    TCue Decide(Time now) override;
    std::optional<TCuedShow> Upcoming() override;
    std::optional<Time> NextDecisionAt() override;
    void ShowEnded(Time now) override;
    void ShowFailed(const TCuedShow& show, const std::string& why, Time now) override;
    void ClockStepped(Time now) override;

    // The API's. Errors (an unknown playlist, a bad name or file) raise Error and change
    // nothing.
    void StartPlaylist(const std::string& name);
    void PlayShow(const std::string& name);
    void ShowOpenedByHand(const std::string& name);
    void Next();
    void Previous();
    void StopAll();
    TBoxStatus Status() const;
    std::vector<TPlaylistListing> Playlists() const;
    // Parses `json` as a playlist (BoxFileError with the line and column) and writes it.
    void SavePlaylist(const std::string& name, std::span<const std::uint8_t> json);
    TSchedule Schedule() const;
    // The schedule file's last error while the one before it is kept; empty when it was read.
    std::string ScheduleProblem() const;
    std::vector<TPlannedWindow> Planned(int days = 7) const;
    // Parses `json` as a schedule (BoxFileError with the line and column), writes it and
    // plays by it from now; a bad one changes nothing.
    void SaveSchedule(std::span<const std::uint8_t> json);

    // The parts of the state the player holds, saved beside the box's.
    TBoxState SavedState() const;
    void SetOutputsOn(bool on);

  private:
    // After anything the box was told: log what changed and save where it is. Under the lock.
    void Changed();
    // Reads the schedule file again when it changed on disk. Under the lock.
    void LookAtScheduleFile(TBoxTime now);
    void Wake() const;
    // Hands the state to the writer. Under the lock.
    void Save();
    // The writer's thread: the state file is written off the player's thread, whose switch
    // between shows a slow disk would hold up.
    void WriterRun();
    // The box's clock at the instant `at` of the system's, and back.
    TBoxTime BoxTimeAt(Time at);
    Time SystemTimeAt(TBoxTime at);

    mutable std::mutex mutex_;
    TBoxClock& clock_;
    TShowBox box_;
    const std::string folder_;
    const std::string state_path_;
    TBoxState state_;
    std::string schedule_problem_;
    std::optional<std::filesystem::file_time_type> schedule_stamp_;
    TBoxTime schedule_looked_{};
    std::function<void()> wake_;
    std::optional<TBoxState> unsaved_;  // the state to write next
    bool quit_ = false;
    std::condition_variable writer_wake_;
    std::thread writer_;
};

}  // namespace np
