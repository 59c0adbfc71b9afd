/*
 * Checks a request into a plan, then runs that plan from composed frames and music to a finished
 * video. The plan must fit the source it is run on, which is tested again before anything is
 * opened. The music is opened ahead of the encoder, because the encoder's sound settings come from
 * it. The pipeline then calls the picture makers to scale and convert frames, while the calling
 * thread takes the results in order and feeds pictures and sound to the encoder. How a run ends
 * decides the file's fate: finished, closed early with the frames it has, or discarded.
 */
#include "export/video_export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>

#include "export/export_kind.h"
#include "export/export_plan.h"
#include "export/frame_pipeline.h"
#include "export/frame_scaler.h"
#include "export/video_music.h"

namespace np {
namespace {

// A request's preset must equal one of these names exactly, letter case included.
constexpr std::array<const char*, 10> kPresets = {"ultrafast", "superfast", "veryfast", "faster",
                                                  "fast",      "medium",    "slow",     "slower",
                                                  "veryslow",  "placebo"};

std::string SizeText(QSize size) {
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

// Rounds an odd side up by one and leaves an even one alone: 1279 x 720 becomes 1280 x 720.
QSize Even(QSize size) {
    return {size.width() + size.width() % 2, size.height() + size.height() % 2};
}

}  // namespace

// Checks run in a fixed order and the first that fails throws, so later steps rely on earlier
// ones: the range is known to be good before the first index and the count are computed from it.
TVideoPlan PlanVideoExport(const TVideoRequest& request, QSize frame_size,
                           std::int32_t frame_count) {
    if (request.file_name.empty()) throw ExportWarning(Msg::VideoNoOutputFile);
    const std::optional<TExportKind> kind = ExportKindOfName(request.file_name);
    if (!kind || !IsVideoKind(*kind)) throw ExportWarning(Msg::VideoWrongName, {request.file_name});
    if (auto warning =
            CheckRequestRange(request.start, request.end, frame_count, request.one_frame_range))
        throw ExportWarning(*warning);
    if (frame_size.isEmpty()) throw ExportWarning(Msg::NothingToExport);
    if (request.frames_per_second < 1 || request.frames_per_second > kMaxVideoFramesPerSecond)
        throw ExportWarning(Msg::VideoFrameRate, {std::to_string(request.frames_per_second)});
    const bool lossy = *kind == TExportKind::Mp4 || *kind == TExportKind::WebM;
    // Also "WebM" for GIF and PNG, which does no harm: the name is used only in messages for the
    // lossy formats. The same holds for max_crf, since a crf given for any other format has
    // already been refused.
    const char* format = *kind == TExportKind::Mp4 ? "MP4" : "WebM";
    if (!lossy && (request.crf || request.preset))
        throw ExportWarning(Msg::VideoCrfPresetLossyOnly);
    const int max_crf = *kind == TExportKind::Mp4 ? 51 : 63;
    if (request.crf && (*request.crf < 0 || *request.crf > max_crf))
        throw ExportWarning(Msg::VideoCrfRange,
                            {std::to_string(max_crf), format, std::to_string(*request.crf)});
    if (request.preset &&
        std::find(kPresets.begin(), kPresets.end(), *request.preset) == kPresets.end())
        throw ExportWarning(Msg::VideoUnknownPreset, {*request.preset});

    TVideoPlan plan;
    plan.frame_size = frame_size;
    plan.band = request.band;
    plan.composed_size = request.band ? ExportBitmapSize(frame_size) : frame_size;
    // From 1-based numbers with both ends included to a 0-based start and a count: frames 11 to 20
    // give first 10 and count 10.
    plan.first = request.start - 1;
    plan.count = request.end - request.start + 1;

    QSize size = plan.composed_size;
    if (!request.size.empty()) {
        const std::optional<QSize> asked = ParseVideoSize(request.size);
        if (!asked) throw ExportWarning(Msg::VideoSizeWord, {request.size});
        if (asked->width() < 1 || asked->height() < 1)
            throw ExportWarning(Msg::VideoSizeTooSmall, {SizeText(*asked)});
        // An odd size that was asked for is refused, whereas an odd size taken from the frame is
        // rounded up below.
        if (lossy && (asked->width() % 2 || asked->height() % 2))
            throw ExportWarning(Msg::VideoSizeOdd, {format, SizeText(*asked)});
        size = *asked;
    } else if (lossy) {
        size = Even(size);  // one black column or row more
    }
    // Tested after the rounding, so the limit holds for the size really encoded: a frame 8191 wide
    // becomes 8192 and passes, one 8193 wide is refused in every format.
    if (size.width() > kMaxVideoSide || size.height() > kMaxVideoSide)
        throw ExportWarning(Msg::VideoSizeTooLarge, {SizeText(size)});

    TVideoSettings& s = plan.settings;
    s.file_name = request.file_name;
    s.kind = *kind;
    s.size = size;
    s.frames_per_second = request.frames_per_second;
    s.crf = request.crf.value_or(18);
    s.preset = request.preset.value_or("medium");
    s.frame_count = plan.count;
    // Music requested for a GIF or PNG export is dropped here without a warning.
    if (lossy) plan.audio_path = request.audio_path;
    return plan;
}

// Multiplies in 64 bits before dividing, and rounds down. At 44100 samples and 24 frames per
// second a frame lasts 1837.5 samples, so frames 0, 1 and 2 begin at 0, 1837 and 3675. Working
// from the index each time keeps the rounding from adding up over a long video.
std::int64_t SoundSampleOfFrame(std::int64_t index, int rate, int fps) {
    return index * rate / fps;
}

namespace {

// The planned music from the first frame's start, or nothing when there is none or it cannot
// be read (said through the callbacks).
std::unique_ptr<TVideoMusic> OpenMusic(const TVideoPlan& plan, const TVideoCallbacks& callbacks) {
    if (!plan.audio_path) return nullptr;
    const TAudioFormat format;
    // The start goes through the same rounding as the sound of each frame, so the music begins on
    // the sample where the first frame's share begins.
    const double from = double(SoundSampleOfFrame(plan.first, format.sample_rate,
                                                  plan.settings.frames_per_second)) /
                        format.sample_rate;
    try {
        auto music = std::make_unique<TVideoMusic>(*plan.audio_path, from, format);
        if (callbacks.sound) callbacks.sound(music->Describe());
        return music;
    } catch (const Error& cause) {
        if (callbacks.without_sound) callbacks.without_sound(cause);
        return nullptr;
    }
}

// The encoder with the music's sound track, or without one when only the sound cannot be
// encoded.
std::unique_ptr<TVideoEncoder> OpenEncoder(TVideoSettings settings,
                                           std::unique_ptr<TVideoMusic>& music,
                                           const TVideoCallbacks& callbacks) {
    // The settings are a copy, so the plan keeps its own. Only VideoSoundError leads to a second
    // try without sound; other errors reach the caller. Resetting the caller's music makes the
    // rest of the export skip its sound steps.
    if (music) {
        settings.sound_channels = music->Format().channels;
        settings.sound_rate = music->Format().sample_rate;
        try {
            return std::make_unique<TVideoEncoder>(settings);
        } catch (const VideoSoundError& cause) {
            if (callbacks.without_sound) callbacks.without_sound(cause);
            music.reset();
            settings.sound_channels = 0;
        }
    }
    return std::make_unique<TVideoEncoder>(settings);
}

// Turns composed frames into the encoder's pictures on the pipeline's workers: each worker
// borrows a scaler and a converter of its own from the free ones, as scaling and converting
// keep state.
class TPictureMakers {
  public:
    TPictureMakers(QSize composed, QSize output, const TVideoEncoder& encoder)
        : composed_(composed), output_(output), encoder_(encoder) {
        // One is made here to size the pictures; the workers make the others as they need them.
        free_.push_back(MakeOne());
        converts_ = free_.back()->converter != nullptr;
        // Without a converter a picture is plain RGB32, 4 bytes a pixel: 1280 x 720 takes 3686400
        // bytes.
        bytes_ = converts_ ? free_.back()->converter->ConvertedSize()
                           : std::size_t(output.width()) * std::size_t(output.height()) * 4;
    }
    std::size_t PictureBytes() const { return bytes_; }
    bool Converts() const { return converts_; }

