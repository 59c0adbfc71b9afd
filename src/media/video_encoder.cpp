/*
 * Encodes a run of pictures, with optional sound, into an MP4, WebM or GIF file or a set of
 * numbered PNG files, using FFmpeg. Pictures arrive as QImage or as already converted bytes, are
 * brought into the encoder's pixel format, and the resulting packets go through a muxer into
 * TFileOutput or, for PNG, straight into files of their own. A GIF takes two passes:
 * AddPaletteFrame sees the pictures first, then the first Write fixes the palette and maps
 * pictures onto it. Finish drains the encoders and names the file, Abandon closes early and keeps
 * what it can, and Discard drops the output. Picture and sound share one packet and one muxer, so
 * calls on an encoder must not overlap.
 */
#include "media/media_parts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_io.h"
#include "core/replacing_file.h"

namespace np {
namespace {

std::string AvErrorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// The error for a file that could not be written (a read-only folder is its own error).
VideoExportError WriteFailure(const std::string& path, int err) {
    // FFmpeg passes system errors as negated errno values, so the cases compare against
    // AVERROR(...) and callers must convert a plain errno first.
    switch (err) {
        case AVERROR(ENOSPC):
        case AVERROR(EDQUOT):
            return VideoExportError(Msg::VideoDiskFull, {path});
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return VideoExportError(Msg::VideoWritePermission, {path});
        case AVERROR(ENOENT):
            return VideoExportError(Msg::VideoWriteNoFolder, {path});
        case AVERROR(EISDIR):
            return VideoExportError(Msg::VideoWriteIsFolder, {path});
        default:
            return VideoExportError(Msg::VideoWriteFailed, {path, AvErrorText(err)});
    }
}

// EROFS is taken out first because it is reported as another exception type, which names the
// folder; the rest goes through WriteFailure.
[[noreturn]] void ThrowWriteFailure(const std::string& path, int err) {
    if (err == AVERROR(EROFS)) throw ReadOnlyFolderError(path, AbsoluteFolderOf(path));
    throw WriteFailure(path, err);
}

// Used in error texts only. Open refuses Avi and Fseq before it builds a message, so the fallback
// at the end just completes the function.
const char* KindName(TExportKind kind) {
    switch (kind) {
        case TExportKind::Mp4:
            return "MP4";
        case TExportKind::WebM:
            return "WebM";
        case TExportKind::Gif:
            return "GIF";
        case TExportKind::PngSequence:
            return "PNG";
        case TExportKind::Avi:
        case TExportKind::Fseq:
            break;
    }
    return "AVI";
}

// The output file, written unnamed through our own descriptor so that a full disk is seen as
// such, and given its name once closed. A reserve of disk space is held beside it while it is
// written and given back when the disk fills, so the file can still be closed into one that
// plays.
class TFileOutput {
  public:
    TFileOutput(const std::string& path, std::int64_t reserve_bytes) : path_(path) {
        try {
            // Creates the file that fd_ writes to; its final name is taken only in Commit.
            file_ = std::make_unique<TReplacingFile>(path);
        } catch (const ReadOnlyFolderError&) {
            throw;
        } catch (const FileError& e) {
            // A FileError without a code becomes EIO, since AVERROR(0) would be 0 and read as
            // success.
            throw WriteFailure(path, AVERROR(e.code() ? e.code() : EIO));
        }
        fd_ = file_->fd();
        // O_TMPFILE makes a file without a name that vanishes when its descriptor closes. It lies
        // in the output's own folder, so the space it gives back is on the file system that has
        // run full.
        reserve_fd_ = ::open(file_->folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // The blocks are really allocated, not just a length set. If that fails, or the file
        // system has no O_TMPFILE, the export goes on without a reserve and the first full disk is
        // a plain write error.
        if (reserve_fd_ >= 0 && ::posix_fallocate(reserve_fd_, 0, reserve_bytes) != 0) {
            ::close(reserve_fd_);
            reserve_fd_ = -1;
        }
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        // FFmpeg keeps this pointer as the callbacks' opaque value, so the object must stay at one
        // address while pb_ lives; the encoder holds it by unique_ptr. There is no read callback:
        // the context only writes and seeks.
        pb_ = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Write, &Seek)
                     : nullptr;
        if (!pb_) {
            // Without a context nobody has taken over the buffer, so it is freed here; av_free
            // accepts null.
            av_free(buffer);
            throw OutOfMemoryError();
        }
    }
    ~TFileOutput() { Remove(); }

    // Where the muxer may open the file again by name (to move the MP4 index to the front).
    const std::string& write_path() const { return file_->write_path(); }
    // Null after Commit or Remove, which free the context; a muxer must not write through an
    // earlier copy of the pointer then.
    AVIOContext* pb() const { return pb_; }
    // Set once the reserve has been given up. The write that ran into the full disk may still have
    // succeeded, so this is separate from last_error.
    bool disk_full() const { return disk_full_; }
    int last_error() const { return last_error_; }

    // Flushes, closes and renames the file into place; the error of a failed write, or 0.
    int Commit() {
        // Flushing comes before the check of last_error_, because the last buffered bytes may be
        // the ones that fail to be written. A disk that filled but was covered by the reserve is
        // no error here.
        FreeContext();
        ReleaseReserve();
        if (last_error_) {
            Remove();
            return last_error_;
        }
        try {
            file_->Commit();
        } catch (const FileError& e) {
            // Again EIO stands in for a missing code, so that a failed rename cannot return 0.
            last_error_ = AVERROR(e.code() ? e.code() : EIO);
        }
        return last_error_;
    }
    // The target stays as it was.
    void Remove() noexcept {
        FreeContext();
        ReleaseReserve();
        if (file_) file_->Discard();
    }

