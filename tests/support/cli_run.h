#pragma once

// Runs neonplay-cli as a user would, from a shell, and keeps what it printed.

#include <cstdint>
#include <string>
#include <vector>

namespace np::test {

struct CliRun {
    int status = -1;  // the exit status; -1 when it died from a signal or could not start
    std::string out;  // standard output and error together
};

// One argument for the shell, in single quotes.
std::string ShellQuote(const std::string& arg);

CliRun RunCli(const std::vector<std::string>& args);

// The peak memory of one neonplay-cli run, in bytes; -1 when it did not exit with 0.
std::int64_t PeakMemoryOfCli(std::vector<std::string> args);

}  // namespace np::test
