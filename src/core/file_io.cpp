#include "core/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/errors.h"

namespace np {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void Fail(const char* action, const std::string& path, int err) {
    throw FileError(std::string("Cannot ") + action + " '" + path + "': " + std::strerror(err));
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) Fail("open", path, errno);
    // Read straight into the buffer; a file that grows while read is taken up to its end.
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    std::size_t want = 1 << 16;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        long size = std::ftell(f.get());
        if (size > 0) want = std::size_t(size) + 1;
        std::rewind(f.get());
    }
    for (;;) {
        bytes.resize(used + want);
        std::size_t n = std::fread(bytes.data() + used, 1, want, f.get());
        used += n;
        if (n < want) break;
        want = used;
    }
    bytes.resize(used);
    if (std::ferror(f.get())) Fail("read", path, errno);
    return bytes;
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) Fail("create", path, errno);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        Fail("write", path, errno);
    if (std::fclose(f.release()) != 0) Fail("write", path, errno);
}

}  // namespace np
