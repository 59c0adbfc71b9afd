/*
 * Starts the command-line program in two ways: RunCli through a shell to collect its output,
 * PeakMemoryOfCli directly to measure it.
 */
#include "support/cli_run.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

extern char** environ;

namespace np::test {

std::string ShellQuote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CliRun RunCli(const std::vector<std::string>& args) {
    std::string command = ShellQuote(NEONPLAY_CLI_PATH);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " 2>&1";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        run.out.append(buf.data(), n);
    const int raw = pclose(pipe);
    // pclose gives a wait status, not the exit code, so it has to be unpacked.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::int64_t PeakMemoryOfCli(std::vector<std::string> args) {
    // Must precede the loop below: inserting moves the strings and would invalidate pointers
    // already taken.
    args.insert(args.begin(), NEONPLAY_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Without a shell between, wait4 reports the usage of the program itself.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int raw = 0;
    struct rusage usage = {};
    if (::wait4(pid, &raw, 0, &usage) != pid || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return -1;
    // Linux counts ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
    return std::int64_t(usage.ru_maxrss) * 1024;
}

}  // namespace np::test