    // The composed frame is the bitmap's top rows: the whole bitmap with its band.
    void Make(const QImage& bitmap, std::span<std::uint8_t> packed) {
        // Wraps the bitmap's pixels without copying them, keeping its row stride, so the bitmap
        // must outlive this image.
        const QImage composed(bitmap.constBits(), composed_.width(), composed_.height(),
                              bitmap.bytesPerLine(), QImage::Format_RGB32);
        std::unique_ptr<TMaker> maker = Borrow();
        try {
            const QImage& scaled = maker->scaler.Scale(composed);
            if (maker->converter) {
                maker->converter->Convert(scaled, packed);
            } else {
                // Copied row by row, since the scaled image may have a longer stride while packed
                // rows follow each other without gaps.
                const std::size_t row = std::size_t(output_.width()) * 4;
                for (int y = 0; y < output_.height(); ++y)
                    std::memcpy(packed.data() + std::size_t(y) * row, scaled.constScanLine(y), row);
            }
        } catch (...) {
            // The maker goes back to the free ones after a failure too, and the error carries on
            // to the caller.
            GiveBack(std::move(maker));
            throw;
        }
        GiveBack(std::move(maker));
    }

    // A picture made without a converter, as the encoder's Write takes it.
    QImage View(std::span<const std::uint8_t> packed) const {
        // The image only points at the packed bytes, which must stay valid and unchanged while it
        // is in use.
        return QImage(packed.data(), output_.width(), output_.height(), output_.width() * 4,
                      QImage::Format_RGB32);
    }

