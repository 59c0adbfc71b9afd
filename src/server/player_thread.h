#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_player.h"
#include "output/lamp_sender.h"
#include "output/output_settings.h"
#include "output/sequence_feed.h"
#include "output/show_player.h"
#include "server/show_control.h"
#include "server/show_library.h"

namespace np {

class TMusicClock;
class TShowDocument;

// The show player on a thread of its own, so that no request, however slow, delays a frame:
// the thread sleeps until the next tick or a command, and every command and every reading of
// the state takes the one lock for a moment. Opening reads the file before taking it.
class TPlayerThread : public TShowControl {
  public:
    // The outputs' hosts are looked up from now on, by `resolver` when one is given; opening a
    // show never waits for a lookup.
    // With `audio`, each show's music beside it plays with it and the show follows the point
    // being heard; the lamps come `audio_offset_ms` after the sound.
    TPlayerThread(std::vector<TOutputSettings> outputs, TShowLoader loader,
                  std::shared_ptr<THostResolver> resolver = nullptr,
                  std::unique_ptr<TAudioPlayer> audio = nullptr, int audio_offset_ms = 0);
    // Stops the show: the lamps get the black frame and the outputs close.
    ~TPlayerThread() override;

    void Open(const std::string& path, const std::string& name) override;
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

    TPlaybackState State() const override;
    bool PreviewSince(std::uint64_t seen, TPreviewFrame& out) const override;

  private:
    void Run();
    // A run starts: its interval is the one the music is in step with.
    void StartRun();
    // The music sounds while the show plays at its own interval and 1X; under the lock.
    void UpdateMusic();
    // The show moved: the music goes there too.
    void MusicTo(std::int32_t position);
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
    std::string output_error_;  // why the outputs could not open for this show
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
    std::thread thread_;
};

}  // namespace np
