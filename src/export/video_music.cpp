/*
 * Supplies the sound for a video export from a music file, buffer by buffer. Opening reads a first
 * block to learn that there is sound, then keeps it for Fill or, for a later start, discards it
 * and seeks. Fill gives out the kept block, reads on from the decoder, and after the end or a
 * failure gives only zeros.
 */
#include "export/video_music.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "audio/media_module.h"

namespace np {
namespace {

// Enough to learn whether a file holds any sound, small enough to keep.
constexpr std::size_t kFirstSampleFrames = 4096;

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// FFmpeg's own lines about a damaged or strange music file, which our one sentence replaces.
class QuietFfmpeg {
  public:
    QuietFfmpeg() : level_(MediaModule().swap_ffmpeg_log_level(kFfmpegLogFatal)) {}
    ~QuietFfmpeg() { MediaModule().swap_ffmpeg_log_level(level_); }
    QuietFfmpeg(const QuietFfmpeg&) = delete;
    QuietFfmpeg& operator=(const QuietFfmpeg&) = delete;

  private:
    // The level found on entry, put back on leaving the scope, also when opening throws.
    int level_;
};

std::unique_ptr<TAudioDecoder> OpenQuietly(const std::string& path, TAudioFormat format) {
    const QuietFfmpeg quiet;
    return TAudioDecoder::Open(path, format);
}

}  // namespace

TVideoMusic::TVideoMusic(const std::string& path, double from_seconds, TAudioFormat format)
    : decoder_(OpenQuietly(path, format)) {
    const QuietFfmpeg quiet;
    const auto channels = std::size_t(decoder_->Format().channels);
    // A file whose sound is empty opens like any other; only a read tells.
    first_.resize(kFirstSampleFrames * channels);
    const std::size_t got = decoder_->Read(first_);
    if (got == 0) throw Error(Msg::MusicHasNoSound, {FileNameOf(path)});
    first_.resize(got * channels);
    read_seconds_ = double(got) / decoder_->Format().sample_rate;
    // From the file's start, the block already read is the music's beginning and must reach Fill;
    // in stereo, 4096 frames are 8192 floats.
    if (from_seconds > 0) {
        first_.clear();
        read_seconds_ = from_seconds;
        // A range that begins after the music has none of it.
        const double duration = decoder_->DurationSeconds();
        // A negative duration means unknown: the seek is tried, and an empty read in Fill finds
        // the end.
        if (duration >= 0 && from_seconds >= duration)
            ended_ = true;
        else
            decoder_->Seek(from_seconds);
    }
}

TVideoMusic::~TVideoMusic() = default;

const TAudioFormat& TVideoMusic::Format() const {
    return decoder_->Format();
}

std::string TVideoMusic::Describe() const {
    return decoder_->Describe();
}

// The buffer must hold whole frames: a rest smaller than one frame reads as 0, which counts as the
// end.
void TVideoMusic::Fill(std::span<float> out) {
    const auto channels = std::size_t(decoder_->Format().channels);
    std::size_t done = 0;
    if (first_at_ < first_.size()) {
        const std::size_t n = std::min(out.size(), first_.size() - first_at_);
        std::copy_n(first_.begin() + std::ptrdiff_t(first_at_), n, out.begin());
        first_at_ += n;
        done = n;
        // The swap frees the memory, which clear() would keep, and the size of 0 closes this
        // branch for later calls.
        if (first_at_ == first_.size()) std::vector<float>().swap(first_);
    }
    const QuietFfmpeg quiet;
    while (!ended_ && done < out.size()) {
        std::size_t got = 0;
        try {
            got = decoder_->Read(out.subspan(done));
        } catch (const Error& e) {
            // got stays 0, so the check below ends the music here.
            failure_ =
                Error(Msg::MusicCutShort, {FileNameOf(decoder_->Path()), SecondsText(read_seconds_),
                                           e.Text(Language::English)});
        }
        if (got == 0) {
            ended_ = true;
            break;
        }
        done += got * channels;
        read_seconds_ += double(got) / decoder_->Format().sample_rate;
    }
    std::fill(out.begin() + std::ptrdiff_t(done), out.end(), 0.0f);
}

std::string WithoutSoundText(const Error& cause, Language language) {
    std::string why = cause.Text(language);
    // The reason goes inside a longer sentence, so its own full stop is cut.
    for (const std::string_view stop : {".", "。"})
        if (why.ends_with(stop)) why.resize(why.size() - stop.size());
    return Format(Msg::VideoWithoutSound, language, {why});
}

}  // namespace np
