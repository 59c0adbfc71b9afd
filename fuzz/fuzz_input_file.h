// The input written to a file of the harness's own, for the readers that take theirs from one.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "core/file_io.h"

namespace np::fuzz {

inline std::string& InputFilePath() {
    static std::string path;
    return path;
}

// `harness` names the file; it is removed when the fuzzer ends (libFuzzer ends with exit()).
inline const std::string& InputFile(std::span<const std::uint8_t> bytes, const char* harness) {
    std::string& path = InputFilePath();
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                (std::string(harness) + "." + std::to_string(::getpid())))
                   .string();
        std::atexit([] { ::unlink(InputFilePath().c_str()); });
    }
    WriteWholeFile(path, bytes);
    return path;
}

}  // namespace np::fuzz
