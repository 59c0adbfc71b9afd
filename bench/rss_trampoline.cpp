// rss_trampoline FD PROGRAM [ARGS...]: runs PROGRAM and writes to file descriptor FD one line,
// "<exit status> <peak KiB> <wall s> <cpu s>", from wait4.
//
// Linux keeps a process's peak resident memory across exec, so a child forked by a big
// benchmark starts with the benchmark's peak. This program links nothing but the C library:
// the child it forks starts from its own tiny image, and the peak is the command's own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double Seconds(timespec t) {
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Seconds(timeval t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rss_trampoline FD PROGRAM [ARGS...]\n");
        return 127;
    }
    const int report = std::atoi(argv[1]);
    // The command must not hold the report open: the reader waits for its end.
    if (fcntl(report, F_SETFD, FD_CLOEXEC) != 0) return 127;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char line[128];
    const int n =
        std::snprintf(line, sizeof line, "%d %ld %.6f %.6f\n", code, usage.ru_maxrss,
                      Seconds(t1) - Seconds(t0), Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    if (n <= 0 || write(report, line, std::size_t(n)) != n) return 127;
    return code;
}