  private:
    void FreeContext() noexcept {
        if (!pb_) return;
        avio_flush(pb_);
        // The buffer is freed through pb_ and not through the pointer the constructor allocated,
        // since FFmpeg may have replaced it. avio_context_free does not free it.
        av_freep(&pb_->buffer);
        avio_context_free(&pb_);
    }
    void ReleaseReserve() noexcept {
        if (reserve_fd_ >= 0) ::close(reserve_fd_);
        reserve_fd_ = -1;
    }
    // The context's write callback: loops until all bytes are out, because write may take only
    // part of them. It returns the full size or a negative error, which it also keeps in
    // last_error_ for IoError and Commit.
    static int Write(void* opaque, std::uint8_t* data, int size) {
        auto* self = static_cast<TFileOutput*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->fd_, data + done, std::size_t(size - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing and reports no error is treated as a full disk; retrying
            // it could loop forever.
            const int err = n < 0 ? errno : ENOSPC;
            // The first time the disk is full, the reserve is released and the same bytes are
            // tried again. ReleaseReserve sets reserve_fd_ to -1, so a second full disk falls
            // through to the error below.
            if ((err == ENOSPC || err == EDQUOT) && self->reserve_fd_ >= 0) {
                self->ReleaseReserve();
                self->disk_full_ = true;
                continue;
            }
            self->last_error_ = AVERROR(err);
            return self->last_error_;
        }
        return size;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<TFileOutput*>(opaque);
        // With AVSEEK_SIZE the caller asks for the file's size and the position must not move.
        // AVSEEK_FORCE, removed below, is FFmpeg's own flag and unknown to lseek.
        if (whence & AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(self->fd_, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    std::string path_;
    std::unique_ptr<TReplacingFile> file_;
    // Borrowed from file_, so it is not closed here.
    int fd_ = -1;
    int reserve_fd_ = -1;
    AVIOContext* pb_ = nullptr;
    bool disk_full_ = false;
    int last_error_ = 0;
};

// Freeing a graph also frees the filter contexts made in it, so plain pointers to its sources and
// sinks end with it.
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
// Drops this reference only: pixels an encoder or filter still refers to stay alive until it lets
// go.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Allocates a frame with its own buffer. The alignment 0 lets FFmpeg choose, so linesize can be
// larger than the row's pixels need and code filling the frame has to go by linesize.
FramePtr NewFrame(AVPixelFormat format, QSize size) {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw OutOfMemoryError();
    frame->format = format;
    frame->width = size.width();
    frame->height = size.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw OutOfMemoryError();
    return frame;
}

// BGRA to the encoder's pixels at the same size; yuv420p as BT.709 in the video range.
SwsContext* MakeConversion(QSize size, AVPixelFormat pixels) {
    // The caller owns the context and must free it with sws_freeContext.
    SwsContext* convert =
        sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                       pixels, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!convert) throw OutOfMemoryError();
    // The 1 marks the source as full range and the 0 the result as video range, so white 255
    // becomes luma 235 and black 0 becomes 16. This must agree with the colour tags Open sets on
    // codec_, or players show wrong colours. RGB24 needs no matrix.
    if (pixels == AV_PIX_FMT_YUV420P)
        sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_ITU709), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    return convert;
}

// Expects a 32-bit picture of the size the context was made for; the callers check both.
// Format_RGB32 lies in memory as B, G, R and an unused byte on little-endian machines, which is
// why it is read as BGRA.
void Convert(SwsContext* convert, const QImage& picture, AVFrame& frame) {
    const std::uint8_t* src[] = {picture.constBits()};
    const int stride[] = {int(picture.bytesPerLine())};
    sws_scale(convert, src, stride, 0, picture.height(), frame.data, frame.linesize);
}

// The picture's pixels in the encoder's format: what TVideoEncoder::Impl converts Write's
// pictures into.
AVPixelFormat EncoderPixels(TExportKind kind) {
    // PAL8 marks the GIF path: its pictures go through the filter graphs, with neither a
    // conversion context nor picture_.
    switch (kind) {
        case TExportKind::Gif:
            return AV_PIX_FMT_PAL8;
        case TExportKind::PngSequence:
            return AV_PIX_FMT_RGB24;
        default:
            return AV_PIX_FMT_YUV420P;
    }
}

// Size of a picture with no padding between rows (alignment 1), the layout in which
// TFfmpegPictureConverter hands pictures to WriteConverted. For 1920x1080, YUV420P takes 1920 *
// 1080 * 3 / 2 = 3110400 bytes and RGB24 takes 6220800.
std::size_t ConvertedBytes(AVPixelFormat pixels, QSize size) {
    const int n = av_image_get_buffer_size(pixels, size.width(), size.height(), 1);
    if (n < 0) throw OutOfMemoryError();
    return std::size_t(n);
}

// A Format_RGB32 picture as a BGRA frame of its own.
FramePtr BgraFrame(const QImage& picture) {
    FramePtr frame = NewFrame(AV_PIX_FMT_BGRA, picture.size());
    // Copied row by row because the frame's rows may be padded differently from the picture's.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], picture.constScanLine(y),
                    std::size_t(picture.width()) * 4);
    return frame;
}

}  // namespace

// Owns its FFmpeg objects through plain pointers that Free releases. closed_ tells that the
// output's fate is settled and kept_ what it was, so Abandon or Discard after Finish, even a
// failed one, does not close the file again.
class TFfmpegVideoEncoder final : public TVideoEncoderEngine {
  public:
    // The log level is set once per process, so opening a second encoder does not undo a level set
    // in the meantime through SwapFfmpegLogLevel.
    explicit TFfmpegVideoEncoder(const TVideoSettings& s) : s_(s) {
        // The encoders' statistics are noise for our users; their errors still show.
        static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
        (void)quiet;
        // A constructor that throws gets no destructor call, so what Open had made by then is
        // freed here.
        try {
            Open();
        } catch (...) {
            Free();
            throw;
        }
    }
    ~TFfmpegVideoEncoder() { Free(); }
    // Works on a half-opened encoder too, since the FFmpeg calls used accept null. output_ is left
    // to its own destructor, which discards a file that was not committed.
    void Free() {
        remap_graph_.reset();
        palette_graph_.reset();
        avcodec_free_context(&codec_);
        avcodec_free_context(&sound_);
        sound_frame_.reset();
        if (format_) {
            // The context belongs to output_, which may already have freed it in Commit or Remove,
            // so format_ forgets it first.
            format_->pb = nullptr;
            avformat_free_context(format_);
            format_ = nullptr;
        }
        convert_ = (sws_freeContext(convert_), nullptr);
        av_packet_free(&packet_);
    }

