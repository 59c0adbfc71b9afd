/*
 * Keeps threads waiting between rounds of work. Run publishes the work and a new round number
 * under the mutex, does its own share, then waits until running_ falls to zero; Serve picks up the
 * round and counts itself off. Runs must not overlap, since they share one round's state.
 */
#include "core/piece_workers.h"

#include <system_error>
#include <utility>

namespace np {

TPieceWorkers::TPieceWorkers(std::size_t pieces) : pieces_(pieces == 0 ? 1 : pieces) {
    try {
        // With 4 pieces and only 2 threads started, Run does pieces 0 and 3 itself.
        for (std::size_t i = 1; i < pieces_; ++i) threads_.emplace_back([this, i] { Serve(i); });
    } catch (const std::system_error&) {
        // The pieces without a thread run on the caller.
    }
}

TPieceWorkers::~TPieceWorkers() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void TPieceWorkers::Run(const std::function<void(std::size_t)>& work) {
    {
        std::lock_guard lock(mutex_);
        work_ = &work;
        ++round_;
        running_ = threads_.size();
        failure_ = nullptr;
    }
    start_.notify_all();
    std::exception_ptr own;
    try {
        work(0);
        for (std::size_t i = threads_.size() + 1; i < pieces_; ++i) work(i);
    } catch (...) {
        own = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    // Waits even after a failure on the caller, since the threads may still be using its work
    // object.
    done_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
    if (own) std::rethrow_exception(own);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void TPieceWorkers::Serve(std::size_t piece) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Comparing round numbers lets a thread that was not yet waiting at the notify still join
        // the round.
        start_.wait(lock, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
        const auto* work = work_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*work)(piece);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        if (--running_ == 0) done_.notify_one();
    }
}

}  // namespace np
