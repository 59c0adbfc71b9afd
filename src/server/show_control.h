#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/test_pattern.h"
#include "sync/sync_state.h"

namespace np {

struct TOutputState {
    std::string name;  // protocol and destination, as the outputs file gives them
    std::uint64_t frames_sent = 0;
    std::uint64_t late_frames = 0;  // sent after the next frame was due
    std::uint64_t send_errors = 0;
    std::string last_error;
    std::uint64_t frames_skipped = 0;  // not sent: replaced by a newer frame, or no address yet
    std::string lookup_error;          // why the host has no address, while it has none
};

// What `serve --listen` receives: the receiver's counts, and whether a received frame is on the
// preview now.
struct TListenState {
    std::uint64_t packets = 0;
    std::uint64_t frames = 0;
    std::uint32_t sources = 0;
    std::uint32_t universes = 0;
    std::uint64_t bad_packets = 0;
    bool receiving = false;
};

// A lamp test in place of the show's output: the pattern, its level and step, and the output it
// lights (none: all).
struct TTestState {
    std::string pattern;
    std::int32_t level = 0;
    std::int32_t interval_ms = 0;
    std::optional<std::int32_t> output;
};

struct TPlaybackState {
    std::string show;  // file name of the open show; empty when none is open
    bool scene = false;
    std::int32_t frame = 0;  // 1-based position; 0 when no show is open
    std::int32_t frame_count = 0;
    bool playing = false;
    bool loop = false;
    std::int32_t interval_ms = 0;
    std::int32_t multiplier = 1;
    bool outputs_enabled = false;
    std::uint64_t late_ticks = 0;  // ticks run a whole interval or more after their time
    std::vector<TOutputState> outputs;
    // The music beside the show: its file name (empty when none), the point being heard
    // (seconds; empty while silent), the mute switch and the offset of the lamps against the
    // sound, and why the music cannot be heard (empty when it can).
    std::string audio;
    std::optional<double> audio_position;
    bool audio_muted = false;
    std::int32_t audio_offset_ms = 0;
    std::string audio_problem;
    std::optional<TListenState> listen;  // while the server listens for lamp data
    std::optional<TTestState> test;      // while a lamp test runs
    std::optional<TSyncState> sync;      // a MultiSync master or remote
};

// The cells of the shown frame, row-major, three bytes (R, G, B) a cell.
struct TPreviewFrame {
    std::uint64_t serial = 0;  // changes whenever another frame is shown or a show is opened
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t frame = 0;  // 1-based
    std::vector<std::uint8_t> rgb;
    // The file of a scene show, whose preview is its drawing; empty for any other frame.
    std::string scene_path;
};

// What the server asks of the player. Commands are called on the server's thread; a failing
// command raises np::Error with a sentence for the client and leaves playback as it was.
class TShowControl {
  public:
    virtual ~TShowControl() = default;

    // Opens the file at `path` (shown to clients as `name`) and starts playing it. `opened`,
    // when given, runs once the show plays and before a director next decides anything, so
    // that whoever follows the show's end hears of the show first.
    virtual void Open(const std::string& path, const std::string& name,
                      const std::function<void()>& opened = {}) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    // `frame` is 1-based and inside the show.
    virtual void Seek(std::int32_t frame) = 0;
    virtual void SetLoop(bool on) = 0;
    virtual void SetInterval(std::int32_t ms) = 0;
    virtual void SetMultiplier(std::int32_t multiplier) = 0;
    virtual void SetOutputsEnabled(bool enabled) = 0;
    // The music goes on silently, the show still following it.
    virtual void SetAudioMuted(bool muted) = 0;
    // Clamped into −1000 … +1000 ms; positive: the lamps come later than the sound.
    virtual void SetAudioOffset(std::int32_t ms) = 0;
    virtual bool HasOutputs() const = 0;
    // Lights a test pattern on every output, or on output `output` (0-based) with the others
    // black, in place of the show's frames; the show plays on unseen. Raises Error for an
    // output that does not exist or outputs that cannot open.
    virtual void StartTest(const TTestPatternSettings& settings,
                           std::optional<std::int32_t> output) = 0;
    // Ends a test: the outputs take the show's frames again, black until the next one.
    virtual void StopTest() = 0;

    virtual TPlaybackState State() const = 0;
    // Fills `out` when the shown frame is not the one of serial `seen`; false otherwise.
    virtual bool PreviewSince(std::uint64_t seen, TPreviewFrame& out) const = 0;
};

}  // namespace np
