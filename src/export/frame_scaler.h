#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace np {

// "720p", "1080p", "1440p", "2160p" or "WxH" (whole numbers, x or X); nothing for any other
// text. Sizes are not checked here beyond being positive numbers.
std::optional<QSize> ParseVideoSize(const std::string& text);

// Where a frame lands in an output picture: scaled by a whole factor (factor ≥ 1, nearest
// neighbour, so cells stay sharp squares) or, when the frame does not fit even once, shrunk
// to fit with its proportions kept (factor 0, area averaging); centred, black around it.
struct TFrameFit {
    QSize scaled;
    QPoint offset;
    int factor = 1;
};
TFrameFit FitFrame(QSize frame, QSize output);

// Scales Format_RGB32 frames of one size into a Format_RGB32 picture of the output size. The
// black bars are painted once: each frame rewrites only the picture's scaled part.
class TFrameScaler {
  public:
    TFrameScaler(QSize frame, QSize output);
    ~TFrameScaler();
    TFrameScaler(const TFrameScaler&) = delete;
    TFrameScaler& operator=(const TFrameScaler&) = delete;

    const TFrameFit& Fit() const { return fit_; }
    // The output picture of `frame`; valid until the next call.
    const QImage& Scale(const QImage& frame);

  private:
    void Enlarge(const QImage& frame);
    void Shrink(const QImage& frame);

    // The source pixels one output pixel covers along one axis, from `first` on, and how much
    // of each.
    struct Span {
        int first = 0;
        std::vector<std::uint32_t> weights;
    };
    static std::vector<Span> Spans(int from, int to);

    TFrameFit fit_;
    QSize frame_size_;
    QImage output_;
    std::vector<Span> columns_, rows_;
    std::vector<std::uint64_t> sums_;  // per output pixel of a row: blue, green, red
};

}  // namespace np
