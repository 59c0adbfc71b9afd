#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "media/media_parts.h"

namespace np {
namespace {

// The server keeps about this much music queued ahead of what is heard: short enough that a
// seek is heard at once, long enough to ride out a busy machine.
constexpr pa_usec_t kQueuedUsec = 80 * 1000;
constexpr pa_usec_t kRequestUsec = 20 * 1000;
// A server that neither accepts nor refuses a connection in this time counts as absent.
constexpr pa_usec_t kConnectTimeoutUsec = 3 * 1000 * 1000;

// The player that the sound server's threaded main loop drives.
class TPulseAudioPlayer final : public TAudioPlayerEngine {
  public:
    explicit TPulseAudioPlayer(const std::string& device);
    ~TPulseAudioPlayer() override;

    bool Available() const override;
    void Load(std::unique_ptr<TAudioDecoder> decoder) override;
    bool Loaded() const override;
    std::string MusicDescription() const override;
    double MusicSeconds() const override;
    void Play(double from_seconds) override;
    void Stop() override;
    void Seek(double seconds) override;
    bool Playing() const override;
    void SetMuted(bool muted) override;
    bool Muted() const override;
    std::optional<double> HeardSeconds() const override;
    std::string LastError() const override;

    struct Connection;

  private:
    std::unique_ptr<Connection> c_;
};

}  // namespace

struct TPulseAudioPlayer::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string device;
    bool available = false;
    std::string error;

    std::unique_ptr<TAudioDecoder> decoder;
    std::string description;
    double music_seconds = -1;
    bool muted = false;
    double base_seconds = 0;  // the music's point at the stream's first sample
    std::uint64_t frames_written = 0;
    bool input_ended = false;
    bool drained = false;  // the server ran out after the music's end: all of it was heard
    std::vector<float> scratch;

    // Both need the lock held.
    std::string ServerError() const { return pa_strerror(pa_context_errno(context)); }
    void Signal() { pa_threaded_mainloop_signal(loop, 0); }

