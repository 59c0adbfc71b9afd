/*
 * Picks a frame of a show by brightness and scales it to a thumbnail. FileThumbnail goes by the
 * file's content: scenes and channel files are read into a TShowDocument and BrightestFrame
 * renders their samples, while other files are treated as grids, whose samples BrightestGridFrame
 * weighs from cell colours before the document reads the frame chosen. Both ways end in
 * ShowThumbnail, which renders that frame and scales it.
 */
#include "show/thumbnail.h"

#include <algorithm>

#include "core/errors.h"
#include "core/file_io.h"
#include "show/container.h"
#include "show/file_kind.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace np {

namespace {

constexpr std::int32_t kSamples = 8;

// Perceived brightness, in the weights of video luma.
std::uint64_t Brightness(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // The weights add up to 1000, so a white pixel counts 255000. Sums are kept in 64 bits because
    // 16844 white pixels, a picture of about 130 × 130, already pass 32 bits.
    return 299u * r + 587u * g + 114u * b;
}

std::uint64_t PictureBrightness(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::uint64_t sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            sum += Brightness(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
    }
    return sum;
}

std::uint64_t CellsBrightness(const ColorFrameStore& frame) {
    std::uint64_t sum = 0;
    for (const TColor c : frame.cells()) sum += Brightness(RedOf(c), GreenOf(c), BlueOf(c));
    return sum;
}

}  // namespace

QImage ShowThumbnail(TShowDocument& document, int size, std::int32_t frame) {
    if (size < 1) throw RangeError();
    if (document.FrameCount < 1) throw Error(Msg::ThumbnailNoFrames);
    document.PrepareFrame();
    document.RenderFrame(frame);
    const QImage& picture = document.FrameBitmap;
    if (picture.isNull()) throw Error(Msg::ThumbnailNoPicture);
    const int longest = std::max(picture.width(), picture.height());
    // An 8 × 4 picture asked for at 128 has target 16 and comes out 16 × 8, with sharp edges; a
    // 400 × 200 one has target 128 and comes out 128 × 64, averaged.
    const int target = std::min(size, 2 * longest);
    // Enlarging keeps cells sharp; shrinking averages them.
    const Qt::TransformationMode mode =
        target > longest ? Qt::FastTransformation : Qt::SmoothTransformation;
    return picture.scaled(target, target, Qt::KeepAspectRatio, mode);
}

std::vector<std::int32_t> ThumbnailSamples(std::int32_t frame_count) {
    std::vector<std::int32_t> out;
    for (std::int64_t k = 0; k < kSamples && frame_count > 0; ++k) {
        // For 100 frames this gives 6, 18, 31 and so on up to 93. The 64-bit k keeps the product
        // from overflowing for long shows.
        const auto frame = std::int32_t((2 * k + 1) * frame_count / (2 * kSamples));
        // The values never fall, so comparing with the last one removes all duplicates: 3 frames
        // give 0, 1, 2.
        if (out.empty() || out.back() != frame) out.push_back(frame);
    }
    return out;
}

std::int32_t BrightestFrame(TShowDocument& document) {
    if (document.FrameCount < 1) throw Error(Msg::ThumbnailNoFrames);
    document.PrepareFrame();
    std::int32_t best = 0;
    std::uint64_t best_brightness = 0;
    // Makes the first sample win even at brightness 0; otherwise an all-black show would return
    // frame 0, which need not be a sample.
    bool first = true;
    for (const std::int32_t frame : ThumbnailSamples(document.FrameCount)) {
        document.RenderFrame(frame);
        const std::uint64_t brightness = PictureBrightness(document.FrameBitmap);
        if (first || brightness > best_brightness) {
            best = frame;
            best_brightness = brightness;
            first = false;
        }
    }
    return best;
}

std::int32_t BrightestGridFrame(std::span<const std::uint8_t> file) {
    if (!HasMagic(file, kGridMagic)) throw NotAGridFile();
    GridFrameReader reader(file.subspan(kGridMagic.size()), ReadOptions{});
    const std::vector<std::int32_t> samples = ThumbnailSamples(reader.header().frames);
    // Cells without pixels draw every frame black: the first sample is as good as any.
    if (reader.header().cell_width < 1 || reader.header().cell_height < 1)
        return samples.empty() ? 0 : samples.front();
    std::int32_t best = 0;
    std::uint64_t best_brightness = 0;
    bool first = true;
    // The samples rise, so the reader is asked for frames in file order.
    for (const std::int32_t frame : samples) {
        const std::uint64_t brightness = CellsBrightness(reader.ReadFrame(frame));
        if (first || brightness > best_brightness) {
            best = frame;
            best_brightness = brightness;
            first = false;
        }
    }
    return best;
}

QImage FileThumbnail(const std::string& file_name, int size) {
    TShowDocument document;
    // The content decides, as it does for the file manager.
    switch (ContentKindOfFile(file_name)) {
        case TContentKind::Scene:
            document.ReadSceneFile(file_name);
            break;
        case TContentKind::Channels:
            document.ReadChannelFile(file_name);  // the near-square grid the player starts with
            break;
        default: {
            const FileBytes bytes = ReadFileBytes(file_name, Msg::FileKindShow,
                                                  kContainerHeaderSize, CheckGridFileHead);
            const std::int32_t frame = BrightestGridFrame(bytes);
            // The callback ignores its argument and always names the frame already chosen, which
            // is also the number given to ShowThumbnail below.
            document.ReadGridFrameBytes(bytes, [frame](std::int32_t) { return frame; });
            return ShowThumbnail(document, size, frame);
        }
    }
    return ShowThumbnail(document, size, BrightestFrame(document));
}

}  // namespace np
