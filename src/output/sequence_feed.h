#pragma once

#include <cstdint>
#include <vector>

#include "output/channel_space.h"
#include "output/show_player.h"

namespace np {

class TFseqSequence;

// An FSEQ sequence played to the lamps: each frame read from the file as it is shown, spread
// into the channel space and handed over whole; the outputs take their runs of it.
class TSequenceFeed final : public TFrameFeed {
  public:
    explicit TSequenceFeed(TFseqSequence& sequence);
    std::int32_t FrameCount() const override;
    void Post(TLampSender& sender, std::int32_t position,
              TLampSender::Clock::time_point due) override;

    // The channels the frames cover and the sparse ranges that hold data, for OpenChannels.
    std::uint64_t Space() const { return frame_.size(); }
    const std::vector<TChannelRun>& Ranges() const { return ranges_; }

  private:
    TFseqSequence& sequence_;
    std::vector<std::uint8_t> frame_;
    std::vector<TChannelRun> ranges_;
};

}  // namespace np
