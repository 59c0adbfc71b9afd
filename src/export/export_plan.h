#pragma once

#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace np {

// The export dialogs' own texts.
inline constexpr char kWarningTitle[] = "警告";
inline constexpr char kInformationTitle[] = "信息";
inline constexpr char kStartFrameTooSmall[] = "开始帧太小";
inline constexpr char kStartNotBeforeEnd[] = "开始帧大于或等于结束帧";
inline constexpr char kEndAfterLastFrame[] = "结束帧大于动画的最大帧";
inline constexpr char kNoAviFileChosen[] = "你没有选择AVI文件";
inline constexpr char kExportOntoShow[] = "不能导出到正在导出的动画文件本身，请另选一个文件名";
inline constexpr char kAviFileDone[] = "AVI文件制作完成";
inline constexpr char kSingleFileTooLarge[] =
    "单个AVI文件将超过2GB，多数播放器无法打开。请在“设置节拍范围”中勾选“AVI大于640M分割”后再制作。";
inline constexpr char kNothingToExport[] = "没有可导出的画面";
inline constexpr char kFrameRateOutOfRange[] = "播放速度必须在1到50帧/秒之间";
inline constexpr char kExportFailed[] = "AVI文件制作失败：";
// The stream header of an AVI file holds the frame's sides in 16 bits.
inline constexpr std::int32_t kMaxAviFrameSide = 32767;
inline constexpr char kAviFrameTooLarge[] = "画面太大，无法制作AVI文件（每边最多32767像素）";

// A request the export refuses before writing anything; what() is the warning text, shown
// with the title "警告".
class ExportWarning : public Error {
  public:
    explicit ExportWarning(const std::string& text) : Error(text) {}
};

// "“text”不是有效的整数": a frame field that is not a decimal number.
std::string NotAnIntegerText(std::string_view text);
// A frame field as typed: optional blanks, an optional sign, decimal digits, within int32.
std::optional<std::int32_t> ParseFrameNumber(std::string_view text);

// The range checks of OK and Start, in order; the warning text, or nothing when accepted.
std::optional<std::string> CheckExportRange(std::int32_t start, std::int32_t end,
                                            std::int32_t frame_count);
// The same checks for a request, which may take start == end as a range of one frame.
std::optional<std::string> CheckRequestRange(std::int32_t start, std::int32_t end,
                                             std::int32_t frame_count, bool one_frame_range);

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
