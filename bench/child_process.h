#pragma once

// Runs a program as a whole process, timed from spawn to exit and its peak memory taken, for
// benchmarks that measure from outside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace detail {

[[noreturn]] inline void ChildFailed(const std::vector<std::string>& args, int status) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    std::fprintf(stderr, "failed (status %d): %s\n", status, line.c_str());
    std::exit(1);
}

// Spawns `args` without a shell, found on PATH when its name has no slash, with its output to
// `out` (standard error to /dev/null), and waits for it.
inline int SpawnAndWait(const std::vector<std::string>& args, const std::string& out,
                        rusage& usage) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    return status;
}

inline double Seconds(timeval t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

}  // namespace detail

// Runs the program and waits for it. A failure ends the benchmark: the timing of a failed run
// means nothing. Its peak counts that of this process before the exec (Linux keeps it across
// exec): for memory take RunChildPeak.
inline ChildTimes RunChild(const std::vector<std::string>& args,
                           const std::string& out = "/dev/null") {
    rusage usage{};
    const auto t0 = std::chrono::steady_clock::now();
    const int status = detail::SpawnAndWait(args, out, usage);
    const auto t1 = std::chrono::steady_clock::now();
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        detail::ChildFailed(args, status);
    return {std::chrono::duration<double>(t1 - t0).count(),
            detail::Seconds(usage.ru_utime) + detail::Seconds(usage.ru_stime),
            double(usage.ru_maxrss) / 1024};  // kilobytes on Linux
}

#ifdef NEONPLAY_RSS_TRAMPOLINE
// The same through bench/rss_trampoline, whose tiny image is all the program starts from: its
// peak is its own. The times are the trampoline's, from its fork to the program's exit.
inline ChildTimes RunChildPeak(const std::vector<std::string>& args,
                               const std::string& out = "/dev/null") {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) detail::ChildFailed(args, -1);
    // The trampoline gets the write end under a number of its own, open across exec.
    const int inherited = fcntl(report[1], F_DUPFD, 10);
    close(report[1]);
    std::vector<std::string> through = {NEONPLAY_RSS_TRAMPOLINE, std::to_string(inherited)};
    through.insert(through.end(), args.begin(), args.end());
    rusage usage{};
    const int status = detail::SpawnAndWait(through, out, usage);
    close(inherited);
    char line[128] = {};
    const ssize_t n = read(report[0], line, sizeof line - 1);
    close(report[0]);
    int code = -1;
    long peak_kib = 0;
    ChildTimes times;
    if (status < 0 || n <= 0 ||
        std::sscanf(line, "%d %ld %lf %lf", &code, &peak_kib, &times.wall, &times.cpu) != 4 ||
        code != 0)
        detail::ChildFailed(args, code);
    times.peak_mib = double(peak_kib) / 1024;
    return times;
}
#endif

}  // namespace np::bench
