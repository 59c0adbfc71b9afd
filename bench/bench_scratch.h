#pragma once

// A folder of its own for the files one benchmark run writes.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace np::bench {

// Made under `base` at the first call; later calls answer the same folder.
inline const std::string& ScratchFolder(
    const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    static const std::string dir = [&] {
        std::string pattern = (base / "np-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

inline std::string ScratchPath(const char* name) {
    return ScratchFolder() + "/" + name;
}

inline void RemoveScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(ScratchFolder(), ec);
}

}  // namespace np::bench
