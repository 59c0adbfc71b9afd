#pragma once

#include <cstddef>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace np {

// Piece i of `count` nearly equal pieces of `whole`; the last one takes what is left over.
template <class T>
std::span<T> PieceOf(std::span<T> whole, std::size_t i, std::size_t count) {
    const std::size_t step = whole.size() / count;
    const std::size_t end = i + 1 == count ? whole.size() : (i + 1) * step;
    return whole.subspan(i * step, end - i * step);
}

// Runs work(i) for every i below `count` and returns when all are done: piece 0 on the calling
// thread, the others on threads of their own, and here too any whose thread cannot be started
// (a process at its thread limit still gets the work done).
template <class Work>
void RunPiecesInParallel(std::size_t count, Work work) {
    std::size_t on_threads = count;
    {
        std::vector<std::jthread> threads;
        try {
            for (std::size_t i = 1; i < count; ++i) threads.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            on_threads = threads.size() + 1;
        }
        if (count > 0) work(std::size_t(0));
        for (std::size_t i = on_threads; i < count; ++i) work(i);
    }
}

}  // namespace np
