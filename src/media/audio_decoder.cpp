/*
 * Decodes the best audio stream of a file with FFmpeg into interleaved float samples at one fixed
 * rate and channel count. Read copies from pending_ and, when that is empty, has DecodeMore pull
 * frames from the decoder, feeding it packets as it asks; Convert resamples each frame into
 * pending_, and Flush adds the resampler's tail once at the end. Seek jumps to a point at or
 * before the wanted one, resets this chain, and leaves Convert to drop the samples that come too
 * early. Damage is counted and stepped over.
 */
#include "media/media_parts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/errors.h"

namespace np {
namespace {

std::string AvError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// Both limits are themselves accepted; Convert skips a frame whose rate lies outside them.
constexpr int kMinInputRate = 1000, kMaxInputRate = 768000;
// More than this in one decoded frame (about 20 s at 48 kHz) is a damaged frame.
constexpr int kMaxFrameSamples = 1 << 20;

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The decoder FFmpeg drives.
class TFfmpegAudioDecoder final : public TAudioDecoder {
  public:
    TFfmpegAudioDecoder(std::string path, TAudioFormat out);
    ~TFfmpegAudioDecoder() override;

    const TAudioFormat& Format() const override { return out_; }
    double DurationSeconds() const override;
    std::string Describe() const override;
    const std::string& Path() const override { return path_; }
    void Seek(double seconds) override;
    std::size_t Read(std::span<float> out) override;
    std::size_t SkippedPackets() const override { return skipped_; }

    struct Parts;
    Parts& parts() { return *parts_; }

  private:
    bool DecodeMore();
    void Convert(const AVFrame* frame);
    void Flush();

