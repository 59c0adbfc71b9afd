#pragma once

#include <chrono>
#include <mutex>

#include "output/lamp_receiver.h"
#include "server/show_control.h"
#include "show/channel_layout.h"

namespace np {

// The show control of `serve --listen`: commands go to the show, while the preview shows the
// received channels, drawn through `layout`, for as long as frames keep coming; `hold` after
// the last one it shows the show's frame again. The status carries the receiver's counts.
class TListenPreview : public TShowControl {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultHold{3000};

    TListenPreview(TShowControl& show, const TLampReceiver& receiver, TChannelLayout layout,
                   Clock::duration hold = kDefaultHold);

    void Open(const std::string& path, const std::string& name,
              const std::function<void()>& opened = {}) override {
        show_.Open(path, name, opened);
    }
    void Play() override { show_.Play(); }
    void Stop() override { show_.Stop(); }
    void First() override { show_.First(); }
    void Last() override { show_.Last(); }
    void Seek(std::int32_t frame) override { show_.Seek(frame); }
    void SetLoop(bool on) override { show_.SetLoop(on); }
    void SetInterval(std::int32_t ms) override { show_.SetInterval(ms); }
    void SetMultiplier(std::int32_t multiplier) override { show_.SetMultiplier(multiplier); }
    void SetOutputsEnabled(bool enabled) override { show_.SetOutputsEnabled(enabled); }
    void SetAudioMuted(bool muted) override { show_.SetAudioMuted(muted); }
    void SetAudioOffset(std::int32_t ms) override { show_.SetAudioOffset(ms); }
    bool HasOutputs() const override { return show_.HasOutputs(); }
    void StartTest(const TTestPatternSettings& settings,
                   std::optional<std::int32_t> output) override {
        show_.StartTest(settings, output);
    }
    void StopTest() override { show_.StopTest(); }

    TPlaybackState State() const override;
    bool PreviewSince(std::uint64_t seen, TPreviewFrame& out) const override;

  private:
    // Under the lock: whether frames still come, with the receiver's counts.
    bool Receiving(const TListenCounters& counters, Clock::time_point now) const;

    TShowControl& show_;
    const TLampReceiver& receiver_;
    const TChannelLayout layout_;
    const Clock::duration hold_;

    mutable std::mutex mutex_;
    mutable std::uint64_t frames_heard_ = 0;
    mutable Clock::time_point heard_at_{};
    mutable bool showing_received_ = false;
    mutable std::uint64_t show_serial_ = 0;  // of the show's frame last taken
    mutable TPreviewFrame shown_;            // with serials of this class's own
    mutable std::vector<std::uint8_t> channels_;
    mutable std::vector<TColor> cells_;
};

}  // namespace np
