#pragma once

// What another process has open: an export writes its file unnamed, so the folder shows
// nothing until it is done, but /proc shows the file and how far it has got.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace np::testing {

struct OpenFile {
    int fd = -1;
    std::string name;         // as /proc gives it: "/dir/#1234 (deleted)" for an unnamed file
    std::int64_t offset = 0;  // where the next write() goes
    std::int64_t size = 0;
};

// The regular files process `pid` holds open for writing in `folder`.
std::vector<OpenFile> FilesOpenIn(pid_t pid, const std::string& folder);

// The furthest offset among them: how much a sequential writer has written so far.
std::int64_t FurthestOffsetIn(pid_t pid, const std::string& folder);

}  // namespace np::testing
