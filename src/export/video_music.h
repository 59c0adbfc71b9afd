#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "core/errors.h"

namespace np {

// The piece of a show's music under the frames of a video export, read as it is encoded: from
// the point where the first frame begins on, the music, and silence once it has ended.
class TVideoMusic {
  public:
    // Opens `path` and moves to `from_seconds`. Raises Error (catalogue) for a file that cannot
    // be read as sound or holds no sound at all.
    TVideoMusic(const std::string& path, double from_seconds, TAudioFormat format = {});
    ~TVideoMusic();

    const TAudioFormat& Format() const;
    std::string Describe() const;
    // Fills `out` whole (interleaved samples): the music, then silence past its end. A failure
    // to read further ends the music there; Failure tells why.
    void Fill(std::span<float> out);
    // What cut the music short, when something did.
    const std::optional<Error>& Failure() const { return failure_; }

  private:
    std::unique_ptr<TAudioDecoder> decoder_;
    std::vector<float> first_;  // read at the start to learn that there is sound
    std::size_t first_at_ = 0;
    double read_seconds_ = 0;  // from the file's start, where the next Read begins
    bool ended_ = false;
    std::optional<Error> failure_;
};

// "<why>; the video is written without sound." in one language: the one sentence an export
// says when the music it was given cannot go into the video.
std::string WithoutSoundText(const Error& cause, Language language);

}  // namespace np
