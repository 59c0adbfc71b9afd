#pragma once

// Runs a program as a whole process, timed from spawn to exit and its peak memory taken, for
// benchmarks that measure from outside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace np::bench {

struct ChildTimes {
    double wall = 0;      // seconds from spawn to exit
    double cpu = 0;       // user and system seconds of the child
    double peak_mib = 0;  // its peak resident memory (wait4's ru_maxrss)
};

// Starts the program without a shell (a shell would add its own start), found on PATH when
// its name has no slash, with its output to /dev/null, and waits for it. A failure ends the
// benchmark: the timing of a failed run means nothing.
inline ChildTimes RunChild(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    const bool ok = err == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        std::fprintf(stderr, "failed: %s\n", line.c_str());
        std::exit(1);
    }
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {std::chrono::duration<double>(t1 - t0).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime),
            double(usage.ru_maxrss) / 1024};  // kilobytes on Linux
}

}  // namespace np::bench
