#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace np {

// Threads kept for work that is split into the same number of pieces many times a second,
// where starting threads each time would cost a good part of the work.
class TPieceWorkers {
  public:
    // Starts `pieces` − 1 threads; piece 0 runs on the caller of Run. Pieces whose thread
    // cannot be started (a process at its thread limit) run on the caller too.
    explicit TPieceWorkers(std::size_t pieces);
    ~TPieceWorkers();
    TPieceWorkers(const TPieceWorkers&) = delete;
    TPieceWorkers& operator=(const TPieceWorkers&) = delete;

    std::size_t pieces() const { return pieces_; }
    // Runs work(i) for every piece i and returns when all are done. The first exception a
    // piece raised is raised here, once every piece has finished.
    void Run(const std::function<void(std::size_t)>& work);

  private:
    void Serve(std::size_t piece);

    std::size_t pieces_;
    std::mutex mutex_;
    std::condition_variable start_;  // the threads: a new round, or quit
    std::condition_variable done_;   // Run: the last thread finished its piece
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::uint64_t round_ = 0;
    std::size_t running_ = 0;  // threads still on this round's pieces
    std::exception_ptr failure_;
    bool quit_ = false;
    std::vector<std::thread> threads_;  // piece i + 1 each
};

}  // namespace np