    bool NeedsPalette() const { return s_.kind == TExportKind::Gif; }
    const TVideoSettings& settings() const { return s_; }
    std::unique_ptr<TPictureConverter> MakeConverter() const;

    // First pass of a GIF: the picture only adds to the colour statistics. Pictures for the
    // palette must come before the first Write, which ends this graph's input.
    void AddPaletteFrame(const QImage& picture) {
        if (!palette_graph_) palette_graph_ = MakePaletteGraph();
        FramePtr frame = BgraFrame(picture);
        // Counted apart from next_pts_, so that the second pass starts again at time 0.
        frame->pts = palette_frames_++;
        // Pushed through at once: palettegen keeps only its colour counts, whereas a frame
        // merely queued at the source waits there, in full, until the palette is asked for.
        if (av_buffersrc_add_frame_flags(palette_src_, frame.get(), AV_BUFFERSRC_FLAG_PUSH) < 0)
            throw VideoExportError(Msg::GifPaletteNotMade);
    }

    void Write(const QImage& picture) {
        // The frames, filters and conversion context were all set up for this one size and 32-bit
        // layout, and would read or write out of bounds with another.
        if (picture.size() != s_.size || picture.format() != QImage::Format_RGB32)
            throw RangeError();
        if (s_.kind == TExportKind::Gif) {
            // Building the remap graph closes the palette, so it waits for the first picture of
            // the second pass.
            if (!remap_graph_) MakeRemapGraph();
            FramePtr frame = BgraFrame(picture);
            frame->pts = next_pts_++;
            if (av_buffersrc_add_frame(remap_src_, frame.get()) < 0)
                throw VideoExportError(Msg::GifFramesNotMapped);
            EncodeRemapped();
        } else {
            // The encoder may still hold a reference to the last picture's pixels. This gives
            // picture_ a new buffer in that case, instead of overwriting a picture not yet
            // encoded.
            if (av_frame_make_writable(picture_.get()) < 0) throw OutOfMemoryError();
            Convert(convert_, picture, *picture_);
            EncodePicture();
        }
        // Checked after the picture is encoded: the reserve let the write succeed, but the export
        // has to stop while there is room to close the file. The caller can then use Abandon to
        // keep what was written. PNG export has no output_.
        if (output_ && output_->disk_full()) ThrowWriteFailure(s_.file_name, AVERROR(ENOSPC));
    }

    // Takes a picture that a converter from MakeConverter has already converted, so that work can
    // be done outside the encoder. It shares next_pts_ with Write, so the order of calls is the
    // order of pictures.
    void WriteConverted(std::span<const std::uint8_t> converted) {
        const auto pixels = AVPixelFormat(picture_ ? picture_->format : AV_PIX_FMT_NONE);
        // GIF has no picture_ and is refused before ConvertedBytes would be asked about a format
        // of NONE.
        if (!picture_ || converted.size() != ConvertedBytes(pixels, s_.size)) throw RangeError();
        if (av_frame_make_writable(picture_.get()) < 0) throw OutOfMemoryError();
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        // Only points planes into the packed bytes; the copy that follows moves them into the
        // frame's padded rows.
        av_image_fill_arrays(planes, strides, converted.data(), pixels, s_.size.width(),
                             s_.size.height(), 1);
        av_image_copy(picture_->data, picture_->linesize, const_cast<const std::uint8_t**>(planes),
                      strides, pixels, s_.size.width(), s_.size.height());
        EncodePicture();
        if (output_ && output_->disk_full()) ThrowWriteFailure(s_.file_name, AVERROR(ENOSPC));
    }

