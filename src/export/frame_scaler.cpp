/*
 * Turns a size text into a picture size and fits frames of one size into a fixed output picture.
 * The fit is worked out once, at construction, and its factor picks the path of each later call: 1
 * or more repeats pixels in blocks, 0 averages source areas with weights prepared beforehand. Both
 * paths write into the same output picture, which the next call overwrites.
 */
#include "export/frame_scaler.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/errors.h"

namespace np {
namespace {

// Succeeds only when the entire text is one number that fits an int: "1920p" stops before the end
// and overflow sets the error code. A minus sign is accepted, so callers have to reject negative
// values themselves.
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
    // Whole division keeps the factor that fits both ways: 400×300 in 1920×1080 gives min(4, 3) =
    // 3, so 1200×900 at offset (360, 90). The frame's sides are divisors and must not be 0.
    fit.factor = std::min(output.width() / frame.width(), output.height() / frame.height());
    if (fit.factor >= 1) {
        fit.scaled = frame * fit.factor;
    } else {
        // Shrink by the tighter side and round the other to the nearest pixel.
        const std::int64_t fw = frame.width(), fh = frame.height();
        // Cross-multiplying compares the two ratios without fractions, in 64 bits. A 2000×1000
        // frame in 1280×720 compares 1,280,000 with 1,440,000, so the width is the tighter side
        // and the height becomes 2,562,000 / 4,000 = 640. The floor of 1 keeps a very thin frame
        // from vanishing.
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
        columns_ = Spans(frame.width(), fit_.scaled.width());
        rows_ = Spans(frame.height(), fit_.scaled.height());
        sums_.resize(std::size_t(fit_.scaled.width()) * 3);
    }
}

TFrameScaler::~TFrameScaler() = default;

// Source pixel i covers [i·to, (i+1)·to) and output pixel o covers [o·from, (o+1)·from): the
// overlaps are whole numbers, and those of one output pixel add up to `from`.
std::vector<TFrameScaler::Span> TFrameScaler::Spans(int from, int to) {
    std::vector<Span> spans(static_cast<std::size_t>(to));
    for (int o = 0; o < to; ++o) {
        // Both pictures share an axis of from·to units. Going from 3 pixels to 2, output 0 covers
        // [0, 3) and takes weights 2 and 1 from sources 0 and 1; output 1 covers [3, 6) and takes
        // 1 and 2 from sources 1 and 2.
        const std::int64_t begin = std::int64_t(o) * from, end = begin + from;
        Span& span = spans[std::size_t(o)];
        span.first = int(begin / to);
        for (std::int64_t i = span.first; i * to < end; ++i)
            span.weights.push_back(
                std::uint32_t(std::min(end, (i + 1) * to) - std::max(begin, i * to)));
    }
    return spans;
}

const QImage& TFrameScaler::Scale(const QImage& frame) {
    // The span tables and pointer steps are made for this size and for 4-byte pixels; another
    // frame could be read out of bounds.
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
    // Calling bits() detaches the picture if a caller still holds a copy of it, so the pointer
    // must be fetched anew in each call.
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

// Each output pixel is the mean of the source area it covers, weighted exactly by overlap.
void TFrameScaler::Shrink(const QImage& frame) {
    const int w = fit_.scaled.width();
    // Column weights add up to the frame width and row weights to its height, so each output
    // pixel's sum carries this same total weight. For 3×3 to 2×2 a corner pixel has weights 4, 2,
    // 2 and 1, which make 9.
    const std::uint64_t total = std::uint64_t(frame.width()) * std::uint64_t(frame.height());
    for (int oy = 0; oy < fit_.scaled.height(); ++oy) {
        std::fill(sums_.begin(), sums_.end(), 0);
        const Span& rows = rows_[std::size_t(oy)];
        for (std::size_t r = 0; r < rows.weights.size(); ++r) {
            const auto* src =
                reinterpret_cast<const std::uint32_t*>(frame.constScanLine(rows.first + int(r)));
            for (int ox = 0; ox < w; ++ox) {
                const Span& cols = columns_[std::size_t(ox)];
                std::uint64_t b = 0, g = 0, red = 0;
                for (std::size_t c = 0; c < cols.weights.size(); ++c) {
                    const std::uint32_t p = src[cols.first + int(c)];
                    b += std::uint64_t(cols.weights[c]) * (p & 0xFF);
                    g += std::uint64_t(cols.weights[c]) * ((p >> 8) & 0xFF);
                    red += std::uint64_t(cols.weights[c]) * ((p >> 16) & 0xFF);
                }
                std::uint64_t* sum = &sums_[std::size_t(ox) * 3];
                sum[0] += b * rows.weights[r];
                sum[1] += g * rows.weights[r];
                sum[2] += red * rows.weights[r];
            }
        }
        auto* out = reinterpret_cast<std::uint32_t*>(output_.scanLine(fit_.offset.y() + oy)) +
                    fit_.offset.x();
        for (int ox = 0; ox < w; ++ox) {
            const std::uint64_t* sum = &sums_[std::size_t(ox) * 3];
            // Adding half the total rounds to nearest, and the result cannot pass 255 because the
            // weights sum to total.
            auto mean = [&](int k) { return std::uint32_t((sum[k] + total / 2) / total); };
            out[ox] = 0xFF000000u | (mean(2) << 16) | (mean(1) << 8) | mean(0);
        }
    }
}

}  // namespace np
