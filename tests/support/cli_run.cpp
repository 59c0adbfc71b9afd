/*
 * Joins separately quoted arguments into one shell command, reads its merged output to the end
 * through a pipe, then turns the wait status into an exit status.
 */
#include "support/cli_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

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
    // The wait status packs the exit code with other bits; after a signal there is no code to
    // extract.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

}  // namespace np::test
