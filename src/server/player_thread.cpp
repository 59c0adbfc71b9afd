#include "server/player_thread.h"

#include "core/errors.h"
#include "output/installation_cid.h"
#include "show/show_document.h"

namespace np {

TPlayerThread::TPlayerThread(std::vector<TOutputSettings> outputs, TShowLoader loader,
                             std::shared_ptr<THostResolver> resolver)
    : outputs_(std::move(outputs)), loader_(std::move(loader)), sender_(std::move(resolver)) {
    sender_.PrepareLookups(outputs_);
    player_.SetOutputsEnabled(!outputs_.empty());
    player_.OnFrame = [this](std::int32_t) { ++serial_; };
    thread_ = std::thread([this] { Run(); });
}

TPlayerThread::~TPlayerThread() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    player_.SetShow(nullptr);
    sender_.Close();
}

void TPlayerThread::Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (player_.Playing()) {
            player_.TickDue();
            if (player_.Playing()) {
                wake_.wait_until(lock, player_.NextDue());
                continue;
            }
        }
        wake_.wait(lock);
    }
}

void TPlayerThread::OnShow(const std::function<void()>& command) {
    {
        std::lock_guard lock(mutex_);
        if (!document_) throw Error(Msg::ApiNoShowOpen);
        command();
    }
    wake_.notify_all();
}

void TPlayerThread::Open(const std::string& path, const std::string& name) {
    // Read while the current show plays on; a file that fails changes nothing.
    auto document = std::make_unique<TShowDocument>();
    loader_(*document, path);
    if (document->FrameCount <= 0) throw Error(Msg::ShowHasNoFrames);
    {
        std::lock_guard lock(mutex_);
        player_.SetShow(document.get());
        std::swap(document_, document);
        name_ = name;
        ++serial_;
        output_error_.clear();
        if (!outputs_.empty()) {
            try {
                sender_.Open(outputs_, document_->RowCount * document_->ColCount,
                             InstallationCidFor(outputs_));
            } catch (const Error& e) {
                output_error_ = e.Text(Language::English);
            }
        }
        player_.Play(player_.Loop());
    }
    wake_.notify_all();
    // The old show is freed here, after the player let go of it, outside the lock.
}

void TPlayerThread::Play() {
    OnShow([this] { player_.Play(player_.Loop()); });
}

void TPlayerThread::Stop() {
    OnShow([this] { player_.Stop(); });
}

void TPlayerThread::First() {
    OnShow([this] { player_.First(); });
}

void TPlayerThread::Last() {
    OnShow([this] { player_.Last(); });
}

void TPlayerThread::Seek(std::int32_t frame) {
    OnShow([this, frame] { player_.Seek(frame); });
}

void TPlayerThread::SetLoop(bool on) {
    {
        std::lock_guard lock(mutex_);
        player_.SetLoop(on);
    }
    wake_.notify_all();
}

void TPlayerThread::SetInterval(std::int32_t ms) {
    {
        std::lock_guard lock(mutex_);
        player_.SetInterval(ms);
    }
    wake_.notify_all();
}

void TPlayerThread::SetMultiplier(std::int32_t multiplier) {
    std::lock_guard lock(mutex_);
    player_.SetMultiplier(multiplier);
}

void TPlayerThread::SetOutputsEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    player_.SetOutputsEnabled(enabled);
}

TPlaybackState TPlayerThread::State() const {
    TPlaybackState s;
    {
        std::lock_guard lock(mutex_);
        if (document_) {
            s.show = name_;
            s.scene = document_->SceneMode;
            s.frame = player_.Position();
            s.frame_count = document_->FrameCount;
        }
        s.playing = player_.Playing();
        s.loop = player_.Loop();
        s.interval_ms = player_.IntervalMs();
        s.multiplier = player_.Multiplier();
        s.outputs_enabled = player_.OutputsEnabled() && !outputs_.empty();
        s.late_ticks = player_.LateTicks();
        if (!output_error_.empty())
            for (const TOutputSettings& o : outputs_)
                s.outputs.push_back({DescribeOutput(o), 0, 0, 0, output_error_, 0, {}});
    }
    if (s.outputs.empty())
        for (const TOutputStatus& o : sender_.Status())
            s.outputs.push_back({o.description, o.counters.frames, o.counters.late_frames,
                                 o.counters.send_errors, o.counters.last_error,
                                 o.counters.skipped_frames, o.counters.lookup_error});
    return s;
}

bool TPlayerThread::PreviewSince(std::uint64_t seen, TPreviewFrame& out) const {
    std::lock_guard lock(mutex_);
    if (!document_ || serial_ == seen) return false;
    const ColorFrameStore& store = document_->ColorFrames;
    const std::int32_t frame = player_.Position() - 1;
    out.serial = serial_;
    out.rows = document_->RowCount;
    out.cols = document_->ColCount;
    out.frame = player_.Position();
    out.rgb.resize(std::size_t(out.rows) * std::size_t(out.cols) * 3);
    std::uint8_t* p = out.rgb.data();
    for (std::int32_t r = 0; r < out.rows; ++r)
        for (std::int32_t c = 0; c < out.cols; ++c, p += 3) {
            const TColor color = store.Contains(frame, r, c) ? store.At(frame, r, c) : 0;
            p[0] = std::uint8_t(color & 0xFF);
            p[1] = std::uint8_t((color >> 8) & 0xFF);
            p[2] = std::uint8_t((color >> 16) & 0xFF);
        }
    return true;
}

}  // namespace np
