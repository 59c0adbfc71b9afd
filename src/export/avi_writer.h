#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "export/dib.h"
#include "export/riff_avi.h"
#include "shapes/point.h"  // TRect

namespace np {

inline constexpr const char* kAviCreateFileFailed = Chinese(Msg::AviCreateFileFailed);
inline constexpr const char* kAviCreateStreamFailed = Chinese(Msg::AviCreateStreamFailed);
inline constexpr const char* kAviInvalidBitmap = Chinese(Msg::AviInvalidBitmap);
// Completing the file on Finish failed (its last bytes, index or header could not be written).
inline constexpr const char* kAviFinishFailed = Chinese(Msg::AviFinishFailed);

// An AVI writer failure: its text is the writer's own (one of the catalogue's); cause() the
// system's reason, if any.
class AviWriterError : public Error {
  public:
    explicit AviWriterError(Msg id, std::string cause = {}, std::vector<std::string> details = {})
        : Error(id, std::move(details)), cause_(std::move(cause)) {}
    const std::string& cause() const { return cause_; }

  private:
    std::string cause_;
};

// "Failed to add frame to AVI. Err=" and the code as 8 upper-case hex digits (two's complement).
std::string AddFrameErrorText(std::int32_t code);

// Where a w × h source goes in a W × H frame: never enlarged, otherwise shrunk keeping its
// aspect, centred.
TRect FitRectangle(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H);

class TAviWriter;
using TProcessNotify = std::function<void(TAviWriter& sender, std::uint8_t Prent)>;

// Writes bitmaps as an uncompressed AVI file: StartFile8/24 (frame 0), Append8/24 at positions
// 1, 2, …, Finish. Properties are plain fields, read when a file is started.
class TAviWriter {
  public:
    TAviWriter();
    ~TAviWriter();
    TAviWriter(const TAviWriter&) = delete;
    TAviWriter& operator=(const TAviWriter&) = delete;

    std::int32_t Height;  // default: screen height div 10
    std::int32_t Width;   // default: screen width div 10
    bool Stretch = true;
    std::int32_t FrameTime = 1000;  // milliseconds per frame
    std::string FileName;
    TProcessNotify OnProcess;

    void StartFile24(const QImage& source) { StartFile(source, 24); }
    void StartFile8(const QImage& source) { StartFile(source, 8); }
    void Append24(const QImage& source, std::int32_t position) { Append(source, position, 24); }
    void Append8(const QImage& source, std::int32_t position) { Append(source, position, 8); }
    // The same with frames already packed as the file stores them (PackFrame of a composed
    // frame of Width × Height): frames packed on other threads are only written here.
    void StartFilePacked(std::span<const std::uint8_t> sample, std::int32_t bits);
    void AppendPacked(std::span<const std::uint8_t> sample, std::int32_t position,
                      std::int32_t bits);
    // Completes and closes the open file; does nothing when none is open. A file that could
    // not be completed raises kAviFinishFailed (the handles are cleared all the same).
    void Finish();
    // Closes the open file and removes it: a file of that name before is left as it was.
    void Abandon() noexcept { file_.Abandon(); }

    bool IsOpen() const { return file_.is_open(); }
    // Composes `source` into the frame (Stretch rules) and returns the composed frame; a
    // source that already is the frame, pixel for pixel, is returned itself.
    const QImage& ComposeFrame(const QImage& source);
    const QImage& WorkBitmap() const { return work_; }

    // Bytes of one stored frame of `frame`'s size at 8 or 24 bits, and the frame packed into
    // them: rows bottom-up, BGR or halftone indexes, each row padded to 32 bits with zeros.
    // Safe to call from any thread.
    static std::size_t PackedFrameSize(QSize frame, std::int32_t bits);
    static void PackFrame(const QImage& frame, std::int32_t bits, std::span<std::uint8_t> out);

  private:
    void OpenFile(std::int32_t bits);
    void StartFile(const QImage& source, std::int32_t bits);
    // The checks before a frame is stored; the header of the stored frame.
    BitmapInfoHeader BeginFrame(std::int32_t bits, bool first);
    void WritePacked(std::span<const std::uint8_t> sample, std::int32_t position, std::int32_t bits,
                     bool first);
    void Append(const QImage& source, std::int32_t position, std::int32_t bits);
    void WriteFrame(const QImage& source, std::int32_t position, std::int32_t bits, bool first);
    static void ConvertRow(const QImage& frame, std::int32_t bits, int y,
                           std::span<std::uint8_t> row);

    QImage work_;
    RiffAviFile file_;
    std::int32_t depth_ = 0;
};

}  // namespace np
