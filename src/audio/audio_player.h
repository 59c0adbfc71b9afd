#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/audio_decoder.h"

namespace np {

// The device name that asks for no sound at all.
inline constexpr const char* kNoSoundDevice = "none";

// Plays music to the sound server through its PulseAudio API (PipeWire serves it too) on the
// server connection's own thread, decoding as the server asks for more. The point being heard
// comes from the server's timing, the sink's latency included: it is the clock a show with
// music follows. Every call is safe from any thread.
class TAudioPlayer {
  public:
    // device "": the default sink; kNoSoundDevice: none. Raises Error (SoundDeviceMissing) when
    // a named device is missing, or there is no server to have it. Without a sound server the
    // default device is no error: Available() is false, LastError() says why and everything
    // else does nothing.
    explicit TAudioPlayer(const std::string& device = {});
    ~TAudioPlayer();
    TAudioPlayer(const TAudioPlayer&) = delete;
    TAudioPlayer& operator=(const TAudioPlayer&) = delete;

    bool Available() const;
    // Stops, and takes this music (nullptr: none).
    void Load(std::unique_ptr<TAudioDecoder> decoder);
    bool Loaded() const;
    // The loaded music's Describe() and length (< 0 unknown); "" and -1 without music.
    std::string MusicDescription() const;
    double MusicSeconds() const;

    // Starts (or starts again) at this point of the music.
    void Play(double from_seconds);
    void Stop();
    // While playing: goes on from there; otherwise nothing.
    void Seek(double seconds);
    bool Playing() const;
    void SetMuted(bool muted);
    bool Muted() const;

    // The point of the music being heard now (seconds, the sink's latency included); empty
    // when not playing, past the music's end, or when the server has failed.
    std::optional<double> HeardSeconds() const;
    // "" when fine; else the last failure of the server connection or the stream.
    std::string LastError() const;

  private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};

}  // namespace np