    // Takes interleaved samples in pieces of any length and gathers them into frames of the size
    // the encoder wants. A remainder waits in sound_frame_ for the next call or for Finish.
    void WriteSound(std::span<const float> samples) {
        // Testing sound_ first also keeps the remainder from dividing by zero when there are no
        // channels.
        if (!sound_ || samples.size() % std::size_t(s_.sound_channels)) throw RangeError();
        const int channels = s_.sound_channels;
        const int frame_samples = sound_frame_->nb_samples;
        const bool planar = av_sample_fmt_is_planar(sound_->sample_fmt);
        std::size_t at = 0;
        while (at < samples.size()) {
            // Needed only for an empty frame, when the encoder may still refer to the buffer just
            // sent. A part-filled frame has not been handed out since.
            if (sound_fill_ == 0 && av_frame_make_writable(sound_frame_.get()) < 0)
                throw OutOfMemoryError();
            // Counted in samples per channel. With stereo, frames of 1024, 600 waiting and 2000
            // floats given, the first turn takes min(1000, 424) = 424 and sends the frame; the
            // second takes the remaining 576, which stay waiting.
            const int n = int(std::min<std::size_t>((samples.size() - at) / std::size_t(channels),
                                                    std::size_t(frame_samples - sound_fill_)));
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) {
                    // Planar formats keep one array per channel, interleaved ones a single array
                    // with the channels side by side.
                    const float v = samples[at + std::size_t(i * channels + c)];
                    if (planar)
                        reinterpret_cast<float*>(sound_frame_->data[c])[sound_fill_ + i] = v;
                    else
                        reinterpret_cast<float*>(
                            sound_frame_->data[0])[(sound_fill_ + i) * channels + c] = v;
                }
            at += std::size_t(n * channels);
            sound_fill_ += n;
            if (sound_fill_ == frame_samples) EncodeSoundFrame();
        }
        if (output_ && output_->disk_full()) ThrowWriteFailure(s_.file_name, AVERROR(ENOSPC));
    }

    // The order matters: the filter graph is emptied into the picture encoder, then both encoders
    // are drained, and only then is the trailer written, as no packet may follow it.
    void Finish() {
        // Without a Write there is no remap graph to empty. The null frame marks the end of its
        // input.
        if (s_.kind == TExportKind::Gif && remap_graph_) {
            if (av_buffersrc_add_frame(remap_src_, nullptr) < 0)
                throw VideoExportError(Msg::GifFramesNotMapped);
            EncodeRemapped();
        }
        // A null frame starts draining, which brings out the pictures the encoder was holding
        // back.
        Encode(nullptr);
        if (sound_) {
            // The last frame is as short as the track: both encoders take a short last frame.
            if (sound_fill_ > 0) {
                sound_frame_->nb_samples = sound_fill_;
                EncodeSoundFrame();
            }
            EncodeSound(nullptr);
        }
        WriteTrailer();
    }

    // Ends the export early and returns whether something usable remains. The encoders are not
    // drained, so pictures still inside them are lost.
    bool Abandon() noexcept {
        if (closed_) return kept_;
        closed_ = true;
        if (s_.kind == TExportKind::PngSequence) {
            // Every finished picture stays; one cut short was never named.
            kept_ = packets_ > 0;
            return kept_;
        }
        // A trailer may only follow a written header, and without a packet there is nothing to
        // play. The && order keeps av_write_trailer from running in either case.
        const bool closed = header_written_ && packets_ > 0 && av_write_trailer(format_) >= 0;
        if (closed)
            kept_ = output_->Commit() == 0;
        else
            output_->Remove();
        return kept_;
    }

    // For a PNG sequence the pictures already written stay in their folder; only a single output
    // file is removed.
    void Discard() noexcept {
        if (closed_) return;
        closed_ = true;
        kept_ = false;
        if (s_.kind != TExportKind::PngSequence && output_) output_->Remove();
    }

    // Counts packets that came out of the encoder, so it can lag behind the pictures given to
    // Write until Finish drains it.
    std::int64_t frames_written() const { return packets_; }
    // Samples per channel, including those still waiting in sound_frame_.
    std::int64_t sound_samples_written() const { return sound_pts_ + sound_fill_; }

