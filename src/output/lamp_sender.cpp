/*
 * Sends frames or raw channels to a set of lamp outputs from a background thread, so the caller
 * does not wait for the network. There is a single waiting slot: Post(), PostChannels() and
 * PostKind() fill it and set kind_, and newer work replaces what has not been picked up yet. Run()
 * takes the slot, marks itself busy and goes through the outputs without the lock. Anything that
 * changes outputs_ must therefore hold mutex_ and get through WaitIdle() first. Open() or
 * OpenChannels() comes before posting, as posts without outputs are ignored.
 */
#include "output/lamp_sender.h"

#include <algorithm>

#include "core/errors.h"

namespace np {

// The thread may enter Run() before this constructor returns, so the members it uses must be
// declared before thread_, because members are initialised in the order of their declaration.
TLampSender::TLampSender(std::shared_ptr<THostResolver> resolver)
    : resolver_(resolver ? std::move(resolver) : std::make_shared<THostResolver>()),
      thread_([this] { Run(); }) {}

TLampSender::~TLampSender() {
    {
        std::lock_guard lock(mutex_);
        // Run() checks quit_ before it looks at the slot, so work still waiting is dropped. Call
        // Close() or Flush() first if it has to go out.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Both conditions are needed: the slot is already empty while the thread is still sending. The
// lock is held again on return, so no new pass can start until the caller lets go.
void TLampSender::WaitIdle(std::unique_lock<std::mutex>& lock) {
    idle_.wait(lock, [this] { return !busy_ && kind_ == TKind::None; });
}

void TLampSender::Open(const std::vector<TOutputSettings>& outputs, std::int32_t frame_cells,
                       const TCid& cid) {
    PrepareLookups(outputs);
    // Packets are laid out off the lock: a large show takes a moment.
    std::vector<std::unique_ptr<TUdpOutput>> opened;
    for (const TOutputSettings& s : outputs)
        opened.push_back(std::make_unique<TUdpOutput>(s, frame_cells, cid));
    Install(std::move(opened), std::size_t(std::max(frame_cells, 0)), 0);
}

void TLampSender::OpenChannels(const std::vector<TOutputSettings>& outputs, std::uint64_t space,
                               std::span<const TChannelRun> ranges, const TCid& cid) {
    // runs[i] belongs to outputs[i]. An output left without channels is refused before the lookups
    // or the open outputs are touched, so the earlier show stays as it was.
    const std::vector<TChannelRun> runs = OutputChannelRuns(outputs, space, ranges);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (runs[i].count == 0)
            throw Error(
                Msg::OutputTakesNoChannels,
                {DescribeOutput(outputs[i]), std::to_string(runs[i].start), std::to_string(space)});
    PrepareLookups(outputs);
    std::vector<std::unique_ptr<TUdpOutput>> opened;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        opened.push_back(std::make_unique<TUdpOutput>(outputs[i], runs[i], cid));
    Install(std::move(opened), 0, std::size_t(space));
}

void TLampSender::Install(std::vector<std::unique_ptr<TUdpOutput>> opened, std::size_t cells,
                          std::size_t channels) {
    std::unique_lock lock(mutex_);
    // Drops waiting work, which was meant for the old outputs, and then waits only for the pass in
    // progress.
    kind_ = TKind::None;
    WaitIdle(lock);
    outputs_ = std::move(opened);
    closed_status_.clear();
    // Slot and work buffer need the same size because Run() swaps them. The buffers of the kind
    // not in use get size 0.
    slot_.assign(cells, 0);
    work_.assign(cells, 0);
    channel_slot_.assign(channels, 0);
    channel_work_.assign(channels, 0);
}

void TLampSender::PrepareLookups(const std::vector<TOutputSettings>& outputs) {
    std::vector<THostKey> hosts;
    for (const TOutputSettings& s : outputs)
        if (!(s.protocol == TLampProtocol::E131 && s.multicast)) hosts.push_back(HostKeyOf(s));
    resolver_->Keep(hosts);
}

void TLampSender::Close(bool blackout) {
    if (!IsOpen()) return;
    if (blackout) PostBlack();
    // With a single slot, the termination would replace a black or a frame still waiting, so each
    // step is flushed before the next is posted.
    Flush();
    PostKind(TKind::Terminate, Clock::time_point::max());
    Flush();
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    // Saved before the outputs go, so that Status() can still report their final counts.
    closed_status_.clear();
    for (const auto& o : outputs_)
        closed_status_.push_back({o->description(), o->stats().Snapshot()});
    outputs_.clear();
}

bool TLampSender::IsOpen() const {
    std::lock_guard lock(mutex_);
    return !outputs_.empty();
}

std::int32_t TLampSender::FrameCells() const {
    std::lock_guard lock(mutex_);
    return std::int32_t(slot_.size());
}

void TLampSender::Post(std::span<const TColor> cells, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        if (outputs_.empty()) return;
        DropWaiting();
        const std::size_t n = std::min(cells.size(), slot_.size());
        std::copy_n(cells.begin(), n, slot_.begin());
        // After a swap the slot holds an older frame, so the part not covered must be cleared: 60
        // cells posted to a slot of 100 leave the last 40 at zero. Cells beyond the slot are
        // ignored.
        std::fill(slot_.begin() + n, slot_.end(), 0);
        kind_ = TKind::Frame;
        deadline_ = deadline;
    }
    wake_.notify_one();
}

void TLampSender::PostChannels(std::span<const std::uint8_t> space, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        if (outputs_.empty()) return;
        DropWaiting();
        const std::size_t n = std::min(space.size(), channel_slot_.size());
        std::copy_n(space.begin(), n, channel_slot_.begin());
        std::fill(channel_slot_.begin() + n, channel_slot_.end(), 0);
        kind_ = TKind::Channels;
        deadline_ = deadline;
    }
    wake_.notify_one();
}

// Called with the lock held, before kind_ is overwritten. Only frames and channels count as
// skipped; a waiting black or termination is replaced without a count.
void TLampSender::DropWaiting() {
    if (kind_ == TKind::Frame || kind_ == TKind::Channels)
        for (const auto& o : outputs_) o->stats().AddSkipped();
}

void TLampSender::PostBlack() {
    // The latest possible time point stands for no deadline.
    PostKind(TKind::Black, Clock::time_point::max());
}

void TLampSender::PostKind(TKind kind, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        if (outputs_.empty()) return;
        // A frame still waiting is replaced by this one as well, and skipped as by a frame.
        DropWaiting();
        kind_ = kind;
        deadline_ = deadline;
    }
    wake_.notify_one();
}

