/*
 * Reads a sequence frame by frame into one reused buffer and posts each to a lamp sender with its
 * due time.
 */
#include "output/sequence_feed.h"

#include <algorithm>
#include <climits>

#include "show/fseq_sequence.h"

namespace np {

TSequenceFeed::TSequenceFeed(TFseqSequence& sequence)
    : sequence_(sequence), frame_(sequence.ChannelSpace()) {
    for (const TFseqRange& r : sequence.Info().ranges) ranges_.push_back({r.start, r.count});
}

std::int32_t TSequenceFeed::FrameCount() const {
    return std::int32_t(std::min<std::uint32_t>(sequence_.FrameCount(), INT32_MAX));
}

void TSequenceFeed::Post(TLampSender& sender, std::int32_t position,
                         TLampSender::Clock::time_point due) {
    // Positions count from 1, so position 1 reads frame 0; a position of 0 would wrap.
    sequence_.ReadFrame(std::uint32_t(position - 1), frame_);
    sender.PostChannels(frame_, due);
}

}  // namespace np