  private:
    // Sets everything up in the order FFmpeg needs: encoders opened, then streams added from their
    // parameters, then the output attached and the header written.
    void Open() {
        const char* muxer = nullptr;
        const char* encoder = nullptr;
        // PNG leaves muxer null, hence format_ and output_ stay null; later code tests for that.
        // Avi and Fseq are not written by this class.
        switch (s_.kind) {
            case TExportKind::Mp4:
                muxer = "mp4", encoder = "libx264";
                break;
            case TExportKind::WebM:
                muxer = "webm", encoder = "libvpx-vp9";
                break;
            case TExportKind::Gif:
                muxer = "gif", encoder = "gif";
                break;
            case TExportKind::PngSequence:
                encoder = "png";
                break;
            case TExportKind::Avi:
            case TExportKind::Fseq:
                throw RangeError();
        }
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
        if (!codec) throw VideoExportError(Msg::FfmpegNoEncoder, {encoder, KindName(s_.kind)});
        // PNG pictures are files of their own, written here rather than by a muxer.
        if (muxer &&
            (avformat_alloc_output_context2(&format_, nullptr, muxer, s_.file_name.c_str()) < 0 ||
             !format_))
            throw VideoExportError(Msg::FfmpegCannotWriteKind, {KindName(s_.kind)});
        codec_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        if (!codec_ || !packet_) throw OutOfMemoryError();

        codec_->width = s_.size.width();
        codec_->height = s_.size.height();
        // One tick is one picture, so a pts is simply the picture's number: at 30 pictures a
        // second, pts 45 is at 1.5 seconds.
        codec_->time_base = AVRational{1, s_.frames_per_second};
        codec_->framerate = AVRational{s_.frames_per_second, 1};
        codec_->sample_aspect_ratio = AVRational{1, 1};
        const AVPixelFormat pixels = EncoderPixels(s_.kind);
        if (s_.kind == TExportKind::Mp4) {
            av_opt_set(codec_->priv_data, "preset", s_.preset.c_str(), 0);
            av_opt_set_int(codec_->priv_data, "crf", s_.crf, 0);
        } else if (s_.kind == TExportKind::WebM) {
            SetVp9Options();
        }
        codec_->pix_fmt = pixels;
        if (pixels == AV_PIX_FMT_YUV420P) {
            // Tell players which matrix and range the colours were converted with.
            codec_->colorspace = AVCOL_SPC_BT709;
            codec_->color_range = AVCOL_RANGE_MPEG;
            codec_->color_primaries = AVCOL_PRI_BT709;
            codec_->color_trc = AVCOL_TRC_BT709;
        }
        // Such containers keep the codec's headers once in the file header and not in the stream.
        // The flag only works if set before avcodec_open2.
        if (format_ && format_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The message speaks of size and rate, but any refusal to open ends here; the appended
        // FFmpeg text carries the actual cause.
        if (const int err = avcodec_open2(codec_, codec, nullptr); err < 0)
            throw VideoExportError(
                Msg::EncoderRefusedSize,
                {encoder, std::to_string(s_.size.width()), std::to_string(s_.size.height()),
                 std::to_string(s_.frames_per_second), AvErrorText(err)});

        if (s_.sound_channels != 0 && s_.kind != TExportKind::Mp4 && s_.kind != TExportKind::WebM)
            throw RangeError();
        if (format_) {
            stream_ = avformat_new_stream(format_, nullptr);
            // Done after opening the encoder, which is what fills in the codec headers copied
            // here.
            if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0)
                throw OutOfMemoryError();
            stream_->time_base = codec_->time_base;
            stream_->avg_frame_rate = codec_->framerate;
            stream_->r_frame_rate = codec_->framerate;
        }
        // Has to come before the header, which lists the streams, and before the reserve is worked
        // out from the sound frame's length.
        if (s_.sound_channels != 0) OpenSound();

        if (pixels != AV_PIX_FMT_PAL8) {
            convert_ = MakeConversion(s_.size, pixels);
            picture_ = NewFrame(pixels, s_.size);
            picture_->colorspace = codec_->colorspace;
            picture_->color_range = codec_->color_range;
        }

        // Each picture is a file of its own, so there is no header to write and no reserve to
        // hold.
        if (s_.kind == TExportKind::PngSequence) {
            MakeFramesFolder();
            header_written_ = true;
            return;
        }
        // Room for the index and the closing of the file, whatever the disk has left.
        const std::int64_t frames = std::max<std::int64_t>(s_.frame_count, 0);
        const std::int64_t sound_packets =
            sound_ ? frames * s_.sound_rate / s_.frames_per_second / sound_frame_->nb_samples + 1
                   : 0;
        output_ =
            std::make_unique<TFileOutput>(s_.file_name, (2 << 20) + 64 * (frames + sound_packets));
        format_->pb = output_->pb();
        // The MP4 muxer reads the file back by this name to move its index to the front.
        av_freep(&format_->url);
        format_->url = av_strdup(output_->write_path().c_str());
        if (!format_->url) throw OutOfMemoryError();
        AVDictionary* options = nullptr;
        if (s_.kind == TExportKind::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
        // A cluster is held in memory until it is complete: keep it small enough for the
        // reserve to take it when the disk fills.
        if (s_.kind == TExportKind::WebM) av_dict_set(&options, "cluster_size_limit", "262144", 0);
        // The muxer takes the options it knows out of the dictionary; what is left is freed
        // whether or not the header succeeded.
        const int err = avformat_write_header(format_, &options);
        av_dict_free(&options);
        if (err < 0) {
            output_->Remove();
            closed_ = true;
            ThrowWriteFailure(s_.file_name, IoError(err));
        }
        header_written_ = true;
    }

    // The folder of the pictures, made when missing; a read-only disk is said at once, naming
    // the folder that could not be written.
    void MakeFramesFolder() const {
        // Made absolute first, since a bare file name has no parent folder.
        const std::filesystem::path folder =
            std::filesystem::absolute(s_.file_name).lexically_normal().parent_path();
        std::error_code err;
        std::filesystem::create_directories(folder, err);
        if (err.value() != EROFS) return;  // anything else shows when the first picture is written
        std::filesystem::path existing = folder;
        std::error_code ignored;
        // Climbs to the nearest folder that exists: if only /a exists, /a/b/c leads to /a/b and
        // then /a. The root is its own parent, which ends the loop.
        while (existing.has_parent_path() && existing != existing.parent_path() &&
               !std::filesystem::exists(existing, ignored))
            existing = existing.parent_path();
        throw ReadOnlyFolderError(FrameFileName(1), existing.string());
    }

    // AAC by FFmpeg's own encoder in MP4, Opus in WebM; float samples, planar or interleaved as
    // the encoder wants them.
    void OpenSound() {
        const char* name = s_.kind == TExportKind::Mp4 ? "aac" : "libopus";
        if (s_.sound_channels < 1 || s_.sound_channels > 2 || s_.sound_rate < 1) throw RangeError();
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) throw VideoSoundError(Msg::FfmpegNoEncoder, {name, KindName(s_.kind)});
        sound_ = avcodec_alloc_context3(codec);
        if (!sound_) throw OutOfMemoryError();
        AVSampleFormat format = AV_SAMPLE_FMT_NONE;
        // Takes the first float format the encoder lists, planar or interleaved, because
        // WriteSound stores floats without converting them.
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
                format = *f;
                break;
            }
        if (format == AV_SAMPLE_FMT_NONE) throw VideoSoundError(Msg::SoundEncoderNoFloat, {name});
        sound_->sample_fmt = format;
        sound_->sample_rate = s_.sound_rate;
        av_channel_layout_default(&sound_->ch_layout, s_.sound_channels);
        // Bits per second for each channel: stereo gets 192000 in MP4 and 128000 in WebM.
        sound_->bit_rate = (s_.kind == TExportKind::Mp4 ? 96000 : 64000) * s_.sound_channels;
        sound_->time_base = AVRational{1, s_.sound_rate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int err = avcodec_open2(sound_, codec, nullptr); err < 0)
            throw VideoSoundError(Msg::SoundEncoderRefused,
                                  {name, std::to_string(s_.sound_rate),
                                   std::to_string(s_.sound_channels), AvErrorText(err)});
        sound_stream_ = avformat_new_stream(format_, nullptr);
        if (!sound_stream_ || avcodec_parameters_from_context(sound_stream_->codecpar, sound_) < 0)
            throw OutOfMemoryError();
        sound_stream_->time_base = sound_->time_base;
        sound_frame_.reset(av_frame_alloc());
        if (!sound_frame_) throw OutOfMemoryError();
        sound_frame_->format = format;
        sound_frame_->sample_rate = s_.sound_rate;
        // A frame_size of 0 means the encoder takes any length, so 1024 is used. Otherwise frames
        // other than the last must have exactly frame_size samples.
        sound_frame_->nb_samples = sound_->frame_size > 0 ? sound_->frame_size : 1024;
        if (av_channel_layout_copy(&sound_frame_->ch_layout, &sound_->ch_layout) < 0 ||
            av_frame_get_buffer(sound_frame_.get(), 0) < 0)
            throw OutOfMemoryError();
    }

    // The pts is the position of the frame's first sample, so with full frames of 1024 the third
    // gets 2048. Moving sound_fill_ into sound_pts_ leaves sound_samples_written unchanged.
    void EncodeSoundFrame() {
        sound_frame_->pts = sound_pts_;
        sound_pts_ += sound_fill_;
        sound_fill_ = 0;
        EncodeSound(sound_frame_.get());
    }

    // Sends a frame, or null to drain, then writes what packets are ready. An encoder may give
    // none at first and several later, so the loop runs until it wants more input or has ended.
    void EncodeSound(AVFrame* frame) {
        int err = avcodec_send_frame(sound_, frame);
        if (err < 0) throw VideoExportError(Msg::EncoderStopped, {AvErrorText(err)});
        for (;;) {
            err = avcodec_receive_packet(sound_, packet_);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw VideoExportError(Msg::EncoderStopped, {AvErrorText(err)});
            av_packet_rescale_ts(packet_, sound_->time_base, sound_stream_->time_base);
            packet_->stream_index = sound_stream_->index;
            WritePacket();
        }
    }

    // The muxer interleaves the streams by time; a lone picture stream is written as it comes.
    void WritePacket() {
        // av_interleaved_write_frame takes the packet's reference over, while av_write_frame
        // leaves it to the caller. The unref below suits both, as it does nothing to an emptied
        // packet.
        const int err = sound_ ? av_interleaved_write_frame(format_, packet_)
                               : av_write_frame(format_, packet_);
        av_packet_unref(packet_);
        if (err < 0) ThrowWriteFailure(s_.file_name, IoError(err));
    }

    void SetVp9Options() {
        // x264's preset names pick libvpx's speed: ultrafast is cpu-used 8, veryslow 0.
        static const char* const kPresets[] = {"placebo",   "veryslow", "slower", "slow",
                                               "medium",    "fast",     "faster", "veryfast",
                                               "superfast", "ultrafast"};
        // Used for a preset name not in the list. Otherwise it is the index less one, kept within
        // 0 to 8: "placebo" and "veryslow" give 0, "medium" 3, "faster" 5.
        int speed = 4;
        for (int i = 0; i < 10; ++i)
            if (s_.preset == kPresets[i]) speed = std::clamp(i - 1, 0, 8);
        // With libvpx, crf means constant quality only when the bit rate is 0; otherwise the rate
        // would cap it.
        codec_->bit_rate = 0;
        codec_->thread_count = std::min(av_cpu_count(), 16);
        av_opt_set_int(codec_->priv_data, "crf", s_.crf, 0);
        av_opt_set_int(codec_->priv_data, "cpu-used", speed, 0);
        av_opt_set_int(codec_->priv_data, "row-mt", 1, 0);
        // From "faster" on, speed is 5 or more and the realtime mode is chosen; slower presets use
        // "good".
        av_opt_set(codec_->priv_data, "deadline", speed >= 5 ? "realtime" : "good", 0);
    }

    // The cause of a failed write as the operating system gave it.
    int IoError(int err) const {
        // FFmpeg may report a failed write late or in general terms, so the error that
        // TFileOutput::Write recorded is preferred.
        return output_ && output_->last_error() ? output_->last_error() : err;
    }

    void EncodePicture() {
        picture_->pts = next_pts_++;
        Encode(picture_.get());
    }

    // Shared by all kinds of pictures; null drains the encoder. The frame stays the caller's, as
    // the encoder takes a reference of its own.
    void Encode(AVFrame* frame) {
        int err = avcodec_send_frame(codec_, frame);
        if (err < 0) throw VideoExportError(Msg::EncoderStopped, {AvErrorText(err)});
        for (;;) {
            err = avcodec_receive_packet(codec_, packet_);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw VideoExportError(Msg::EncoderStopped, {AvErrorText(err)});
            if (s_.kind == TExportKind::PngSequence) {
                WriteFrameFile();
                av_packet_unref(packet_);
                // Counted only after the file is written, so Abandon reports pictures kept only if
                // at least one is whole.
                ++packets_;
                continue;
            }
            // The muxer may have changed the stream's time base while writing the header. WebM
            // counts milliseconds, so picture 45 at 30 a second goes from pts 45 to 1500.
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            WritePacket();
            ++packets_;
        }
    }

    // The picture of packet_ as the next numbered file, named only once it is whole.
    void WriteFrameFile() {
        // Numbers start at 1, as packets_ still counts the earlier pictures only.
        const std::string name = FrameFileName(packets_ + 1);
        try {
            WriteWholeFile(
                name, std::span<const std::uint8_t>(packet_->data, std::size_t(packet_->size)));
        } catch (const ReadOnlyFolderError&) {
            throw;
        } catch (const FileError& e) {
            throw WriteFailure(name, AVERROR(e.code() ? e.code() : EIO));
        }
    }

    void WriteTrailer() {
        // Set before anything can fail, so that Abandon after an error here does not write a
        // second trailer but reports that nothing was kept.
        closed_ = true;
        if (s_.kind == TExportKind::PngSequence) {
            kept_ = true;
            return;
        }
        int err = av_write_trailer(format_);
        if (err < 0)
            output_->Remove();
        else if (const int commit_err = output_->Commit())
            err = commit_err;
        if (err < 0) ThrowWriteFailure(s_.file_name, IoError(err));
        kept_ = true;
    }

    std::string FrameFileName(std::int64_t number) const {
        char name[4096];
        // The file name is a pattern with a number in it: "shot%04d.png" and 7 give
        // "shot0007.png". A name without one is returned as it is.
        if (av_get_frame_filename(name, sizeof name, s_.file_name.c_str(), int(number)) < 0)
            return s_.file_name;
        return name;
    }

    // buffer → palettegen → sink: one palette from every frame of the export.
    FilterGraphPtr MakePaletteGraph() {
        FilterGraphPtr graph(avfilter_graph_alloc());
        if (!graph) throw OutOfMemoryError();
        AVFilterContext* gen = nullptr;
        palette_src_ = MakeSource(graph.get(), "frames", s_.size);
        // Without a transparent entry all 256 colours are free for the pictures, and
        // stats_mode=full counts whole pictures and not just what changes. The || chain stops at
        // the first failure, so no filter that was not made gets linked.
        if (avfilter_graph_create_filter(&gen, avfilter_get_by_name("palettegen"), "gen",
                                         "max_colors=256:reserve_transparent=0:stats_mode=full",
                                         nullptr, graph.get()) < 0 ||
            avfilter_graph_create_filter(&palette_sink_, avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, graph.get()) < 0 ||
            avfilter_link(palette_src_, 0, gen, 0) < 0 ||
            avfilter_link(gen, 0, palette_sink_, 0) < 0 ||
            avfilter_graph_config(graph.get(), nullptr) < 0)
            throw VideoExportError(Msg::FfmpegNoPaletteGen);
        return graph;
    }

    // The description must match the frames pushed in later: BGRA, this size, and pts in pictures.
    // The graph owns the returned source.
    AVFilterContext* MakeSource(AVFilterGraph* graph, const char* name, QSize size) {
        const std::string args = "video_size=" + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height()) + ":pix_fmt=bgra:time_base=1/" +
                                 std::to_string(s_.frames_per_second) + ":pixel_aspect=1/1";
        AVFilterContext* src = nullptr;
        if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), name, args.c_str(),
                                         nullptr, graph) < 0)
            throw VideoExportError(Msg::FfmpegNoFrameSource);
        return src;
    }

    // frames + palette → paletteuse (no dithering: cells stay flat) → sink.
    void MakeRemapGraph() {
        if (!palette_graph_) throw VideoExportError(Msg::GifPaletteTooLate);
        // The end of input is what makes palettegen work out its palette and send it; until then
        // the sink has nothing.
        if (av_buffersrc_add_frame(palette_src_, nullptr) < 0)
            throw VideoExportError(Msg::GifPaletteNotMade);
        FramePtr palette(av_frame_alloc());
        if (!palette) throw OutOfMemoryError();
        if (av_buffersink_get_frame(palette_sink_, palette.get()) < 0)
            throw VideoExportError(Msg::GifPaletteNotMade);

        remap_graph_.reset(avfilter_graph_alloc());
        if (!remap_graph_) throw OutOfMemoryError();
        AVFilterGraph* g = remap_graph_.get();
        remap_src_ = MakeSource(g, "frames", s_.size);
        // The size is read from the palette frame itself, whose pixels are the colours.
        AVFilterContext* palette_in = MakeSource(g, "palette", {palette->width, palette->height});
        AVFilterContext* use = nullptr;
        if (avfilter_graph_create_filter(&use, avfilter_get_by_name("paletteuse"), "use",
                                         "dither=none:new=0", nullptr, g) < 0 ||
            avfilter_graph_create_filter(&remap_sink_, avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, g) < 0 ||
            avfilter_link(remap_src_, 0, use, 0) < 0 || avfilter_link(palette_in, 0, use, 1) < 0 ||
            avfilter_link(use, 0, remap_sink_, 0) < 0 || avfilter_graph_config(g, nullptr) < 0)
            throw VideoExportError(Msg::FfmpegNoPaletteUse);
        // At time 0 the palette is in force from the first picture on. Ending its input right
        // after tells the filter that no other palette will come.
        palette->pts = 0;
        if (av_buffersrc_add_frame(palette_in, palette.get()) < 0 ||
            av_buffersrc_add_frame(palette_in, nullptr) < 0)
            throw VideoExportError(Msg::GifPaletteNotUsed);
        // The palette frame holds its own reference, so the first graph can go. palette_src_ and
        // palette_sink_ pointed into it and are not to be used after this.
        palette_graph_.reset();
    }

    // Encodes whatever the graph has ready, which may be nothing: the filter can hold a picture
    // back until the next one or the end of input.
    void EncodeRemapped() {
        FramePtr frame(av_frame_alloc());
        if (!frame) throw OutOfMemoryError();
        for (;;) {
            const int err = av_buffersink_get_frame(remap_sink_, frame.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw VideoExportError(Msg::GifFramesNotMapped);
            Encode(frame.get());
            // Empties the frame for the next turn; the encoder has its own reference.
            av_frame_unref(frame.get());
        }
    }

    TVideoSettings s_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    // Owned by format_, as is sound_stream_, and freed with it.
    AVStream* stream_ = nullptr;
    AVCodecContext* sound_ = nullptr;
    AVStream* sound_stream_ = nullptr;
    FramePtr sound_frame_;
    int sound_fill_ = 0;          // sample frames waiting in sound_frame_
    std::int64_t sound_pts_ = 0;  // sample frames encoded
    // Used by both Encode and EncodeSound; each empties it before the next packet is received.
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    // Reused for picture after picture; null for GIF.
    FramePtr picture_;
    // Null for a PNG sequence.
    std::unique_ptr<TFileOutput> output_;
    FilterGraphPtr palette_graph_, remap_graph_;
    AVFilterContext* palette_src_ = nullptr;
    AVFilterContext* palette_sink_ = nullptr;
    AVFilterContext* remap_src_ = nullptr;
    AVFilterContext* remap_sink_ = nullptr;
    std::int64_t palette_frames_ = 0;
    std::int64_t next_pts_ = 0;
    std::int64_t packets_ = 0;
    bool header_written_ = false;
    bool closed_ = false;
    bool kept_ = false;
};

