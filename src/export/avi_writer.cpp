#include "export/avi_writer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/checked.h"
#include "export/dib.h"
#include "export/halftone.h"

namespace np {
namespace {

QSize ScreenSize() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->size();
    return {1920, 1080};  // headless: a common screen
}

}  // namespace

std::string AddFrameErrorText(std::int32_t code) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(std::uint32_t(code)));
    return std::string(kAviAddFrameFailed) + hex;
}

TRect FitRectangle(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H) {
    std::int32_t fw, fh;
    if (w <= W && h <= H) {
        fw = w;
        fh = h;
    } else if (w <= 0 || h <= 0) {
        fw = W;
        fh = H;
    } else {
        const double r = double(w) / double(h);
        if (h < w) {
            fw = W;
            fh = RangeChecked(std::int64_t(W / r));
            if (fh > H) {
                fh = H;
                fw = RangeChecked(std::int64_t(H * r));
            }
        } else {
            fh = H;
            fw = RangeChecked(std::int64_t(H * r));
            if (fw > W) {
                fw = W;
                fh = RangeChecked(std::int64_t(W / r));
            }
        }
    }
    const std::int32_t left = CheckedSub(W, fw) / 2;
    const std::int32_t top = CheckedSub(H, fh) / 2;
    return {left, top, CheckedAdd(left, fw), CheckedAdd(top, fh)};
}

TAviWriter::TAviWriter() {
    const QSize screen = ScreenSize();
    Width = screen.width() / 10;
    Height = screen.height() / 10;
}

TAviWriter::~TAviWriter() {
    file_.Release();
}

const QImage& TAviWriter::ComposeFrame(const QImage& source) {
    const QSize frame = work_.size();
    const bool exact = source.size() == frame && source.format() == QImage::Format_RGB32;
    if (Stretch) {
        const TRect fit =
            FitRectangle(source.width(), source.height(), frame.width(), frame.height());
        if (exact) return source;  // the fit is the whole frame: drawing would copy it
        work_.fill(Qt::black);
        QPainter p(&work_);
        p.drawImage(QRect(fit.Left, fit.Top, fit.Right - fit.Left, fit.Bottom - fit.Top), source);
        return work_;
    }
    if (exact) return source;
    QPainter p(&work_);
    if (source.isNull()) {
        // No top-left pixel to fill with: draw the source scaled instead.
        p.drawImage(QRect(QPoint(0, 0), frame), source);
        return work_;
    }
    work_.fill(QColor::fromRgb(source.pixel(0, 0) | 0xFF000000u));
    p.drawImage(QPoint(0, 0), source);
    return work_;
}

void TAviWriter::Convert(const QImage& frame, std::int32_t bits, std::int32_t row_bytes) {
    const int w = frame.width(), h = frame.height();
    pixels_.resize(std::size_t(row_bytes) * std::size_t(h));
    const HalftoneMapper& mapper = HalftoneMapper::Instance();
    for (int y = 0; y < h; ++y) {
        // Rows bottom-up.
        const auto* src = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(h - 1 - y));
        std::uint8_t* const row = pixels_.data() + std::size_t(y) * std::size_t(row_bytes);
        std::size_t used;
        if (bits == 24) {
            std::uint8_t* out = row;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = src[x];
                out[0] = std::uint8_t(p);
                out[1] = std::uint8_t(p >> 8);
                out[2] = std::uint8_t(p >> 16);
                out += 3;
            }
            used = std::size_t(w) * 3;
        } else {
            mapper.MapRow(src, w, row);
            used = std::size_t(w);
        }
        std::memset(row + used, 0, std::size_t(row_bytes) - used);
    }
}

void TAviWriter::WriteFrame(const QImage& source, std::int32_t position, std::int32_t bits,
                            bool first) {
    const QImage& frame = ComposeFrame(source);
    const BitmapInfoHeader header = BuildDibHeader(work_, bits);
    const std::uint32_t format_size = DibFormatSize(header);
    if (format_size == 0) throw AviWriterError(kAviBitmapInfoFailed);
    Convert(frame, bits, DibRowBytes(header.biWidth, bits));
    if (first) {
        const std::vector<std::uint8_t> format = BuildDibFormatBlock(header);
        if (file_.SetFormat(0, format) != 0)
            throw AviWriterError(kAviSetFormatFailed, file_.error_text());
    }
    if (bits != depth_) {
        throw AviWriterError(AddFrameErrorText(EINVAL), "a " + std::to_string(bits) +
                                                            "-bit frame in a " +
                                                            std::to_string(depth_) + "-bit stream");
    }
    if (int code = file_.WriteSample(position, pixels_, kAviKeyFrame))
        throw AviWriterError(AddFrameErrorText(code), file_.error_text());
}

void TAviWriter::StartFile(const QImage& source, std::int32_t bits) {
    if (file_.Create(FileName) != 0) throw AviWriterError(kAviCreateFileFailed, file_.error_text());
    depth_ = bits;
    if (work_.width() != Width || work_.height() != Height) {
        work_ = Width > 0 && Height > 0 ? QImage(Width, Height, QImage::Format_RGB32) : QImage();
        if (Width > 0 && Height > 0 && work_.isNull()) throw OutOfMemoryError();
        work_.fill(Qt::black);
    }
    const BitmapInfoHeader header = BuildDibHeader(work_, bits);
    AviStreamInfo info;
    if (FrameTime <= 0)
        throw AviWriterError(kAviCreateStreamFailed, "FrameTime must be a positive number of ms");
    info.dwScale = std::uint32_t(FrameTime);
    info.dwRate = 1000;
    info.dwSuggestedBufferSize = header.biSizeImage;
    info.right = Width;
    info.bottom = Height;
    if (file_.CreateStream(info) != 0)
        throw AviWriterError(kAviCreateStreamFailed, file_.error_text());
    if (OnProcess) OnProcess(*this, 0);
    WriteFrame(source, 0, bits, true);
}

void TAviWriter::Append(const QImage& source, std::int32_t position, std::int32_t bits) {
    if (!file_.is_open()) throw AviWriterError(AddFrameErrorText(EBADF), "no AVI file is open");
    WriteFrame(source, position, bits, false);
}

void TAviWriter::Finish() {
    if (!file_.is_open()) return;
    if (file_.Release() != 0) throw AviWriterError(kAviFinishFailed, file_.error_text());
}

}  // namespace np