    std::string path_;
    TAudioFormat out_;
    std::unique_ptr<Parts> parts_;
    std::vector<float> pending_;  // converted samples not yet read
    // Counts floats, not frames, and moves in whole frames, so it stays a multiple of the channel
    // count.
    std::size_t pending_at_ = 0;
    double drop_until_ = -1;  // after a seek: samples before this point are dropped
    // Set in this order: the file has no more packets, then the resampler's tail has been taken.
    // Seek clears both.
    bool input_done_ = false, flushed_ = false;
    // Counts refused packets and also frames that could not be decoded or converted.
    std::size_t skipped_ = 0;
};

}  // namespace

// Owns the FFmpeg objects. Each free call accepts null, so a decoder whose opening stopped halfway
// is released the same way.
struct TFfmpegAudioDecoder::Parts {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // What the resampler was made for: a stream may change its layout or rate midway.
    int swr_rate = 0, swr_format = -1, swr_channels = 0;
    ~Parts() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

TFfmpegAudioDecoder::TFfmpegAudioDecoder(std::string path, TAudioFormat out)
    : path_(std::move(path)), out_(out), parts_(std::make_unique<Parts>()) {}

TFfmpegAudioDecoder::~TFfmpegAudioDecoder() = default;

// Opens the file, picks the stream and starts its decoder; each failure is thrown as an Error with
// the bare file name. The resampler is left to Convert, which knows the real frames.
std::unique_ptr<TAudioDecoder> OpenFfmpegAudio(const std::string& path, TAudioFormat out) {
    // The format asked for is bent into range, not refused: 4000 Hz becomes 8000. Format() tells
    // what was chosen.
    out.sample_rate = std::clamp(out.sample_rate, 8000, 192000);
    out.channels = std::clamp(out.channels, 1, 8);
    // Damaged music is skipped packet by packet and told in one sentence, not in the
    // library's many lines on standard error.
    static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
    (void)quiet;
    // Owned from here on, so each throw below also closes what has been opened.
    auto d = std::make_unique<TFfmpegAudioDecoder>(path, out);
    TFfmpegAudioDecoder::Parts& p = d->parts();
    const std::string name = FileName(path);
    if (int err = avformat_open_input(&p.format, path.c_str(), nullptr, nullptr); err < 0)
        throw Error(Msg::MusicCannotOpen, {name, AvError(err)});
    if (int err = avformat_find_stream_info(p.format, nullptr); err < 0)
        throw Error(Msg::MusicCannotOpen, {name, AvError(err)});
    const AVCodec* codec = nullptr;
    p.stream = av_find_best_stream(p.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (p.stream == AVERROR_STREAM_NOT_FOUND) throw Error(Msg::MusicHasNoSound, {name});
    // The index is either a stream or a negative error code, so it must be checked before it is
    // used below.
    if (p.stream < 0 || !codec)
        throw Error(Msg::MusicCannotDecode,
                    {name, AvError(p.stream < 0 ? p.stream : AVERROR_DECODER_NOT_FOUND)});
    // Only the sound is read: the demuxer can drop every other stream's packets early.
    for (unsigned i = 0; i < p.format->nb_streams; ++i)
        if (int(i) != p.stream) p.format->streams[i]->discard = AVDISCARD_ALL;
    p.codec = avcodec_alloc_context3(codec);
    if (!p.codec) throw Error(Msg::MusicCannotDecode, {name, AvError(AVERROR(ENOMEM))});
    avcodec_parameters_to_context(p.codec, p.format->streams[p.stream]->codecpar);
    // The decoder needs the time base to correct timestamps when it trims samples at the start;
    // Convert places frames by them after a seek.
    p.codec->pkt_timebase = p.format->streams[p.stream]->time_base;
    if (int err = avcodec_open2(p.codec, codec, nullptr); err < 0)
        throw Error(Msg::MusicCannotDecode, {name, AvError(err)});
    if (p.codec->sample_rate <= 0 || p.codec->ch_layout.nb_channels <= 0)
        throw Error(Msg::MusicCannotDecode, {name, AvError(AVERROR_INVALIDDATA)});
    // A WAV file often gives only its channel count; its usual layout is what was meant.
    if (p.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&p.codec->ch_layout, p.codec->ch_layout.nb_channels);
    // One packet and one frame serve the whole file; DecodeMore empties them after each use.
    p.packet = av_packet_alloc();
    p.frame = av_frame_alloc();
    if (!p.packet || !p.frame)
        throw Error(Msg::MusicCannotDecode, {name, AvError(AVERROR(ENOMEM))});
    return d;
}

double TFfmpegAudioDecoder::DurationSeconds() const {
    const Parts& p = *parts_;
    const AVStream* s = p.format->streams[p.stream];
    // The stream's own length comes first, in its time base: 441000 ticks of 1/44100 s are 10 s.
    // The container's length is the second choice, and -1 means that neither is known.
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return s->duration * av_q2d(s->time_base);
    if (p.format->duration != AV_NOPTS_VALUE && p.format->duration > 0)
        return double(p.format->duration) / AV_TIME_BASE;
    return -1;
}

std::string TFfmpegAudioDecoder::Describe() const {
    const Parts& p = *parts_;
    char layout[64] = {};
    if (av_channel_layout_describe(&p.codec->ch_layout, layout, sizeof layout) < 0)
        std::snprintf(layout, sizeof layout, "%d channels", p.codec->ch_layout.nb_channels);
    return FileName(path_) + " (" + p.codec->codec->name + ", " +
           std::to_string(p.codec->sample_rate) + " Hz, " + layout + ")";
}

// Moves to a time counted from the stream's first timestamp; negative times mean the start. The
// exact point is reached only in Convert, as the file is entered at or before it.
void TFfmpegAudioDecoder::Seek(double seconds) {
    Parts& p = *parts_;
    seconds = std::max(0.0, seconds);
    const AVStream* s = p.format->streams[p.stream];
    const std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    // With a time base of 1/1000 and a start of 100, 2.5 s becomes tick 2600. Rounding down keeps
    // the target from lying after the wanted point.
    const std::int64_t target = start + std::int64_t(std::floor(seconds / av_q2d(s->time_base)));
    // A file that cannot seek (a stream, a damaged index) is read again from its start.
    if (av_seek_frame(p.format, p.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(p.format, p.stream, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // Forgets frames from the old place and takes the decoder out of its drained state; without
    // this it would accept no packets after the end had been reached.
    avcodec_flush_buffers(p.codec);
    // The resampler still holds samples from the old place; Convert makes a new one.
    swr_free(&p.swr);
    pending_.clear();
    pending_at_ = 0;
    input_done_ = flushed_ = false;
    drop_until_ = seconds;
}

// Returns frames, not floats. Fewer than asked for means that DecodeMore had nothing more to give;
// a buffer smaller than one frame gives 0.
std::size_t TFfmpegAudioDecoder::Read(std::span<float> out) {
    const std::size_t channels = std::size_t(out_.channels);
    const std::size_t wanted = out.size() / channels;
    std::size_t done = 0;
    while (done < wanted) {
        if (pending_at_ >= pending_.size()) {
            pending_.clear();
            pending_at_ = 0;
            if (!DecodeMore()) break;
            continue;
        }
        // With 24 frames still wanted and 300 pending, 24 are copied and 276 wait for the next
        // call.
        const std::size_t take =
            std::min(wanted - done, (pending_.size() - pending_at_) / channels);
        std::memcpy(out.data() + done * channels, pending_.data() + pending_at_,
                    take * channels * sizeof(float));
        pending_at_ += take * channels;
        done += take;
    }
    return done;
}

// Decodes one more frame into pending_; false at the end of the sound.
bool TFfmpegAudioDecoder::DecodeMore() {
    Parts& p = *parts_;
    int failures_in_a_row = 0;
    while (true) {
        // Frames are taken before another packet is sent, as one packet may yield several.
        const int got = avcodec_receive_frame(p.codec, p.frame);
        if (got == 0) {
            failures_in_a_row = 0;
            Convert(p.frame);
            av_frame_unref(p.frame);
            // Convert can leave nothing: a skipped frame, one wholly before the seek point, or
            // samples the resampler keeps for now. Returning true then would break what Read
            // expects.
            if (!pending_.empty()) return true;
            continue;
        }
        if (got == AVERROR_EOF) {
            if (flushed_) return false;
            // Marked before the tail is fetched, so the next call ends the sound and does not
            // flush again.
            flushed_ = true;
            Flush();
            return !pending_.empty();
        }
        if (got != AVERROR(EAGAIN)) {
            // A damaged frame: the ones after it may decode. A decoder that only fails has
            // nothing more to give.
            ++skipped_;
            // The count starts anew with each call and each good frame; the 65th failure in a row
            // gives up.
            if (++failures_in_a_row > 64) return false;
            // The drain has begun, so no packet may follow; only the decoder is asked again.
            if (input_done_) continue;
        } else if (input_done_) {
            return false;
        }
        const int read = av_read_frame(p.format, p.packet);
        // Any read error counts as the end of the file, so what was decoded up to there is still
        // played out.
        if (read < 0) {
            input_done_ = true;
            avcodec_send_packet(p.codec, nullptr);  // drain what the decoder holds
            continue;
        }
        if (p.packet->stream_index == p.stream && avcodec_send_packet(p.codec, p.packet) < 0)
            ++skipped_;
        // Done for packets of other streams and refused ones too; the decoder keeps its own
        // reference to what it accepted.
        av_packet_unref(p.packet);
    }
}

// Resamples one frame into pending_, which Read has emptied beforehand. On failure pending_ stays
// empty and the frame counts as skipped.
void TFfmpegAudioDecoder::Convert(const AVFrame* frame) {
    Parts& p = *parts_;
    // A damaged header can claim a rate of 1 Hz, which would turn each sample into thousands.
    if (frame->nb_samples <= 0 || frame->sample_rate < kMinInputRate ||
        frame->sample_rate > kMaxInputRate || frame->ch_layout.nb_channels <= 0) {
        ++skipped_;
        return;
    }
    // The resampler is fixed to one input form, so a change of rate, sample format or channel
    // count needs a new one.
    if (p.swr && (frame->sample_rate != p.swr_rate || frame->format != p.swr_format ||
                  frame->ch_layout.nb_channels != p.swr_channels))
        swr_free(&p.swr);
    if (!p.swr) {
        p.swr_rate = frame->sample_rate;
        p.swr_format = frame->format;
        p.swr_channels = frame->ch_layout.nb_channels;
        AVChannelLayout out_layout;
        av_channel_layout_default(&out_layout, out_.channels);
        AVChannelLayout in_layout;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in_layout, &frame->ch_layout);
        const int err = swr_alloc_set_opts2(
            &p.swr, &out_layout, AV_SAMPLE_FMT_FLT, out_.sample_rate, &in_layout,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out_layout);
        av_channel_layout_uninit(&in_layout);
        if (err < 0 || swr_init(p.swr) < 0) {
            swr_free(&p.swr);
            ++skipped_;
            return;
        }
    }
    // An upper bound that includes samples held from earlier frames; 1024 frames from 44100 to
    // 48000 Hz need about 1115. The real count comes from swr_convert, and pending_ is cut to it
    // below.
    const int room = swr_get_out_samples(p.swr, frame->nb_samples);
    if (room <= 0 || room > kMaxFrameSamples) {
        ++skipped_;
        return;
    }
    const std::size_t channels = std::size_t(out_.channels);
    pending_.resize(std::size_t(room) * channels);
    // Interleaved output has a single plane, whatever the channel count.
    std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(pending_.data())};
    const int made =
        swr_convert(p.swr, planes, room, const_cast<const std::uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    if (made < 0) {
        // A frame the converter cannot take: the next one gets a new converter.
        swr_free(&p.swr);
        pending_.clear();
        ++skipped_;
        return;
    }
    pending_.resize(std::size_t(made) * channels);
    // A frame without a timestamp cannot be placed, so dropping ends there and it is kept whole.
    if (drop_until_ >= 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        const AVStream* s = p.format->streams[p.stream];
        const std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        const double at = (frame->best_effort_timestamp - start) * av_q2d(s->time_base);
        // Wanted 2.5 s, frame at 2.49 s, output at 48000 Hz: 480 frames are dropped, and of 1115
        // made 635 remain.
        const double early = drop_until_ - at;
        const std::size_t drop =
            early <= 0 ? 0
                       : std::min<std::size_t>(std::size_t(std::llround(early * out_.sample_rate)),
                                               std::size_t(made));
        pending_at_ = drop * channels;
        // A frame dropped whole leaves the mark set, so the next one is measured against it too.
        if (drop < std::size_t(made)) drop_until_ = -1;
    } else {
        drop_until_ = -1;
    }
    if (pending_at_ >= pending_.size()) {
        pending_.clear();
        pending_at_ = 0;
    }
}

// What the resampler still holds at the end of the sound.
void TFfmpegAudioDecoder::Flush() {
    Parts& p = *parts_;
    // No resampler means that nothing is held back, as when no frame was converted since the last
    // seek.
    if (!p.swr) return;
    const int room = swr_get_out_samples(p.swr, 0);
    if (room <= 0) return;
    pending_.resize(std::size_t(room) * out_.channels);
    std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(pending_.data())};
    // Null input asks for the held samples only. An error counts as none, and DecodeMore then
    // reports the end.
    const int made = swr_convert(p.swr, planes, room, nullptr, 0);
    pending_.resize(std::size_t(std::max(made, 0)) * out_.channels);
    pending_at_ = 0;
}

}  // namespace np
