/*
 * Keeps the first caught signal in one atomic that the handler sets and the work polls; nothing
 * resets it.
 */
#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace np::cli {
namespace {

std::atomic<int> caught{0};

extern "C" void RecordSignal(int signal_number) {
    int expected = 0;
    // Swaps only while the value is 0: SIGINT (2) followed by SIGTERM (15) stays 2, so the exit
    // status is 130.
    caught.compare_exchange_strong(expected, signal_number);
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int InterruptSignal() {
    return caught.load();
}

bool Interrupted() {
    return caught.load() != 0;
}

int InterruptExitStatus() {
    return 128 + caught.load();
}

}  // namespace np::cli
