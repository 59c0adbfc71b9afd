/*
 * Turns an export request into a TExportPlan, or refuses it with an ExportWarning before a frame
 * is drawn or a file opened. PlanExport checks the name, range, rate and frame size in that order,
 * works out the bitmap and its size on disk, then divides the frames into files if asked. Its last
 * check measures each resulting file against the AVI size limit. The helpers keep no state, so
 * typed fields can be parsed and checked without a plan.
 */
#include "export/export_plan.h"

#include <cctype>
#include <charconv>

#include "core/app_icon.h"
#include "core/checked.h"
#include "export/dib.h"
#include "export/riff_avi.h"

namespace np {

std::string NotAnIntegerText(std::string_view text) {
    return Format(Msg::NotAnInteger, Language::Chinese, {text});
}

std::optional<std::int32_t> ParseFrameNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // from_chars takes a minus sign but no plus, so the plus is removed here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must run to the very end: "12a" stops early and is refused, as is a value beyond
    // int32.
    if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Msg> ExportRangeProblem(std::int32_t start, std::int32_t end,
                                      std::int32_t frame_count) {
    if (start < 1) return Msg::StartFrameTooSmall;
    if (start >= end) return Msg::StartNotBeforeEnd;
    if (end > frame_count) return Msg::EndAfterLastFrame;
    return std::nullopt;
}

std::optional<std::string> CheckExportRange(std::int32_t start, std::int32_t end,
                                            std::int32_t frame_count) {
    if (const std::optional<Msg> problem = ExportRangeProblem(start, end, frame_count))
        return Chinese(*problem);
    return std::nullopt;
}

QSize ExportBitmapSize(QSize frame_size) {
    return {frame_size.width(),
            CheckedAdd(CheckedAdd(frame_size.height(), kIconPictureHeight), kExportBandHeight)};
}

std::int64_t BmpFileSize(std::int32_t width, std::int32_t height, std::int32_t bits) {
    // File header, info header and, at 8 bits, 256 colours of four bytes. A 100 × 100 bitmap at 8
    // bits takes 1078 + 100 × 100 = 11078 bytes, which makes 60578 frames per file.
    const std::int64_t headers = 14 + 40 + (bits == 8 ? 256 * 4 : 0);
    return headers + std::int64_t(DibRowBytes(width, bits)) * height;
}

std::int32_t FramesPerFile(std::int32_t width, std::int32_t height, std::int32_t bits) {
    const std::int64_t frames = kSplitLimitBytes / BmpFileSize(width, height, bits);
    return frames < 1 ? 1 : std::int32_t(frames);
}

std::string SplitFileName(const std::string& entered, std::int32_t k) {
    // Four characters, not bytes: step back over UTF-8 continuation bytes.
    std::size_t cut = entered.size();
    // A name of four characters or fewer is used up entirely: "ab" with k = 2 becomes "2.avi".
    for (int chars = 0; chars < 4 && cut > 0; ++chars) {
        --cut;
        while (cut > 0 && (static_cast<unsigned char>(entered[cut]) & 0xC0) == 0x80) --cut;
    }
    return entered.substr(0, cut) + std::to_string(k) + ".avi";
}

std::optional<Msg> CheckRequestRange(std::int32_t start, std::int32_t end, std::int32_t frame_count,
                                     bool one_frame_range) {
    if (one_frame_range && start == end && start >= 1 && end <= frame_count) return std::nullopt;
    return ExportRangeProblem(start, end, frame_count);
}

TExportPlan PlanExport(const TExportRequest& request, QSize frame_size, std::int32_t frame_count) {
    if (request.file_name.empty()) throw ExportWarning(Msg::NoAviFileChosen);
    if (auto warning =
            CheckRequestRange(request.start, request.end, frame_count, request.one_frame_range))
        throw ExportWarning(*warning);
    if (request.frames_per_second < 1 || request.frames_per_second > 50)
        throw ExportWarning(Msg::FrameRateOutOfRange);
    if (frame_size.isEmpty()) throw ExportWarning(Msg::NothingToExport);

    TExportPlan plan;
    plan.frame_size = frame_size;
    plan.bitmap_size = ExportBitmapSize(frame_size);
    plan.bits = BitsOf(request.quality);
    // The rate check above rules out a division by zero. The fraction is dropped: 30 frames per
    // second become 33 ms.
    plan.frame_time = 1000 / request.frames_per_second;
    plan.last_index = request.end - 1;
    const std::int32_t w = plan.bitmap_size.width(), h = plan.bitmap_size.height();
    // Refused here, before a frame bitmap of that size is made.
    if (w > kMaxAviFrameSide || h > kMaxAviFrameSide) throw ExportWarning(Msg::AviFrameTooLarge);
    plan.bmp_size = BmpFileSize(w, h, plan.bits);
    plan.frames_per_file = FramesPerFile(w, h, plan.bits);

    const std::int32_t first = request.start - 1;
    const std::int32_t count = request.end - request.start + 1;
    if (request.split && plan.frames_per_file < request.end) {
        const std::int32_t per_file = plan.frames_per_file;
        // The last file takes what is left: frames 1 to 250 at 100 per file give 100, 100 and 50,
        // starting at indices 0, 100 and 200.
        for (std::int32_t k = 1, done = 0; done < count; ++k) {
            const std::int32_t n = std::min(per_file, count - done);
            plan.files.push_back({SplitFileName(request.file_name, k), first + done, n});
            done += n;
        }
    } else {
        plan.files.push_back({request.file_name, first, count});
    }

    const std::uint32_t format_size = 40 + (plan.bits == 8 ? 1024 : 0);
    const auto image_size = std::uint32_t(CheckedMul(DibRowBytes(w, plan.bits), h));
    // Split files are measured too: their budget counts BMP-sized frames, and a frame larger than
    // the budget still gets a file.
    for (const TExportFile& f : plan.files)
        if (RiffAviFile::FileSizeFor(format_size, image_size, std::uint64_t(f.count)) >
            kAviMaxFileSize)
            throw ExportWarning(Msg::SingleFileTooLarge);
    return plan;
}

std::int32_t GaugeAfterFrame(std::int32_t last_index, std::int32_t index) {
    if (last_index <= 0) return 100;
    // Widened to 64 bits, as index × 100 leaves int32 above 21,474,836. The gauge counts from the
    // show's first frame: index 51 with last index 99 gives 5100 / 99 = 51.
    return std::int32_t(std::int64_t(index) * 100 / last_index);
}

}  // namespace np