    ~Connection() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        DropStream();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void DropStream() {
        if (!stream) return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Waits (the lock held) until `done` says so or the time is up; false on time-out.
    template <typename Done>
    bool WaitFor(Done done) {
        bool timed_out = false;
        struct Alarm {
            Connection* self;
            bool* flag;
        } alarm{this, &timed_out};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), kConnectTimeoutUsec);
        pa_time_event* event = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* a = static_cast<Alarm*>(data);
                *a->flag = true;
                a->self->Signal();
            },
            &alarm);
        while (!done() && !timed_out) pa_threaded_mainloop_wait(loop);
        api->time_free(event);
        return !timed_out || done();
    }

    void Connect() {
        loop = pa_threaded_mainloop_new();
        if (!loop) {
            error = "no main loop";
            return;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "neonplay");
        pa_context_set_state_callback(
            context, [](pa_context*, void* self) { static_cast<Connection*>(self)->Signal(); },
            this);
        // No server of our own: a machine without sound plays shows on their timer.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = ServerError();
            return;
        }
        pa_threaded_mainloop_lock(loop);
        pa_threaded_mainloop_start(loop);
        auto settled = [this] {
            const pa_context_state_t s = pa_context_get_state(context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        };
        const bool answered = WaitFor(settled);
        if (pa_context_get_state(context) == PA_CONTEXT_READY) {
            available = true;
            pa_context_set_state_callback(
                context,
                [](pa_context* c, void* self) {
                    auto* me = static_cast<Connection*>(self);
                    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) me->error = me->ServerError();
                    me->Signal();
                },
                this);
        } else {
            error = answered ? ServerError() : "the sound server does not answer";
        }
        pa_threaded_mainloop_unlock(loop);
    }

    // Whether the server has a sink of this name (the lock held).
    bool HasSink(const std::string& name) {
        struct Query {
            Connection* self;
            bool done = false, found = false;
        } q{this};
        pa_operation* op = pa_context_get_sink_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (info) q->found = true;
                if (eol != 0) q->done = true;
                q->self->Signal();
            },
            &q);
        if (!op) return false;
        WaitFor([&] { return q.done; });
        // Cancelled before the callback can touch `q` again.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return q.found;
    }

    // The server asks for `bytes` more (on the loop's thread, the lock held).
    void Feed(std::size_t bytes) {
        const TAudioFormat& f = decoder->Format();
        const std::size_t frame_bytes = sizeof(float) * std::size_t(f.channels);
        while (bytes >= frame_bytes && !input_ended) {
            void* data = nullptr;
            std::size_t room = bytes;
            if (pa_stream_begin_write(stream, &data, &room) < 0 || !data) {
                error = ServerError();
                return;
            }
            const std::size_t frames = room / frame_bytes;
            const std::size_t got =
                decoder->Read({static_cast<float*>(data), frames * std::size_t(f.channels)});
            if (got == 0) {
                pa_stream_cancel_write(stream);
                input_ended = true;
                // The queue may be shorter than the server waits for before it starts.
                if (pa_operation* op = pa_stream_trigger(stream, nullptr, nullptr))
                    pa_operation_unref(op);
                return;
            }
            // Muted music goes on as silence, so its clock runs on; the change is heard once
            // the queue ahead has played.
            if (muted) std::fill_n(static_cast<float*>(data), got * std::size_t(f.channels), 0.0f);
            pa_stream_write(stream, data, got * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE);
            frames_written += got;
            bytes -= std::min(bytes, got * frame_bytes);
        }
    }

    void StartStream(double from) {
        DropStream();
        if (!available || !decoder) return;
        decoder->Seek(from);
        base_seconds = std::max(0.0, from);
        frames_written = 0;
        input_ended = drained = false;
        const TAudioFormat& f = decoder->Format();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(f.sample_rate),
                            std::uint8_t(f.channels)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new(context, "music", &spec, &map);
        if (!stream) {
            error = ServerError();
            return;
        }
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* self) { static_cast<Connection*>(self)->Signal(); }, this);
        pa_stream_set_write_callback(
            stream,
            [](pa_stream*, std::size_t bytes, void* self) {
                static_cast<Connection*>(self)->Feed(bytes);
            },
            this);
        pa_stream_set_underflow_callback(
            stream,
            [](pa_stream*, void* self) {
                auto* me = static_cast<Connection*>(self);
                if (me->input_ended) me->drained = true;
            },
            this);
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(kQueuedUsec, &spec));
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(pa_usec_to_bytes(kRequestUsec, &spec));
        attr.fragsize = std::uint32_t(-1);
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream, device.empty() ? nullptr : device.c_str(), &attr,
                                       flags, nullptr, nullptr) < 0) {
            error = ServerError();
            DropStream();
            return;
        }
        WaitFor([this] {
            const pa_stream_state_t s = pa_stream_get_state(stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (pa_stream_get_state(stream) != PA_STREAM_READY) {
            error = ServerError();
            DropStream();
            return;
        }
        error.clear();
    }
};

// Holds the loop's lock for a scope.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        if (loop_) pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() {
        if (loop_) pa_threaded_mainloop_unlock(loop_);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

TPulseAudioPlayer::TPulseAudioPlayer(const std::string& device)
    : c_(std::make_unique<Connection>()) {
    if (device == kNoSoundDevice) {
        c_->error = "no sound device chosen";
        return;
    }
    c_->device = device;
    c_->Connect();
    if (device.empty()) return;
    // Without a server a named device is as missing as one the server does not have.
    bool found = false;
    if (c_->available) {
        LoopLock lock(c_->loop);
        found = c_->HasSink(device);
    }
    if (!found) throw Error(Msg::SoundDeviceMissing, {device});
}

TPulseAudioPlayer::~TPulseAudioPlayer() = default;

bool TPulseAudioPlayer::Available() const {
    LoopLock lock(c_->loop);
    return c_->available && c_->context && PA_CONTEXT_IS_GOOD(pa_context_get_state(c_->context));
}

void TPulseAudioPlayer::Load(std::unique_ptr<TAudioDecoder> decoder) {
    LoopLock lock(c_->loop);
    c_->DropStream();
    c_->description = decoder ? decoder->Describe() : std::string();
    c_->music_seconds = decoder ? decoder->DurationSeconds() : -1;
    c_->decoder = std::move(decoder);
}

bool TPulseAudioPlayer::Loaded() const {
    LoopLock lock(c_->loop);
    return c_->decoder != nullptr;
}

std::string TPulseAudioPlayer::MusicDescription() const {
    LoopLock lock(c_->loop);
    return c_->description;
}

double TPulseAudioPlayer::MusicSeconds() const {
    LoopLock lock(c_->loop);
    return c_->music_seconds;
}

void TPulseAudioPlayer::Play(double from_seconds) {
    LoopLock lock(c_->loop);
    c_->StartStream(from_seconds);
}

void TPulseAudioPlayer::Stop() {
    LoopLock lock(c_->loop);
    c_->DropStream();
}

void TPulseAudioPlayer::Seek(double seconds) {
    LoopLock lock(c_->loop);
    // A new stream starts exactly at the new point and its clock at zero; flushing the old
    // one would leave its timing to be worked out again.
    if (c_->stream) c_->StartStream(seconds);
}

bool TPulseAudioPlayer::Playing() const {
    LoopLock lock(c_->loop);
    return c_->stream != nullptr;
}

void TPulseAudioPlayer::SetMuted(bool muted) {
    LoopLock lock(c_->loop);
    c_->muted = muted;
}

bool TPulseAudioPlayer::Muted() const {
    LoopLock lock(c_->loop);
    return c_->muted;
}

std::optional<double> TPulseAudioPlayer::HeardSeconds() const {
    LoopLock lock(c_->loop);
    pa_stream* s = c_->stream;
    if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return std::nullopt;
    pa_usec_t heard = 0;
    if (pa_stream_get_time(s, &heard) < 0) {
        // No timing yet: nothing has been heard of the stream.
        return c_->base_seconds;
    }
    const double seconds = double(heard) / 1e6;
    if (c_->drained || (c_->input_ended &&
                        seconds >= double(c_->frames_written) / c_->decoder->Format().sample_rate))
        return std::nullopt;
    return c_->base_seconds + seconds;
}

std::string TPulseAudioPlayer::LastError() const {
    LoopLock lock(c_->loop);
    return c_->error;
}

std::unique_ptr<TAudioPlayerEngine> OpenPulseAudioPlayer(const std::string& device) {
    return std::make_unique<TPulseAudioPlayer>(device);
}

}  // namespace np
