#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "audio/audio_decoder.h"

namespace np {

// The device name that asks for no sound at all.
inline constexpr const char* kNoSoundDevice = "none";

// What plays music to the sound server, as the media module's PulseAudio player does it; see
// TAudioPlayer for each call.
class TAudioPlayerEngine {
  public:
    virtual ~TAudioPlayerEngine() = default;
    virtual bool Available() const = 0;
    virtual void Load(std::unique_ptr<TAudioDecoder> decoder) = 0;
    virtual bool Loaded() const = 0;
    virtual std::string MusicDescription() const = 0;
    virtual double MusicSeconds() const = 0;
    virtual void Play(double from_seconds) = 0;
    virtual void Stop() = 0;
    virtual void Seek(double seconds) = 0;
    virtual bool Playing() const = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual bool Muted() const = 0;
    virtual std::optional<double> HeardSeconds() const = 0;
    virtual std::string LastError() const = 0;
};

// Plays music to the sound server through its PulseAudio API (PipeWire serves it too) on the
// server connection's own thread, decoding as the server asks for more. The point being heard
// comes from the server's timing, the sink's latency included: it is the clock a show with
// music follows. Every call is safe from any thread.
class TAudioPlayer {
  public:
    // device "": the default sink; kNoSoundDevice: none. Raises Error (SoundDeviceMissing) when
    // a named device is missing, or there is no server to have it, and Error when the media
    // module cannot be loaded. Without a sound server the default device is no error:
    // Available() is false, LastError() says why and everything else does nothing.
    explicit TAudioPlayer(const std::string& device = {});
    TAudioPlayer(const TAudioPlayer&) = delete;
    TAudioPlayer& operator=(const TAudioPlayer&) = delete;

    bool Available() const { return e_->Available(); }
    // Stops, and takes this music (nullptr: none).
    void Load(std::unique_ptr<TAudioDecoder> decoder) { e_->Load(std::move(decoder)); }
    bool Loaded() const { return e_->Loaded(); }
    // The loaded music's Describe() and length (< 0 unknown); "" and -1 without music.
    std::string MusicDescription() const { return e_->MusicDescription(); }
    double MusicSeconds() const { return e_->MusicSeconds(); }

    // Starts (or starts again) at this point of the music.
    void Play(double from_seconds) { e_->Play(from_seconds); }
    void Stop() { e_->Stop(); }
    // While playing: goes on from there; otherwise nothing.
    void Seek(double seconds) { e_->Seek(seconds); }
    bool Playing() const { return e_->Playing(); }
    void SetMuted(bool muted) { e_->SetMuted(muted); }
    bool Muted() const { return e_->Muted(); }

    // The point of the music being heard now (seconds, the sink's latency included); empty
    // when not playing, past the music's end, or when the server has failed.
    std::optional<double> HeardSeconds() const { return e_->HeardSeconds(); }
    // "" when fine; else the last failure of the server connection or the stream.
    std::string LastError() const { return e_->LastError(); }

  private:
    std::unique_ptr<TAudioPlayerEngine> e_;
};

}  // namespace np
