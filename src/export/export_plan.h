#pragma once

#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace np {

// The export dialogs' texts as the window shows them (the catalogue's Chinese).
inline constexpr const char* kWarningTitle = Chinese(Msg::CaptionWarning);
inline constexpr const char* kInformationTitle = Chinese(Msg::CaptionInformation);
inline constexpr const char* kStartFrameTooSmall = Chinese(Msg::StartFrameTooSmall);
inline constexpr const char* kStartNotBeforeEnd = Chinese(Msg::StartNotBeforeEnd);
inline constexpr const char* kEndAfterLastFrame = Chinese(Msg::EndAfterLastFrame);
inline constexpr const char* kNoAviFileChosen = Chinese(Msg::NoAviFileChosen);
inline constexpr const char* kExportOntoShow = Chinese(Msg::ExportOntoShow);
inline constexpr const char* kAviFileDone = Chinese(Msg::AviFileDone);
inline constexpr const char* kSingleFileTooLarge = Chinese(Msg::SingleFileTooLarge);
inline constexpr const char* kNothingToExport = Chinese(Msg::NothingToExport);
inline constexpr const char* kFrameRateOutOfRange = Chinese(Msg::FrameRateOutOfRange);
inline constexpr const char* kExportFailed = Chinese(Msg::AviExportFailed);
// The stream header of an AVI file holds the frame's sides in 16 bits.
inline constexpr std::int32_t kMaxAviFrameSide = 32767;
inline constexpr const char* kAviFrameTooLarge = Chinese(Msg::AviFrameTooLarge);

// A request the export refuses before writing anything; what() is the warning text, shown
// with the title "警告"; the command line says the English of the same identity.
class ExportWarning : public Error {
  public:
    explicit ExportWarning(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
};

// "“text”不是有效的整数": a frame field that is not a decimal number.
std::string NotAnIntegerText(std::string_view text);
// A frame field as typed: optional blanks, an optional sign, decimal digits, within int32.
std::optional<std::int32_t> ParseFrameNumber(std::string_view text);

// The range checks of OK and Start, in order: the first that fails, or nothing when accepted.
std::optional<Msg> ExportRangeProblem(std::int32_t start, std::int32_t end,
                                      std::int32_t frame_count);
// The same as the window words it.
std::optional<std::string> CheckExportRange(std::int32_t start, std::int32_t end,
                                            std::int32_t frame_count);
// The same checks for a request, which may take start == end as a range of one frame.
std::optional<Msg> CheckRequestRange(std::int32_t start, std::int32_t end, std::int32_t frame_count,
                                     bool one_frame_range);

// RadioGroup1: item 0 "大小优先（256色）" is 8 bits, item 1 "画质优先（24位真彩）" 24 bits.
enum class TExportQuality { Colors256 = 0, TrueColor = 1 };
inline std::int32_t BitsOf(TExportQuality q) {
    return q == TExportQuality::Colors256 ? 8 : 24;
}

// Frames are stamped with a black band holding the icon picture at its right end.
inline constexpr std::int32_t kExportBandHeight = 15;
QSize ExportBitmapSize(QSize frame_size);

// Per-file budget of the split option: 640 × 1,048,576 bytes of BMP-sized frames.
inline constexpr std::int64_t kSplitLimitBytes = 671088640;
// Size of a w × h bitmap as a BMP file (headers, colour table at 8 bits, padded rows).
std::int64_t BmpFileSize(std::int32_t width, std::int32_t height, std::int32_t bits);
// kSplitLimitBytes div BmpFileSize, and at least 1 (a frame larger than the budget gets a
// file of its own).
std::int32_t FramesPerFile(std::int32_t width, std::int32_t height, std::int32_t bits);

// File k (1, 2, …) of a split series: the entered name less its last four characters, then k,
// then ".avi" (a.avi → a1.avi; clip.mpeg → clip.1.avi).
std::string SplitFileName(const std::string& entered, std::int32_t k);

struct TExportRequest {
    std::string file_name;   // as entered
    std::int32_t start = 1;  // frame numbers 1 … FrameCount, both written
    std::int32_t end = 1;
    TExportQuality quality = TExportQuality::Colors256;
    bool split = false;
    std::int32_t frames_per_second = 20;  // 1 … 50
    // The frame-range dialog asks for a start before the end; elsewhere start == end is a
    // range of one frame.
    bool one_frame_range = false;
};

struct TExportFile {
    std::string file_name;
    std::int32_t first = 0;  // 0-based frame index
    std::int32_t count = 0;
};

struct TExportPlan {
    QSize frame_size;   // the show's frame
    QSize bitmap_size;  // the ExportBitmap: the frame over the band
    std::int32_t bits = 8;
    std::int32_t frame_time = 50;  // ms per frame, 1000 div frames per second
    std::int32_t last_index = 0;   // 0-based index of the end frame; the gauge reaches 100 there
    std::int64_t bmp_size = 0;     // one ExportBitmap as a BMP file
    std::int32_t frames_per_file = 0;
    std::vector<TExportFile> files;  // one, or the split series
};

// Checks a request against the show as it is now and lays out the files. Raises
// ExportWarning with the first text that applies: no file name, the range checks, the frame
// rate, an empty frame, a single file too large for RIFF AVI 1.0.
TExportPlan PlanExport(const TExportRequest& request, QSize frame_size, std::int32_t frame_count);

// The gauge after the frame with 0-based index `index` has been written, when it reaches 100
// at `last_index`.
std::int32_t GaugeAfterFrame(std::int32_t last_index, std::int32_t index);
inline std::int32_t GaugeAfterFrame(const TExportPlan& plan, std::int32_t index) {
    return GaugeAfterFrame(plan.last_index, index);
}

}  // namespace np
