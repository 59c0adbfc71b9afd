#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/replacing_file.h"

struct iovec;

namespace np {

constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

inline constexpr std::uint32_t kAviKeyFrame = 0x10;           // AVIIF_KEYFRAME
inline constexpr std::uint32_t kAviHasIndex = 0x10;           // AVIF_HASINDEX
inline constexpr std::uint64_t kAviMaxFileSize = 0x7FFFFFFF;  // what RIFF AVI 1.0 readers take

// What is recorded of a stream: the fields of its stream header that are not zero.
struct AviStreamInfo {
    std::uint32_t fccType = FourCC("vids");
    std::uint32_t fccHandler = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwScale = 0;
    std::uint32_t dwRate = 0;
    std::uint32_t dwSuggestedBufferSize = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // rcFrame
};

// A RIFF AVI 1.0 file with one video stream, written sequentially through one buffer:
// RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf } }, LIST 'movi' { 00db … }, idx1 }.
// Sizes, frame counts and the index are completed by Release. Operations return 0 or an error
// code (an errno value); error_text() tells the cause of the last failure.
class RiffAviFile {
  public:
    RiffAviFile() = default;
    ~RiffAviFile();
    RiffAviFile(const RiffAviFile&) = delete;
    RiffAviFile& operator=(const RiffAviFile&) = delete;

    // Starts `path` anew. The bytes go to a temporary file beside it, which Release renames
    // over `path` once the file is complete.
    int Create(const std::string& path);
    // Records the stream header; refuses a second stream, a zero scale or rate, or a frame
    // rectangle that does not fit the header's 16-bit fields.
    int CreateStream(const AviStreamInfo& info);
    // The stream format (a BITMAPINFOHEADER and its colour table); only at position 0, once.
    int SetFormat(std::int32_t position, std::span<const std::uint8_t> format);
    // One '00db' chunk; positions run 0, 1, 2, … without gaps. A sample that would take the
    // file past kAviMaxFileSize is refused with EFBIG.
    int WriteSample(std::int32_t position, std::span<const std::uint8_t> data, std::uint32_t flags);
    // The same in pieces, straight into the file's buffer: BeginSample; SampleSpace (room for
    // at least `at_least` bytes, at most what the frame still needs; empty after a failure),
    // fill it, CommitSampleBytes; … ; EndSample once all `size` bytes are in.
    int BeginSample(std::int32_t position, std::uint64_t size, std::uint32_t flags);
    std::span<std::uint8_t> SampleSpace(std::size_t at_least);
    void CommitSampleBytes(std::size_t n);
    int EndSample();
    // Completes the file and closes it. After a failed write the file keeps every sample that
    // reached the disk whole. A file without a format or without a whole frame holds no video:
    // it is removed and a file of that name before is left alone.
    int Release();
    // Closes the file and removes it, leaving a file of that name before as it was.
    void Abandon() noexcept;

    bool is_open() const { return fd_ >= 0; }
    std::int32_t samples() const { return std::int32_t(index_.size()); }
    const std::string& error_text() const { return error_text_; }
    int error_code() const { return error_code_; }  // of the last failure

    // Size of a finished file with `samples` samples of `sample_size` bytes each.
    static std::uint64_t FileSizeFor(std::uint32_t format_size, std::uint32_t sample_size,
                                     std::uint64_t samples);

  private:
    struct IndexEntry {
        std::uint64_t offset;  // of the chunk header in the file
        std::uint32_t size;
        std::uint32_t flags;
    };

    int Fail(int code, const std::string& text);
    int FailErrno(const char* action);
    int Flush();
    void StartWriteback();
    int WriteParts(::iovec* parts, int count);
    int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> HeaderBytes(bool has_index) const;
    std::uint64_t MoviStart() const { return header_size_ - 4; }  // the 'movi' fourcc

    std::unique_ptr<TReplacingFile> out_;
    int fd_ = -1;  // out_'s
    std::string path_;
    bool has_stream_ = false;
    bool has_format_ = false;
    AviStreamInfo info_;
    std::vector<std::uint8_t> format_;
    std::uint64_t header_size_ = 0;           // bytes up to the first chunk of 'movi'
    std::uint64_t end_ = 0;                   // file offset after everything buffered
    std::uint64_t on_disk_ = 0;               // file offset up to which bytes reached the file
    std::uint64_t written_back_ = 0;          // bytes before it handed to the disk early
    std::unique_ptr<std::uint8_t[]> buffer_;  // bytes from on_disk_ on, not yet written
    std::size_t used_ = 0;
    bool pending_ = false;  // a sample begun and not ended
    IndexEntry pending_entry_{};
    std::uint64_t sample_left_ = 0;
    std::vector<IndexEntry> index_;
    int sticky_error_ = 0;
    std::string error_text_;
    int error_code_ = 0;
};

}  // namespace np
