#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "output/udp_output.h"

namespace np {

struct TOutputStatus {
    std::string description;
    TOutputCounters counters;
};

// The outputs on a thread of their own behind a one-slot mailbox: posting a frame never waits
// for the network, and a frame still waiting when the next one comes is replaced by it (the
// newest frame wins; the replaced one counts as skipped on every output). Host names are looked
// up by the resolver, never by the thread: an output whose host has no address yet skips its
// frames while the others send.
class TLampSender {
  public:
    using Clock = std::chrono::steady_clock;

    // Without a resolver the sender has one of its own.
    explicit TLampSender(std::shared_ptr<THostResolver> resolver = nullptr);
    ~TLampSender();  // closes without a black frame
    TLampSender(const TLampSender&) = delete;
    TLampSender& operator=(const TLampSender&) = delete;

    // Starts looking the outputs' hosts up, forgetting those of other outputs.
    void PrepareLookups(const std::vector<TOutputSettings>& outputs);
    // Opens the outputs for frames of `frame_cells` cells, in place of any open ones, without
    // waiting for a lookup. Raises Error naming the output when one cannot open; then none is
    // open.
    void Open(const std::vector<TOutputSettings>& outputs, std::int32_t frame_cells,
              const TCid& cid);
    // Sends the black frame (unless `blackout` is off) and the E1.31 termination, waits until
    // they are out and closes the outputs. Their figures stay readable.
    void Close(bool blackout = true);
    // Opens the outputs for frames of a channel show that cover `space` channels, of which
    // `ranges` hold data (none: all): each output sends its run of them (OutputChannelRuns) as
    // they are, through its map's order and table only. Raises Error naming an output that
    // takes no channel, or one that cannot open; then none is open.
    void OpenChannels(const std::vector<TOutputSettings>& outputs, std::uint64_t space,
                      std::span<const TChannelRun> ranges, const TCid& cid);
    bool IsOpen() const;
    std::int32_t FrameCells() const;

    // Copies the frame's cells (FrameCells() of them) into the mailbox. A frame sent after
    // `deadline` counts as late.
    void Post(std::span<const TColor> cells, Clock::time_point deadline = Clock::time_point::max());
    // A frame of the channel space of OpenChannels (as many bytes; fewer are followed by 0).
    void PostChannels(std::span<const std::uint8_t> space,
                      Clock::time_point deadline = Clock::time_point::max());
    void PostBlack();
    // Waits until the mailbox is empty and the last frame is out.
    void Flush();

    std::vector<TOutputStatus> Status() const;

  private:
    enum class TKind { None, Frame, Channels, Black, Terminate };
    void Run();
    void Install(std::vector<std::unique_ptr<TUdpOutput>> opened, std::size_t cells,
                 std::size_t channels);
    // Under the lock: a frame still waiting is replaced, and skipped on every output.
    void DropWaiting();
    void PostKind(TKind kind, Clock::time_point deadline);
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    // On the thread: gives an output waiting for its host the address once the resolver has it.
    void Address(TUdpOutput& output);

    std::shared_ptr<THostResolver> resolver_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // the thread: something to send, or quit
    std::condition_variable idle_;  // waiters: the thread has nothing in hand
    TKind kind_ = TKind::None;
    Clock::time_point deadline_;
    std::vector<TColor> slot_;  // the waiting frame
    std::vector<TColor> work_;  // the frame being sent; swapped with slot_, never reallocated
    std::vector<std::uint8_t> channel_slot_;  // the same for a channel show
    std::vector<std::uint8_t> channel_work_;
    bool busy_ = false;
    bool quit_ = false;
    std::vector<std::unique_ptr<TUdpOutput>> outputs_;
    std::vector<TOutputStatus> closed_status_;
    std::thread thread_;
};

}  // namespace np
