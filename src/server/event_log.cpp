#include "server/event_log.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace np {

void LogEvent(const std::string& line) {
    static std::mutex mutex;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &local);
    // One write a line, so that lines of several threads never mix.
    const std::string text = std::string(stamp) + " neonplay: " + line + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace np
