// The FSEQ sequence reader over arbitrary files: it may refuse them, never crash or over-read,
// and what it reads frame by frame (with the reader thread) is what the whole-file check reads.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "show/fseq_info.h"
#include "show/fseq_sequence.h"

namespace {

constexpr std::uint64_t kMaxBytes = 16u << 20;

int SharedFile() {
    static const int fd = memfd_create("fseq", MFD_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = SharedFile();
    if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) __builtin_trap();
        done += std::size_t(n);
    }
    std::vector<std::uint8_t> whole;
    bool whole_ok = false;
    try {
        np::TFseqReadOptions options;
        options.max_decoded_bytes = kMaxBytes;
        options.data = [&](std::span<const std::uint8_t> piece) {
            whole.insert(whole.end(), piece.begin(), piece.end());
        };
        np::ReadFseqInfo(std::span(data, size), options);
        whole_ok = true;
    } catch (const np::Error&) {
    }

    try {
        const auto sequence = np::TFseqSequence::Open(
            "/proc/self/fd/" + std::to_string(fd), {.read_ahead = 2, .max_block_bytes = kMaxBytes});
        const np::TFseqInfo& info = sequence->Info();
        // Frames of any size are read in their blocks' memory; the harness holds them all.
        const std::uint64_t frames = std::max<std::uint64_t>(info.frame_count, 1);
        if (std::uint64_t(info.channels) * frames > kMaxBytes ||
            std::uint64_t(info.ChannelSpace()) * frames > kMaxBytes)
            return 0;
        std::vector<std::uint8_t> stored(info.channels), spread(info.ChannelSpace());
        std::vector<std::uint8_t> read;
        for (std::uint32_t f = 0; f < info.frame_count; ++f) {
            sequence->ReadStoredFrame(f, stored);
            read.insert(read.end(), stored.begin(), stored.end());
            sequence->ReadFrame(f, spread);
        }
        // A jump back decodes its block again alike.
        if (info.frame_count > 0) {
            sequence->ReadStoredFrame(0, stored);
            if (!std::equal(stored.begin(), stored.end(), read.begin())) __builtin_trap();
        }
        if (!whole_ok || read != whole) __builtin_trap();
    } catch (const np::Error&) {
    }
    return 0;
}
