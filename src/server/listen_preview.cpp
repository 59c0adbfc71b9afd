/*
 * Merges two sources of preview frames, the received channels and the show, into one stream with
 * serials of its own. Each call decides from the receiver's frame counter which source is current,
 * and redraws or takes over a frame only when needed. The status and the preview share the record
 * of when frames were last noticed, so both work under the mutex.
 */
#include "server/listen_preview.h"

#include <algorithm>
#include <limits>

namespace np {

// The cell count is taken from layout_, since the parameter has been moved from by then; this
// relies on layout_ being declared before cells_.
TListenPreview::TListenPreview(TShowControl& show, const TLampReceiver& receiver,
                               TChannelLayout layout, Clock::duration hold)
    : show_(show),
      receiver_(receiver),
      layout_(std::move(layout)),
      hold_(hold),
      channels_(receiver.Window().count),
      cells_(std::size_t(layout_.Cols()) * std::size_t(layout_.Rows())) {}

bool TListenPreview::Receiving(const TListenCounters& counters, Clock::time_point now) const {
    // The time is that of the call which noticed a new count, not of the frame's arrival. With a
    // hold of 3000 ms and a change noticed at 10 s, the result is true until just before 13 s. A
    // count of 0 never counts as receiving.
    if (counters.frames != frames_heard_) {
        frames_heard_ = counters.frames;
        heard_at_ = now;
    }
    return frames_heard_ > 0 && now - heard_at_ < hold_;
}

TPlaybackState TListenPreview::State() const {
    TPlaybackState state = show_.State();
    const TListenCounters c = receiver_.Counters();
    std::lock_guard lock(mutex_);
    state.listen = TListenState{.packets = c.packets,
                                .frames = c.frames,
                                .sources = c.sources,
                                .universes = c.universes,
                                .bad_packets = c.malformed,
                                .receiving = Receiving(c, Clock::now())};
    return state;
}

bool TListenPreview::PreviewSince(std::uint64_t seen, TPreviewFrame& out) const {
    std::lock_guard lock(mutex_);
    const std::uint64_t before = frames_heard_;
    const TListenCounters c = receiver_.Snapshot(channels_);
    const bool receiving = Receiving(c, Clock::now());
    if (receiving) {
        if (!showing_received_ || c.frames != before || shown_.rgb.empty()) {
            layout_.Map(channels_, cells_);
            shown_.rows = layout_.Rows();
            shown_.cols = layout_.Cols();
            // The counter has 64 bits and the frame number 32, so it stays at 2147483647 once the
            // count passes that.
            shown_.frame =
                std::int32_t(std::min<std::uint64_t>(c.frames, std::numeric_limits<int>::max()));
            shown_.scene_path.clear();  // received cells are drawn as cells
            shown_.rgb.resize(cells_.size() * 3);
            std::uint8_t* p = shown_.rgb.data();
            // The lowest byte goes first: 0x030201 is written as 1, 2, 3.
            for (const TColor color : cells_) {
                *p++ = std::uint8_t(color & 0xFF);
                *p++ = std::uint8_t((color >> 8) & 0xFF);
                *p++ = std::uint8_t((color >> 16) & 0xFF);
            }
            ++shown_.serial;
        }
    } else {
        TPreviewFrame show_frame;
        // Back from the received frames: the show's frame again, even an unchanged one.
        if (show_.PreviewSince(showing_received_ ? 0 : show_serial_, show_frame)) {
            show_serial_ = show_frame.serial;
            // The show's serial is remembered for the next question but not passed on. If shown_
            // is at 7 and the show's frame at 42, the caller gets 8, so serials keep rising across
            // both sources.
            show_frame.serial = shown_.serial + 1;
            shown_ = std::move(show_frame);
        } else if (showing_received_) {
            // No show open: a dark preview rather than the last received frame.
            std::fill(shown_.rgb.begin(), shown_.rgb.end(), 0);
            shown_.frame = 0;
            ++shown_.serial;
        }
    }
    // Updated last, because both branches above need to know which source the previous call used.
    showing_received_ = receiving;
    // Any serial other than the current one gets the current frame; frames in between are not
    // kept. On false, `out` is left untouched.
    if (shown_.serial == seen) return false;
    out = shown_;
    return true;
}

}  // namespace np