// Converts pictures apart from the encoder, with a conversion context and frame of its own. Two
// converters do not disturb each other, but one must not be used by two threads at once, as
// Convert writes into frame_.
class TFfmpegPictureConverter final : public TPictureConverterEngine {
  public:
    TFfmpegPictureConverter(QSize size, AVPixelFormat pixels)
        : size_(size),
          pixels_(pixels),
          bytes_(ConvertedBytes(pixels, size)),
          convert_(MakeConversion(size, pixels)) {
        try {
            // Padded as the encoder's own frame, so that the conversion runs the same code.
            frame_ = NewFrame(pixels, size);
        } catch (...) {
            // The destructor does not run when the constructor throws, so the context is freed by
            // hand.
            sws_freeContext(convert_);
            throw;
        }
    }
    ~TFfmpegPictureConverter() { sws_freeContext(convert_); }
    // A copy would free the same convert_ twice.
    TFfmpegPictureConverter(const TFfmpegPictureConverter&) = delete;
    TFfmpegPictureConverter& operator=(const TFfmpegPictureConverter&) = delete;

    std::size_t ConvertedSize() const { return bytes_; }
    // Converts into the padded frame_, then packs the rows without gaps into the caller's bytes,
    // which must be exactly ConvertedSize long.
    void Convert(const QImage& picture, std::span<std::uint8_t> converted) {
        if (picture.size() != size_ || picture.format() != QImage::Format_RGB32 ||
            converted.size() != bytes_)
            throw RangeError();
        // The np:: is needed because this method's name hides the free function.
        np::Convert(convert_, picture, *frame_);
        av_image_copy_to_buffer(converted.data(), int(converted.size()), frame_->data,
                                frame_->linesize, pixels_, size_.width(), size_.height(), 1);
    }

  private:
    QSize size_;
    AVPixelFormat pixels_;
    std::size_t bytes_;
    SwsContext* convert_;
    FramePtr frame_;
};

std::unique_ptr<TPictureConverter> TFfmpegVideoEncoder::MakeConverter() const {
    const AVPixelFormat pixels = EncoderPixels(s_.kind);
    // A GIF picture needs the palette and its filter graph, so there is no converter and the
    // caller must use Write.
    if (pixels == AV_PIX_FMT_PAL8) return nullptr;
    return std::make_unique<TPictureConverter>(
        std::make_unique<TFfmpegPictureConverter>(s_.size, pixels));
}

std::unique_ptr<TVideoEncoderEngine> OpenFfmpegVideoEncoder(const TVideoSettings& settings) {
    return std::make_unique<TFfmpegVideoEncoder>(settings);
}

}  // namespace np
