#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "output/lamp_sender.h"
#include "output/output_settings.h"
#include "output/sequence_feed.h"
#include "output/show_player.h"
#include "server/output_watch.h"
#include "server/show_control.h"
#include "server/show_director.h"
#include "server/show_library.h"
#include "sync/play_watcher.h"

namespace np {

class TFrameClock;
class TMusicClock;
class TShowDocument;

// A frame the player handed to the lamps: its show, its position (1-based), the tick it was
// due at and when it went.
struct TShownFrame {
    std::string show;
    std::int32_t position = 0;
    TShowPlayer::Clock::time_point due, posted;
};

// The show player on a thread of its own, so that no request, however slow, delays a frame:
// the thread sleeps until the next tick or a command, and every command and every reading of
// the state takes the one lock for a moment. Opening reads the file before taking it.
class TPlayerThread : public TShowControl {
  public:
    // The outputs' hosts are looked up from now on, by `resolver` when one is given; opening a
    // show never waits for a lookup.
    // With `audio`, each show's music beside it plays with it and the show follows the point
    // being heard; the lamps come `audio_offset_ms` after the sound.
    // With `director` (which must outlive the player), what plays when no client says is its
    // choice: the show it names next is read ahead, so that it follows the one before at the
    // tick the next frame would have had.
    TPlayerThread(std::vector<TOutputSettings> outputs, TShowLoader loader,
                  std::shared_ptr<THostResolver> resolver = nullptr,
                  std::unique_ptr<TAudioPlayer> audio = nullptr, int audio_offset_ms = 0,
                  TShowDirector* director = nullptr);
    // Stops the show: the lamps get the black frame and the outputs close.
    ~TPlayerThread() override;

    void Open(const std::string& path, const std::string& name,
              const std::function<void()>& opened = {}) override;
    void Play() override;
    void Stop() override;
    void First() override;
    void Last() override;
    void Seek(std::int32_t frame) override;
    void SetLoop(bool on) override;
    void SetInterval(std::int32_t ms) override;
    void SetMultiplier(std::int32_t multiplier) override;
    void SetOutputsEnabled(bool enabled) override;
    void SetAudioMuted(bool muted) override;
    void SetAudioOffset(std::int32_t ms) override;
    bool HasOutputs() const override { return !outputs_.empty(); }
    void StartTest(const TTestPatternSettings& settings,
                   std::optional<std::int32_t> output) override;
    void StopTest() override;

    // MultiSync. Frames shown while playing go to `watcher` (nullptr: none), and its end; set
    // before anything plays.
    void SetWatcher(TPlayWatcher* watcher);
    // Plays the open show at the point `clock` gives instead of on the timer (nullptr: the timer
    // again), from now on.
    void Follow(std::shared_ptr<TFrameClock> clock);
    // What State() gives as `sync`; called outside the player's lock.
    void SetSyncState(std::function<TSyncState()> source);

    // Every frame shown goes to `trace` from now on (nullptr: none). It runs under the
    // player's lock: it must be quick.
    void SetFrameTrace(std::function<void(const TShownFrame&)> trace);

    TPlaybackState State() const override;
    bool PreviewSince(std::uint64_t seen, TPreviewFrame& out) const override;

    // Asks the director again at once: a client told it something.
    void RequestDecision();

  private:
    using Clock = TShowPlayer::Clock;
    using WallClock = std::chrono::system_clock;

    // A show read and ready to be installed: its document and its music.
    struct TLoadedShow {
        std::unique_ptr<TShowDocument> document;
        std::string path;
        std::unique_ptr<TAudioDecoder> music;
        std::string music_name;
        std::string music_problem;
    };
    // Reads `path` off the lock; raises Error.
    TLoadedShow Load(const std::string& path) const;
    // Makes `show` the one playing from `start`, under the lock; `show` keeps the one before
    // for the caller to free outside it.
    void Install(TLoadedShow& show, const std::string& name, Clock::time_point start, bool loop);

