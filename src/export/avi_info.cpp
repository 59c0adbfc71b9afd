/*
 * Takes an AVI's frame size, counts and rate from its header list without touching the frames.
 * WalkFile steps over the top-level chunks through a read callback, which ParseAviInfo backs with
 * memory and ReadAviInfo with a descriptor, so both follow the same rules. Once the hdrl list is
 * found, it is loaded whole and ParseHeaderList goes through it, handing stream lists to
 * ParseStreamList until one is a video stream. Damage is reported by exceptions; no partly filled
 * result is returned.
 */
#include "export/avi_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "core/byte_reader.h"
#include "core/checked.h"
#include "core/errors.h"
#include "export/riff_avi.h"

namespace np {
namespace {

constexpr std::uint64_t kMaxHeaderList = 16 << 20;  // far above any real header list
// Bounds the walk through a file whose header list is missing or far in.
constexpr int kMaxChunksBeforeHeader = 64;

// Reads exactly out.size() bytes at an offset, or fewer at the end of the data.
using ReadAtFn = std::function<std::size_t(std::uint64_t, std::span<std::uint8_t>)>;

void ParseStreamList(ByteReader& r, AviInfo& info, bool& have_video) {
    bool is_video = false;
    // Work on a copy: strh and strf values reach info only if the stream proves to be video.
    AviInfo found = info;
    while (r.remaining() >= 8) {
        const std::uint32_t id = r.ReadU32("stream chunk id");
        const std::uint32_t size = r.ReadU32("stream chunk size");
        ByteReader chunk(r.ReadBytes(size, "stream chunk"));
        // RIFF pads odd chunks to an even length without counting the pad byte, which may be
        // absent after the last one.
        if (size & 1 && !r.at_end()) r.Skip(1);
        if (id == FourCC("strh")) {
            is_video = chunk.ReadU32("stream type") == FourCC("vids");
            chunk.Skip(4 + 4 + 2 + 2 + 4, "stream header");
            found.dwScale = chunk.ReadU32("dwScale");
            found.dwRate = chunk.ReadU32("dwRate");
            chunk.Skip(4, "dwStart");
            found.dwLength = chunk.ReadU32("dwLength");
        } else if (id == FourCC("strf") && is_video && (info.dwWidth == 0 || info.dwHeight == 0)) {
            // The main header's size wins; biWidth and biHeight only fill a dimension it left at
            // 0.
            chunk.Skip(4, "biSize");
            const std::int32_t w = chunk.ReadI32("biWidth");
            const std::int32_t h = chunk.ReadI32("biHeight");
            if (found.dwWidth == 0 && w > 0) found.dwWidth = std::uint32_t(w);
            // A negative biHeight marks rows stored top-down. Negating in unsigned arithmetic
            // turns -240 into 240 and is defined even for the lowest int32.
            if (found.dwHeight == 0 && h != 0)
                found.dwHeight = h > 0 ? std::uint32_t(h) : 0u - std::uint32_t(h);
        }
    }
    if (is_video) {
        info = found;
        have_video = true;
    }
}

// Stops at the first video stream. A stream list ahead of avih is passed over, since its fallback
// needs the main header's size.
AviInfo ParseHeaderList(std::span<const std::uint8_t> body) {
    AviInfo info;
    bool have_main = false, have_video = false;
    ByteReader r(body);
    while (r.remaining() >= 8 && !have_video) {
        const std::uint32_t id = r.ReadU32("header chunk id");
        const std::uint32_t size = r.ReadU32("header chunk size");
        ByteReader chunk(r.ReadBytes(size, "header chunk"));
        if (size & 1 && !r.at_end()) r.Skip(1);
        if (id == FourCC("avih")) {
            info.dwMicroSecPerFrame = chunk.ReadU32("dwMicroSecPerFrame");
            chunk.Skip(12, "main header");
            info.dwTotalFrames = chunk.ReadU32("dwTotalFrames");
            chunk.Skip(4, "dwInitialFrames");
            info.dwStreams = chunk.ReadU32("dwStreams");
            chunk.Skip(4, "dwSuggestedBufferSize");
            info.dwWidth = chunk.ReadU32("dwWidth");
            info.dwHeight = chunk.ReadU32("dwHeight");
            have_main = true;
        } else if (id == FourCC("LIST") && size >= 4 &&
                   chunk.ReadU32("list type") == FourCC("strl") && have_main) {
            // The condition above has already read the list type, so the chunk now stands at the
            // first stream chunk.
            ParseStreamList(chunk, info, have_video);
        }
    }
    if (!have_main) throw CorruptDataError(Msg::AviNoMainHeader);
    if (!have_video) throw CorruptDataError(Msg::AviNoVideoStream);
    return info;
}

AviInfo WalkFile(std::uint64_t file_size, const ReadAtFn& read_at) {
    std::uint8_t head[12];
    if (read_at(0, head) < sizeof head) throw CorruptDataError(Msg::AviTooShort);
    ByteReader h(head);
    const std::uint32_t riff = h.ReadU32();
    const std::uint32_t riff_size = h.ReadU32();
    const std::uint32_t form = h.ReadU32();
    if (riff != FourCC("RIFF") || form != FourCC("AVI "))
        throw CorruptDataError(Msg::AviNoRiffHeader);
    // The RIFF size leaves out its own 8-byte header; a file cut short ends earlier than it
    // claims.
    const std::uint64_t end = std::min<std::uint64_t>(file_size, 8 + std::uint64_t(riff_size));

    std::uint64_t pos = 12;
    for (int n = 0; n < kMaxChunksBeforeHeader && pos + 12 <= end; ++n) {
        std::uint8_t ck[12];
        if (read_at(pos, ck) < sizeof ck) break;
        ByteReader c(ck);
        const std::uint32_t id = c.ReadU32();
        const std::uint32_t size = c.ReadU32();
        const std::uint32_t type = c.ReadU32();
        if (id == FourCC("LIST") && type == FourCC("hdrl")) {
            if (size < 4) throw CorruptDataError(Msg::AviHeaderListSize);
            // The list size includes the 4-byte type already read.
            const std::uint64_t body = size - 4;
            // Checked before the buffer is allocated, so a damaged size cannot ask for gigabytes.
            if (body > kMaxHeaderList) throw CorruptDataError(Msg::AviHeaderListSize);
            if (pos + 12 + body > end)
                throw TruncatedDataError("AVI header list", std::int64_t(pos + 12),
                                         std::int64_t(body), std::int64_t(end - pos - 12));
            std::vector<std::uint8_t> bytes(body);
            if (read_at(pos + 12, bytes) < body)
                throw TruncatedDataError("AVI header list", std::int64_t(pos + 12),
                                         std::int64_t(body), 0);
            return ParseHeaderList(bytes);
        }
        // Frames begin here; a header list after them is not looked for.
        if (id == FourCC("LIST") && type == FourCC("movi")) break;
        // A chunk of size 5 takes 8 + 5 + 1 = 14 bytes with its pad byte.
        pos += 8 + std::uint64_t(size) + (size & 1);
    }
    throw CorruptDataError(Msg::AviNoHeaderList);
}

}  // namespace

AviInfo ParseAviInfo(std::span<const std::uint8_t> file) {
    return WalkFile(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> out) {
        // Without this, file.size() - offset would wrap around.
        if (offset >= file.size()) return std::size_t(0);
        const std::size_t n = std::min<std::uint64_t>(out.size(), file.size() - offset);
        if (n > 0) std::memcpy(out.data(), file.data() + offset, n);
        return n;
    });
}

AviInfo ReadAviInfo(const std::string& file_name) {
    const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(Msg::AviCannotOpen, {file_name, std::strerror(errno)}, 0);
    // Closes the descriptor on each way out, exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw FileError(Msg::AviCannotRead, {file_name, std::strerror(errno)}, 0);
    return WalkFile(
        std::uint64_t(st.st_size), [&](std::uint64_t offset, std::span<std::uint8_t> out) {
            std::size_t done = 0;
            while (done < out.size()) {
                const ssize_t n =
                    ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0)
                    throw FileError(Msg::AviCannotRead, {file_name, std::strerror(errno)}, 0);
                // End of file: the short count tells WalkFile that the data stops here.
                if (n == 0) break;
                done += std::size_t(n);
            }
            return done;
        });
}

std::int32_t AviFrameIntervalMs(const AviInfo& info) {
    if (info.dwRate == 0) throw CorruptDataError(Msg::AviRateZero);
    // A scale of 1 and a rate of 2500 give 0.4, rounded to 0 and refused below.
    const std::int32_t ms = RoundHalfEven(1000.0 * double(info.dwScale) / double(info.dwRate));
    if (ms <= 0) throw CorruptDataError(Msg::AviFramesTooShort);
    return ms;
}

}  // namespace np