  private:
    struct TMaker {
        TMaker(QSize composed, QSize output) : scaler(composed, output) {}
        TFrameScaler scaler;
        // Null when the encoder takes its pictures unconverted.
        std::unique_ptr<TPictureConverter> converter;
    };
    std::unique_ptr<TMaker> MakeOne() const {
        auto maker = std::make_unique<TMaker>(composed_, output_);
        maker->converter = encoder_.MakeConverter();
        return maker;
    }
    // Takes a free maker under the lock, or builds one after releasing it, so that a slow
    // construction does not hold up other workers. A new one is built only when none is free, so
    // there are never more makers than the most calls of Make running at once, or the first one.
    std::unique_ptr<TMaker> Borrow() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<TMaker> maker = std::move(free_.back());
                free_.pop_back();
                return maker;
            }
        }
        return MakeOne();
    }
    void GiveBack(std::unique_ptr<TMaker> maker) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(maker));
    }

    QSize composed_, output_;
    // Used whenever a maker is built, so the encoder must outlive this object.
    const TVideoEncoder& encoder_;
    std::size_t bytes_ = 0;
    bool converts_ = false;
    // Guards free_ alone; the other members do not change after construction.
    std::mutex mutex_;
    std::vector<std::unique_ptr<TMaker>> free_;
};

}  // namespace