void TLampSender::Flush() {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
}

std::vector<TOutputStatus> TLampSender::Status() const {
    std::lock_guard lock(mutex_);
    if (outputs_.empty()) return closed_status_;
    std::vector<TOutputStatus> status;
    for (const auto& o : outputs_) status.push_back({o->description(), o->stats().Snapshot()});
    return status;
}

// Runs on the sending thread without the lock. If no address is there yet it just returns, and
// Run() asks again on the next pass for as long as the output needs one.
void TLampSender::Address(TUdpOutput& output) {
    const TLookup found = resolver_->Find(HostKeyOf(output.settings()));
    output.stats().SetLookup(found);
    if (found.state != TLookupState::Resolved) return;
    try {
        output.Connect(found.address);
    } catch (const Error& e) {
        // Caught here because an exception leaving the thread would end the program; the other
        // outputs still get their turn.
        output.stats().AddError(e);
    }
}

void TLampSender::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || kind_ != TKind::None; });
        if (quit_) return;
        const TKind kind = kind_;
        const Clock::time_point deadline = deadline_;
        // Swapping hands the data over without a copy and leaves the slot free for the next post
        // while this one is being sent.
        if (kind == TKind::Frame) work_.swap(slot_);
        if (kind == TKind::Channels) channel_work_.swap(channel_slot_);
        kind_ = TKind::None;
        // Set under the same lock that empties the slot, so WaitIdle() cannot take the moment
        // between the two for idle.
        busy_ = true;
        lock.unlock();
        // outputs_ changes only while the thread is idle, so it is read here without the lock.
        for (const auto& o : outputs_) {
            if (o->NeedsAddress()) Address(*o);
            switch (kind) {
                case TKind::Frame:
                    // The clock is read after sending, and a frame for which SendFrame() returned
                    // false is not counted as late.
                    if (o->SendFrame(work_) && Clock::now() > deadline) o->stats().AddLate();
                    break;
                case TKind::Channels:
                    if (o->SendChannels(channel_work_) && Clock::now() > deadline)
                        o->stats().AddLate();
                    break;
                case TKind::Black:
                    o->SendBlack();
                    break;
                case TKind::Terminate:
                    o->SendTermination();
                    break;
                case TKind::None:
                    break;
            }
        }
        lock.lock();
        busy_ = false;
        // Wakes all waiters, as several threads may be in WaitIdle() at once; each checks the
        // condition again under the lock.
        idle_.notify_all();
    }
}

}  // namespace np
