#include "export/frame_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/errors.h"

namespace np {
namespace {

std::optional<int> WholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || err != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

}  // namespace

std::optional<QSize> ParseVideoSize(const std::string& text) {
    static const struct {
        const char* name;
        QSize size;
    } kNamed[] = {{"720p", {1280, 720}},
                  {"1080p", {1920, 1080}},
                  {"1440p", {2560, 1440}},
                  {"2160p", {3840, 2160}}};
    for (const auto& named : kNamed)
        if (text == named.name) return named.size;
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return {};
    const std::optional<int> w = WholeNumber(std::string_view(text).substr(0, x));
    const std::optional<int> h = WholeNumber(std::string_view(text).substr(x + 1));
    if (!w || !h || *w < 0 || *h < 0) return {};
    return QSize(*w, *h);
}

TFrameFit FitFrame(QSize frame, QSize output) {
    TFrameFit fit;
    fit.factor = std::min(output.width() / frame.width(), output.height() / frame.height());
    if (fit.factor >= 1) {
        fit.scaled = frame * fit.factor;
    } else {
        // Shrink by the tighter side and round the other to the nearest pixel.
        const std::int64_t fw = frame.width(), fh = frame.height();
        if (std::int64_t(output.width()) * fh <= std::int64_t(output.height()) * fw)
            fit.scaled = QSize(output.width(),
                               std::max<int>(1, int((output.width() * fh * 2 + fw) / (2 * fw))));
        else
            fit.scaled = QSize(std::max<int>(1, int((output.height() * fw * 2 + fh) / (2 * fh))),
                               output.height());
        fit.factor = 0;
    }
    fit.offset = QPoint((output.width() - fit.scaled.width()) / 2,
                        (output.height() - fit.scaled.height()) / 2);
    return fit;
}

TFrameScaler::TFrameScaler(QSize frame, QSize output)
    : fit_(FitFrame(frame, output)), frame_size_(frame), output_(output, QImage::Format_RGB32) {
    if (output_.isNull()) throw OutOfMemoryError();
    output_.fill(Qt::black);
    if (fit_.factor == 0) {
        shrink_ = sws_getContext(frame.width(), frame.height(), AV_PIX_FMT_BGRA,
                                 fit_.scaled.width(), fit_.scaled.height(), AV_PIX_FMT_BGRA,
                                 SWS_AREA, nullptr, nullptr, nullptr);
        if (!shrink_) throw OutOfMemoryError();
    }
}

TFrameScaler::~TFrameScaler() {
    sws_freeContext(shrink_);
}

const QImage& TFrameScaler::Scale(const QImage& frame) {
    if (frame.size() != frame_size_ || frame.format() != QImage::Format_RGB32) throw RangeError();
    if (fit_.factor == 0)
        Shrink(frame);
    else
        Enlarge(frame);
    return output_;
}

void TFrameScaler::Enlarge(const QImage& frame) {
    const int k = fit_.factor, w = frame.width();
    const std::size_t row_bytes = std::size_t(w) * k * 4;
    const std::ptrdiff_t stride = output_.bytesPerLine();
    std::uint8_t* out = output_.bits() + fit_.offset.y() * stride + fit_.offset.x() * 4;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y));
        auto* dst = reinterpret_cast<std::uint32_t*>(out);
        if (k == 1) {
            std::memcpy(dst, src, row_bytes);
        } else if (k == 2) {
            for (int x = 0; x < w; ++x) dst[2 * x] = dst[2 * x + 1] = src[x];
        } else {
            for (int x = 0; x < w; ++x) std::fill_n(dst + x * k, k, src[x]);
        }
        // The other rows of the block are copies of the first.
        for (int r = 1; r < k; ++r) std::memcpy(out + r * stride, out, row_bytes);
        out += k * stride;
    }
}

void TFrameScaler::Shrink(const QImage& frame) {
    const std::uint8_t* src[] = {frame.constBits()};
    const int src_stride[] = {int(frame.bytesPerLine())};
    std::uint8_t* dst[] = {output_.bits() + fit_.offset.y() * output_.bytesPerLine() +
                           fit_.offset.x() * 4};
    const int dst_stride[] = {int(output_.bytesPerLine())};
    sws_scale(shrink_, src, src_stride, 0, frame.height(), dst, dst_stride);
}

}  // namespace np