void RunVideoExport(const TVideoPlan& plan, TExportFrameSource& source, const QImage& icon_picture,
                    const TVideoCallbacks& callbacks) {
    // Compares the count with what remains after first instead of adding the two, which could
    // overflow.
    if (plan.first < 0 || plan.count < 1 || plan.count > source.FrameCount() - plan.first ||
        source.FrameSize() != plan.frame_size)
        throw RangeError();

    std::unique_ptr<TVideoMusic> music = OpenMusic(plan, callbacks);
    const std::unique_ptr<TVideoEncoder> owned_encoder =
        OpenEncoder(plan.settings, music, callbacks);
    TVideoEncoder& encoder = *owned_encoder;
    // The sound under each frame follows it, so the muxer holds little of either.
    std::vector<float> sound;
    auto write_sound = [&](std::int32_t i) {
        if (!music) return;
        const int rate = music->Format().sample_rate;
        const int fps = plan.settings.frames_per_second;
        const std::int64_t at = plan.first + std::int64_t(i);
        // The distance between two frame starts, not a fixed length: at 44100 and 24 the frames
        // get 1837 and 1838 samples in turn, and together exactly the video's length. In stereo,
        // 1838 samples make 3676 floats.
        const std::int64_t samples =
            SoundSampleOfFrame(at + 1, rate, fps) - SoundSampleOfFrame(at, rate, fps);
        sound.resize(std::size_t(samples) * std::size_t(music->Format().channels));
        music->Fill(sound);
        encoder.WriteSound(sound);
    };

    // Frames are drawn, composed, scaled and converted into the encoder's pixels on the
    // workers, so that the encoder never waits for them; this thread only encodes, in order.
    // A GIF takes the range twice: once for its palette, once to write.
    const int passes = encoder.NeedsPalette() ? 2 : 1;
    // The pipeline delivers in this order, so the loops below must take exactly one picture per
    // entry. Three GIF frames from index 5 give 5, 6, 7, 5, 6, 7.
    std::vector<std::int32_t> order;
    for (int pass = 0; pass < passes; ++pass)
        for (std::int32_t i = 0; i < plan.count; ++i) order.push_back(plan.first + i);
    TPictureMakers makers(plan.composed_size, plan.settings.size, encoder);
    // Declared after the makers and the encoder, so it is destroyed before the objects its
    // callback uses.
    TFramePipeline frames(
        std::move(order), plan.frame_size, source, icon_picture,
        [&makers](const QImage& bitmap, std::span<std::uint8_t> packed) {
            makers.Make(bitmap, packed);
        },
        makers.PictureBytes());
    const bool converted = makers.Converts();
    auto picture = [&]() {
        const std::span<const std::uint8_t> packed = frames.Next();
        return makers.View(packed);
    };
    const std::int64_t total = std::int64_t(plan.count) * passes;
    std::int64_t done = 0;
    std::int32_t shown = -1;
    auto progress = [&] {
        ++done;
        if (callbacks.frames) callbacks.frames(done, total);
        // The gauge is called only when the whole percentage changes. Starting from -1 lets a
        // first value of 0 through, as with 1 of 300. For a GIF the palette pass fills the first
        // half.
        const auto percent = std::int32_t(done * 100 / total);
        if (callbacks.gauge && percent != shown) callbacks.gauge(shown = percent);
    };
    auto cancelled = [&] { return callbacks.cancel_requested && callbacks.cancel_requested(); };

    try {
        if (passes == 2) {
            for (std::int32_t i = 0; i < plan.count; ++i) {
                if (i > 0 && cancelled()) {
                    encoder.Abandon();  // nothing written yet
                    throw ExportCancelled(0);
                }
                encoder.AddPaletteFrame(picture());
                progress();
            }
        }
        for (std::int32_t i = 0; i < plan.count; ++i) {
            // The first frame is written without asking, so a cancelled file holds at least one
            // frame. If Finish itself fails here, its error goes to the general handler below.
            if (i > 0 && cancelled()) {
                encoder.Finish();
                throw ExportCancelled(encoder.frames_written());
            }
            if (converted)
                encoder.WriteConverted(frames.Next());
            else
                encoder.Write(picture());
            write_sound(i);
            progress();
        }
        // Comes before Finish, so that an error raised here still finds the file open and able to
        // be discarded.
        source.FinishReading();
        encoder.Finish();
    } catch (const ExportCancelled&) {
        throw;
    } catch (...) {
        // Neither way of ending the encoder throws, so the original error is the one passed on.
        if (source.ReadFailed())
            encoder.Discard();  // as a whole read would have refused the show
        else
            encoder.Abandon();
        throw;
    }
    // Reached only by a completed export; a cancelled or failed one reports neither the shortened
    // music nor the finished file.
    if (music && music->Failure() && callbacks.music_cut_short)
        callbacks.music_cut_short(*music->Failure());
    if (callbacks.file_done) callbacks.file_done(plan.settings.file_name);
}

}  // namespace np
