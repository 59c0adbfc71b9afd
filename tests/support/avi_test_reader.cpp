/*
 * Parses a whole AVI held in memory into an AviContents, and runs ffprobe and ffmpeg as a second,
 * independent way of reading one. ReadAviContents makes a single forward pass: the list sizes
 * become end positions that the reader must land on exactly, and a mismatch throws
 * std::runtime_error. DecodeFrame then needs only the parsed format, palette and chunk bytes,
 * while the ffmpeg helpers take a path, so a file built in memory has to be saved first. Both
 * decoders yield top-down Format_RGB32 images, which lets their pixels be compared.
 */
#include "support/avi_test_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/byte_reader.h"
#include "core/file_io.h"
#include "export/riff_avi.h"

namespace np::testing {
namespace {

[[noreturn]] void Bad(const std::string& what) {
    throw std::runtime_error("AVI structure: " + what);
}

void Expect(bool ok, const std::string& what) {
    if (!ok) Bad(what);
}

// Takes the low byte first, as the code lies in the file: 0x46464952 gives "RIFF".
std::string Cc(std::uint32_t v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
    return s;
}

// The array reference of five chars admits only four-letter literals with their terminator, so a
// code of the wrong length does not compile.
void ExpectId(ByteReader& r, const char (&id)[5], const char* where) {
    const std::uint32_t got = r.ReadU32(where);
    Expect(got == FourCC(id),
           std::string(where) + ": expected '" + id + "', found '" + Cc(got) + "'");
}

// Reads the pipe to its end before pclose, since the exit status is known only once the command
// has finished. Output of a failed command is dropped and the failure thrown.
std::string RunCapture(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    // Appending by count, not as a C string, keeps the zero bytes that raw video and sound are
    // full of.
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("command failed: " + command);
    return out;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

AviContents ReadAviContents(const std::vector<std::uint8_t>& file) {
    AviContents avi;
    ByteReader r(file);
    ExpectId(r, "RIFF", "file");
    avi.riff_size = r.ReadU32();
    // The size leaves out the RIFF code and the size field itself, so a file of 1000 bytes must
    // store 992.
    Expect(avi.riff_size == file.size() - 8, "RIFF size is not the file size less 8");
    ExpectId(r, "AVI ", "RIFF form");

    ExpectId(r, "LIST", "first list");
    const std::uint32_t hdrl_size = r.ReadU32();
    // A list's size counts from its type code, so the end is worked out here, before "hdrl" is
    // read.
    const std::size_t hdrl_end = r.position() + hdrl_size;
    ExpectId(r, "hdrl", "first list type");
    ExpectId(r, "avih", "main header");
    Expect(r.ReadU32() == 56, "avih size");
    MainHeader& m = avi.avih;
    // The order of this list is the order in the file; its 14 fields of 4 bytes make up the 56
    // checked above.
    for (std::uint32_t* f :
         {&m.dwMicroSecPerFrame, &m.dwMaxBytesPerSec, &m.dwPaddingGranularity, &m.dwFlags,
          &m.dwTotalFrames, &m.dwInitialFrames, &m.dwStreams, &m.dwSuggestedBufferSize, &m.dwWidth,
          &m.dwHeight, &m.dwReserved[0], &m.dwReserved[1], &m.dwReserved[2], &m.dwReserved[3]})
        *f = r.ReadU32();

    ExpectId(r, "LIST", "stream list");
    const std::uint32_t strl_size = r.ReadU32();
    const std::size_t strl_end = r.position() + strl_size;
    ExpectId(r, "strl", "stream list type");
    ExpectId(r, "strh", "stream header");
    Expect(r.ReadU32() == 56, "strh size");
    StreamHeader& s = avi.strh;
    s.fccType = r.ReadU32();
    s.fccHandler = r.ReadU32();
    s.dwFlags = r.ReadU32();
    s.wPriority = r.ReadU16();
    s.wLanguage = r.ReadU16();
    for (std::uint32_t* f : {&s.dwInitialFrames, &s.dwScale, &s.dwRate, &s.dwStart, &s.dwLength,
                             &s.dwSuggestedBufferSize, &s.dwQuality, &s.dwSampleSize})
        *f = r.ReadU32();
    s.left = r.ReadI16();
    s.top = r.ReadI16();
    s.right = r.ReadI16();
    s.bottom = r.ReadI16();
    ExpectId(r, "strf", "stream format");
    avi.strf_size = r.ReadU32();
    // Taken before the header is read, because the size covers the header and the palette
    // together.
    const std::size_t strf_end = r.position() + avi.strf_size;
    FormatHeader& b = avi.strf;
    b.biSize = r.ReadU32();
    b.biWidth = r.ReadI32();
    b.biHeight = r.ReadI32();
    b.biPlanes = r.ReadU16();
    b.biBitCount = r.ReadU16();
    b.biCompression = r.ReadU32();
    b.biSizeImage = r.ReadU32();
    b.biXPelsPerMeter = r.ReadI32();
    b.biYPelsPerMeter = r.ReadI32();
    b.biClrUsed = r.ReadU32();
    b.biClrImportant = r.ReadU32();
    // The palette length comes from the chunk size, not from biClrUsed: after the 40 header bytes,
    // a size of 1064 leaves 256 entries and a size of 40 leaves none.
    while (r.position() + 4 <= strf_end) {
        auto q = r.ReadBytes(4);
        Expect(q[3] == 0, "RGBQUAD reserved byte");
        // The file stores blue, green, red, so the bytes are handed over in reverse.
        avi.palette.push_back(MakeColor(q[2], q[1], q[0]));
    }
    Expect(r.position() == strf_end, "strf size is not the header and whole RGBQUADs");
    if (avi.strf_size & 1) r.Skip(1);
    Expect(r.position() == strl_end, "strl holds more than strh and strf");
    // The stream list is the last thing in the header list, so both ends must fall on the same
    // position.
    Expect(r.position() == hdrl_end, "hdrl holds more than avih and strl");

    ExpectId(r, "LIST", "movi list");
    const std::uint32_t movi_size = r.ReadU32();
    // Index offsets count from the "movi" code, not from the start of the file, so its position is
    // kept.
    const std::size_t movi_fourcc = r.position();
    const std::size_t movi_end = movi_fourcc + movi_size;
    Expect(movi_end <= file.size(), "movi list passes the end of the file");
    ExpectId(r, "movi", "movi list type");
    std::vector<std::size_t> chunk_offsets;
    while (r.position() < movi_end) {
        // The first chunk is at offset 4, just past the "movi" code. If it holds 6 bytes, the next
        // is at 4 + 8 + 6 = 18.
        chunk_offsets.push_back(r.position() - movi_fourcc);
        ExpectId(r, "00db", "movi chunk");
        const std::uint32_t n = r.ReadU32();
        auto data = r.ReadBytes(n, "frame");
        avi.frames.emplace_back(data.begin(), data.end());
        // Chunks start on even offsets; the pad byte after odd data is not counted in n and does
        // not go into the frame.
        if (n & 1) r.Skip(1);
    }
    // A last chunk that runs past the list ends the loop too, and is caught here.
    Expect(r.position() == movi_end, "movi size does not end at a chunk boundary");
    // The index is optional: a file that ends with the movi list is accepted and has_index stays
    // false.
    if (!r.at_end()) {
        ExpectId(r, "idx1", "index");
        const std::uint32_t n = r.ReadU32();
        Expect(n % 16 == 0, "idx1 size is not whole entries");
        avi.has_index = true;
        for (std::uint32_t i = 0; i < n / 16; ++i) {
            // Braces fix the evaluation order from left to right, so the four reads fill the
            // fields in file order.
            IndexEntry e{r.ReadU32(), r.ReadU32(), r.ReadU32(), r.ReadU32()};
            avi.index.push_back(e);
        }
        Expect(r.at_end(), "bytes after the index");
        // Has to come before the loop below, which uses one subscript for entries, offsets and
        // frames.
        Expect(avi.index.size() == avi.frames.size(), "index entries differ from chunks");
        for (std::size_t i = 0; i < avi.index.size(); ++i) {
            Expect(avi.index[i].ckid == FourCC("00db"), "index chunk id");
            Expect(avi.index[i].dwChunkOffset == chunk_offsets[i], "index offset of a chunk");
            Expect(avi.index[i].dwChunkLength == avi.frames[i].size(), "index length of a chunk");
        }
    }
    return avi;
}

AviContents ReadAviFile(const std::string& path) {
    return ReadAviContents(ReadWholeFile(path));
}

QImage DecodeFrame(const AviContents& avi, std::size_t k) {
    const int w = avi.strf.biWidth, h = avi.strf.biHeight;
    const int bits = avi.strf.biBitCount;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4 words
    // or 16 bytes.
    const std::size_t row = std::size_t((w * bits + 31) / 32 * 4);
    QImage img(w, h, QImage::Format_RGB32);
    const std::vector<std::uint8_t>& data = avi.frames.at(k);
    if (data.size() != row * std::size_t(h)) Bad("frame size differs from the format");
    for (int y = 0; y < h; ++y) {
        // The first row stored is the bottom one, so y = 0 reads the last row of the data.
        const std::uint8_t* src = data.data() + std::size_t(h - 1 - y) * row;
        auto* dst = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (bits == 24)
                dst[x] = 0xFF000000u | (std::uint32_t(src[3 * x + 2]) << 16) |
                         (std::uint32_t(src[3 * x + 1]) << 8) | src[3 * x];
            else
                dst[x] = ToArgb(avi.palette.at(src[x]));
        }
    }
    return img;
}

bool HaveFfmpeg() {
    // The shell returns a nonzero status for a program it cannot find, so a missing tool gives
    // false, not an error.
    return std::system("ffprobe -version >/dev/null 2>&1") == 0 &&
           std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

std::vector<QJsonObject> ProbeStreams(const std::string& path) {
    const std::string out =
        RunCapture("ffprobe -v error -count_frames -show_streams -of json " + Quote(path));
    // Output that does not parse gives an empty document, and so an empty list rather than an
    // exception.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    std::vector<QJsonObject> streams;
    for (const auto& s : doc.object().value("streams").toArray()) streams.push_back(s.toObject());
    return streams;
}

std::vector<float> FfmpegDecodeSound(const std::string& path, int rate) {
    const std::string out =
        RunCapture("ffmpeg -v error -i " + Quote(path) + " -map 0:a:0 -ac 1 -ar " +
                   std::to_string(rate) + " -f f32le -");
    // The output is bare 32-bit little-endian floats, copied as they are, which relies on a
    // little-endian host. A rest shorter than one float is dropped.
    std::vector<float> samples(out.size() / sizeof(float));
    std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<QImage> FfmpegDecodeFrames(const std::string& path, int width, int height) {
    const std::string out =
        RunCapture("ffmpeg -v error -i " + Quote(path) + " -f rawvideo -pix_fmt bgra -");
    const std::size_t frame_bytes = std::size_t(width) * std::size_t(height) * 4;
    // The zero test must stand first, as it guards the remainder against division by zero. A 2 × 2
    // video needs a multiple of 16 bytes; no output at all passes and gives no frames.
    if (frame_bytes == 0 || out.size() % frame_bytes != 0)
        throw std::runtime_error("ffmpeg output is not whole frames");
    std::vector<QImage> frames;
    for (std::size_t off = 0; off < out.size(); off += frame_bytes) {
        QImage img(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* dst = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            const auto* src = reinterpret_cast<const std::uint8_t*>(out.data()) + off +
                              std::size_t(y) * std::size_t(width) * 4;
            for (int x = 0; x < width; ++x)
                dst[x] = 0xFF000000u | (std::uint32_t(src[4 * x + 2]) << 16) |
                         (std::uint32_t(src[4 * x + 1]) << 8) | src[4 * x];
        }
        frames.push_back(std::move(img));
    }
    return frames;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "neonplay-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable string, and path_ can be
    // set only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace np::testing