    void Run();
    // The director's part of a wake: true when it acted (the loop looks at the player again).
    bool DirectorTurn(std::unique_lock<std::mutex>& lock);
    // Asks the director what plays: for the tick after the cued show's last frame or at a
    // pause's end, one tick ahead (carried out on it), otherwise for now.
    void Direct(std::unique_lock<std::mutex>& lock, bool music_ended, bool stepped);
    void Act(std::unique_lock<std::mutex>& lock, const TCue& cue, bool ended,
             Clock::time_point end_due);
    void Plan(std::unique_lock<std::mutex>& lock, const TCue& cue, Clock::time_point due,
              bool at_end);
    // The planned cue's tick came.
    void Carry(std::unique_lock<std::mutex>& lock);
    void StartCued(std::unique_lock<std::mutex>& lock, const TCuedShow& show,
                   Clock::time_point end_due);
    void StopCued();
    // The planned cue is dropped; its show goes to the loader to be freed.
    void Retire();
    void DropHeld();
    // The show read ahead, or read now; none when it cannot be opened (`why`, in English).
    std::optional<TLoadedShow> TakeShow(std::unique_lock<std::mutex>& lock, const TCuedShow& show,
                                        std::string& why);
    void ShowFailed(std::unique_lock<std::mutex>& lock, const TCuedShow& show,
                    const std::string& why);
    // The director's show is at its last frame: the tick after it ends the show.
    bool AtCuedEnd() const;
    // A pause is about to end on the grid: what follows it is decided now.
    bool Resuming(Clock::time_point now) const;
    // How far ahead of its tick a switch is decided: one frame interval.
    Clock::duration Lead() const;
    static WallClock::time_point WallAt(Clock::time_point t);
    // When the director wants the thread awake, on the steady clock.
    Clock::time_point DirectorWake() const;
    // Reads ahead the show `preload_want_` names.
    void LoaderRun();
    // A run starts: its interval is the one the music is in step with.
    void StartRun();
    // The music sounds while the show plays at its own interval and 1X; under the lock.
    void UpdateMusic();
    // The show moved: the music goes there too.
    void MusicTo(std::int32_t position);
    // The frame due at the point `clock` gives (the music heard, a master's); returns when to
    // look again.
    TShowPlayer::Clock::time_point FollowClock(TFrameClock& clock);
    // The watcher hears of a run that ended.
    void NoteStopped();
    // The frame due at the point heard; returns when to look again.
    TShowPlayer::Clock::time_point FollowMusic();
    // Under the lock: the outputs opened for the show's frames (output_error_ says why not).
    void OpenShowOutputs();
    // Under the lock: sends the test's frame when its step changed or it is due again; returns
    // when to look next.
    TShowPlayer::Clock::time_point TickTest();
    // Runs `command` on the player under the lock and wakes the thread for the new schedule.
    void OnShow(const std::function<void()>& command);

    const std::vector<TOutputSettings> outputs_;
    const TShowLoader loader_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::unique_ptr<TShowDocument> document_;
    // An FSEQ sequence goes to the lamps channel for channel, as `play` sends it.
    std::unique_ptr<TSequenceFeed> sequence_feed_;
    std::string name_;
    std::string path_;          // of the open show, for a drawn preview
    std::string output_error_;  // why the outputs could not open for this show
    // The cell count the outputs are open for, while they are open for a grid or scene's cells:
    // the next show of the same size keeps them (no stream end between two shows of a list).
    std::optional<std::int32_t> open_cells_;
    std::uint64_t serial_ = 0;
    TLampSender sender_;  // its own lock: sending never waits for this one
    TShowPlayer player_{sender_};
    // The music, when the server plays any: the player, the clock over it, the music's name
    // and why it cannot be heard.
    std::unique_ptr<TAudioPlayer> audio_;
    std::unique_ptr<TMusicClock> music_clock_;
    std::string audio_name_;
    std::string audio_problem_;
    bool audio_muted_ = false;
    bool sounding_ = false;  // the show follows the music
    int run_interval_ms_ = 0;
    // A lamp test, while one runs: the outputs are open for its frames, and the player's
    // output switch waits in outputs_after_test_.
    struct TRunningTest {
        TTestPattern pattern;
        TTestState state;
        TShowPlayer::Clock::time_point start;
        TShowPlayer::Clock::time_point sent;
        std::int64_t shown = -1;
        std::vector<TColor> frame;
    };
    std::optional<TRunningTest> test_;
    bool outputs_after_test_ = false;
    std::shared_ptr<TFrameClock> follow_;  // a master's time, on a remote
    TPlayWatcher* watcher_ = nullptr;
    bool watched_playing_ = false;
    std::function<TSyncState()> sync_state_;
    std::function<void(const TShownFrame&)> frame_trace_;

    // The outputs' failures and recoveries go to the log, looked at once a second.
    TOutputWatch output_watch_;
    Clock::time_point outputs_looked_{};

    TShowDirector* const director_;
    bool redecide_ = true;
    bool music_run_ended_ = false;   // a show following its music reached its end
    std::optional<TCuedShow> cued_;  // the director's show, while it is the one open
    bool end_told_ = false;          // the director heard that the cued show is at its end
    bool opening_ = false;           // a client's show is being told about: the director waits
    // What the director chose for a tick to come: the one after the cued show's last frame,
    // or the end of a pause. A client's move of the show in between puts it off.
    struct TPendingCue {
        TCue cue;
        Clock::time_point due;
        std::optional<TLoadedShow> show;  // for a show, read and ready
        bool at_end = false;              // after the cued show's last frame (else: a pause)
    };
    std::optional<TPendingCue> pending_;
    // The choice for the cued show's end, kept when a client moved the show in its last tick:
    // the director has counted that end already, so it follows the show's next end.
    std::optional<TPendingCue> held_;
    // A pause between shows: the tick of the grid that ends it, and the box's end of it.
    std::optional<Clock::time_point> resume_due_;
    WallClock::time_point pause_until_{};
    std::optional<WallClock::time_point> decide_at_;
    int failures_in_row_ = 0;
    // A wall clock step is told apart from time passing by the steady clock.
    WallClock::time_point last_wall_;
    Clock::time_point last_steady_;
    // Read ahead on a thread of its own: the show asked for, the one being read, the one read.
    std::optional<TCuedShow> preload_want_;
    std::optional<TCuedShow> preload_busy_;
    std::optional<TCuedShow> preload_done_show_;
    std::optional<TLoadedShow> preload_done_;
    std::vector<TLoadedShow> retired_;  // shows let go of, freed by the loader off the lamps' path
    std::string preload_error_;
    std::condition_variable preload_wake_;
    std::condition_variable preload_finished_;
    std::thread preloader_;
    std::thread thread_;
};

}  // namespace np
