/*
 * Turns images into the samples of an uncompressed AVI file. Starting a file creates it, remembers
 * the depth, sizes the work image to Width × Height, opens the stream and stores frame 0 along
 * with the format; later frames must use the same depth. An image passes through ComposeFrame, is
 * converted row by row and goes straight into the file's buffer, while packed samples skip both
 * steps and are only checked for size and depth. PackFrame uses the same row conversion but no
 * member state, so other threads can prepare samples. Finish completes the file and reports
 * failure.
 */
#include "export/avi_writer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/checked.h"
#include "core/replacing_file.h"
#include "export/dib.h"
#include "export/halftone.h"

namespace np {
namespace {

QSize ScreenSize() {
    // A plain QCoreApplication has no screens, so the cast sends it to the fallback.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->size();
    return {1920, 1080};  // headless: a common screen
}

// 0xFFRRGGBB pixels to B, G, R bytes. Portable: four pixels make three 32-bit words.
void PackBgr24Portable(const std::uint32_t* src, int count, std::uint8_t* out) {
    // memcpy because the output need not be aligned for 32-bit stores.
    auto store = [](std::uint8_t* o, std::uint32_t v) { std::memcpy(o, &v, 4); };
    int x = 0;
    for (; x + 4 <= count; x += 4, out += 12) {
        const std::uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
        // On a little-endian machine the three words hold B0 G0 R0 B1, G1 R1 B2 G2 and R2 B3 G3
        // R3; the masks and shifts drop each pixel's top byte.
        store(out, (p0 & 0xFFFFFFu) | (p1 << 24));
        store(out + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        store(out + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
    }
    for (; x < count; ++x, out += 3) {
        const std::uint32_t p = src[x];
        out[0] = std::uint8_t(p);
        out[1] = std::uint8_t(p >> 8);
        out[2] = std::uint8_t(p >> 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: drop every fourth byte with a shuffle, join into three vectors.
__attribute__((target("ssse3"))) void PackBgr24Ssse3(const std::uint32_t* src, int count,
                                                     std::uint8_t* out) {
    // Index -1 writes a zero byte, so each vector holds 12 packed bytes and 4 zeros and the parts
    // below can be joined with OR.
    const __m128i drop_x = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= count; x += 16, out += 48) {
        const auto* in = reinterpret_cast<const __m128i*>(src + x);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), drop_x);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), drop_x);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), drop_x);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), drop_x);
        // Four times 12 bytes fill 48: a with b's first 4, b's last 8 with c's first 8, c's last 4
        // with d.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    PackBgr24Portable(src + x, count - x, out);
}
#endif

void PackBgr24(const std::uint32_t* src, int count, std::uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    // Asked once; C++ guards a static local's initialisation when several threads pack their first
    // frame together.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return PackBgr24Ssse3(src, count, out);
#endif
    PackBgr24Portable(src, count, out);
}

}  // namespace

namespace {

// The code as 8 upper-case hex digits (two's complement).
std::string HexCode(std::int32_t code) {
    char hex[9];
    // Code 22 gives 00000016, -1 gives FFFFFFFF.
    std::snprintf(hex, sizeof hex, "%08X", unsigned(std::uint32_t(code)));
    return hex;
}

AviWriterError AddFrameFailed(std::int32_t code, std::string cause) {
    return AviWriterError(Msg::AviAddFrameFailed, std::move(cause), {HexCode(code)});
}

}  // namespace

std::string AddFrameErrorText(std::int32_t code) {
    return Format(Msg::AviAddFrameFailed, Language::Chinese, {HexCode(code)});
}

TRect FitRectangle(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H) {
    std::int32_t fw, fh;
    if (w <= W && h <= H) {
        fw = w;
        fh = h;
    } else if (w <= 0 || h <= 0) {
        // Too large one way and empty the other: there is no aspect to keep, and the ratio below
        // could divide by zero.
        fw = W;
        fh = H;
    } else {
        // Fill the frame along the longer source side, then switch to the other side if that
        // overflows. A 300 × 200 source in 300 × 100 first gets 300 × 200, too high, so it becomes
        // 150 × 100 and, centred, spans 75 to 225.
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
    // Division truncates, so an odd spare pixel ends up at the right or bottom.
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
    // Completes a file still open; a failure cannot be reported from here, so call Finish to hear
    // of it.
    file_.Release();
}

// The result refers to source or to work_, so it lasts only until that image changes; the next
// drawn frame overwrites work_.
const QImage& TAviWriter::ComposeFrame(const QImage& source) {
    const QSize frame = work_.size();
    // ConvertRow reads 32-bit pixels, so the format has to match as well as the size.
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
    // The source's top-left colour fills what the source does not cover; a larger source is cut
    // off at the right and bottom.
    work_.fill(QColor::fromRgb(source.pixel(0, 0) | 0xFF000000u));
    p.drawImage(QPoint(0, 0), source);
    return work_;
}

void TAviWriter::ConvertRow(const QImage& frame, std::int32_t bits, int y,
                            std::span<std::uint8_t> row) {
    // Rows bottom-up.
    const int w = frame.width();
    // constScanLine does not detach, so threads can read one image without copying it.
    const auto* src =
        reinterpret_cast<const std::uint32_t*>(frame.constScanLine(frame.height() - 1 - y));
    std::size_t used;
    if (bits == 24) {
        PackBgr24(src, w, row.data());
        used = std::size_t(w) * 3;
    } else {
        HalftoneMapper::Instance().MapRow(src, w, row.data());
        used = std::size_t(w);
    }
    // A 5-pixel row at 24 bits uses 15 bytes of 16; the last is cleared, not left with old buffer
    // contents.
    std::memset(row.data() + used, 0, row.size() - used);
}

std::size_t TAviWriter::PackedFrameSize(QSize frame, std::int32_t bits) {
    return std::size_t(DibRowBytes(frame.width(), bits)) * std::size_t(frame.height());
}

void TAviWriter::PackFrame(const QImage& frame, std::int32_t bits, std::span<std::uint8_t> out) {
    const std::size_t row_bytes = std::size_t(DibRowBytes(frame.width(), bits));
    for (int y = 0; y < frame.height(); ++y)
        ConvertRow(frame, bits, y, out.subspan(std::size_t(y) * row_bytes, row_bytes));
}

BitmapInfoHeader TAviWriter::BeginFrame(std::int32_t bits, bool first) {
    // Built from work_, whose size each stored frame has, not from the source.
    const BitmapInfoHeader header = BuildDibHeader(work_, bits);
    const std::uint32_t format_size = DibFormatSize(header);
    if (format_size == 0) throw AviWriterError(Msg::AviBitmapInfoFailed);
    // The format goes in once, ahead of frame 0's data.
    if (first) {
        const std::vector<std::uint8_t> format = BuildDibFormatBlock(header);
        if (file_.SetFormat(0, format) != 0)
            throw AviWriterError(Msg::AviSetFormatFailed, file_.error_text());
    }
    // depth_ was fixed by OpenFile and holds for the whole stream.
    if (bits != depth_) {
        throw AddFrameFailed(EINVAL, Format(Msg::AviFrameDepthMismatch, Language::English,
                                            {std::to_string(bits), std::to_string(depth_)}));
    }
    return header;
}

void TAviWriter::WriteFrame(const QImage& source, std::int32_t position, std::int32_t bits,
                            bool first) {
    const QImage& frame = ComposeFrame(source);
    const BitmapInfoHeader header = BeginFrame(bits, first);
    // Rows are converted straight into the file's buffer.
    const std::size_t row_bytes = std::size_t(DibRowBytes(header.biWidth, bits));
    auto fail = [&](int code) { throw AddFrameFailed(code, file_.error_text()); };
    // The sample's full size is announced first; the rows committed below must add up to it.
    if (int code = file_.BeginSample(position, header.biSizeImage, kAviKeyFrame)) fail(code);
    for (int y = 0; y < frame.height(); ++y) {
        const std::span<std::uint8_t> room = file_.SampleSpace(row_bytes);
        // An empty span means the file could not provide room; its error code says why.
        if (room.empty()) fail(file_.error_code());
        ConvertRow(frame, bits, y, room.first(row_bytes));
        file_.CommitSampleBytes(row_bytes);
    }
    if (int code = file_.EndSample()) fail(code);
}

void TAviWriter::WritePacked(std::span<const std::uint8_t> sample, std::int32_t position,
                             std::int32_t bits, bool first) {
    const BitmapInfoHeader header = BeginFrame(bits, first);
    // A sample packed for another size or depth would not match the format written with frame 0.
    if (sample.size() != header.biSizeImage)
        throw AddFrameFailed(
            EINVAL, Format(Msg::AviPackedSizeMismatch, Language::English,
                           {std::to_string(sample.size()), std::to_string(header.biSizeImage)}));
    if (int code = file_.WriteSample(position, sample, kAviKeyFrame))
        throw AddFrameFailed(code, file_.error_text());
}

void TAviWriter::OpenFile(std::int32_t bits) {
    if (file_.Create(FileName) != 0) {
        if (file_.error_code() == EROFS)
            throw ReadOnlyFolderError(FileName, AbsoluteFolderOf(FileName));
        throw AviWriterError(Msg::AviCreateFileFailed, file_.error_text());
    }
    depth_ = bits;
    // The work image is kept from file to file and rebuilt only when the size fields change.
    if (work_.width() != Width || work_.height() != Height) {
        work_ = Width > 0 && Height > 0 ? QImage(Width, Height, QImage::Format_RGB32) : QImage();
        // QImage reports a failed allocation as a null image.
        if (Width > 0 && Height > 0 && work_.isNull()) throw OutOfMemoryError();
        work_.fill(Qt::black);
    }
    const BitmapInfoHeader header = BuildDibHeader(work_, bits);
    AviStreamInfo info;
    if (FrameTime <= 0)
        throw AviWriterError(Msg::AviCreateStreamFailed,
                             "FrameTime must be a positive number of ms");
    // Rate over scale is frames per second: a FrameTime of 50 gives 1000 / 50 = 20.
    info.dwScale = std::uint32_t(FrameTime);
    info.dwRate = 1000;
    info.dwSuggestedBufferSize = header.biSizeImage;
    info.right = Width;
    info.bottom = Height;
    if (file_.CreateStream(info) != 0)
        throw AviWriterError(Msg::AviCreateStreamFailed, file_.error_text());
    // Called once the stream exists, before frame 0 is stored.
    if (OnProcess) OnProcess(*this, 0);
}

void TAviWriter::StartFile(const QImage& source, std::int32_t bits) {
    OpenFile(bits);
    WriteFrame(source, 0, bits, true);
}

void TAviWriter::StartFilePacked(std::span<const std::uint8_t> sample, std::int32_t bits) {
    OpenFile(bits);
    WritePacked(sample, 0, bits, true);
}

void TAviWriter::AppendPacked(std::span<const std::uint8_t> sample, std::int32_t position,
                              std::int32_t bits) {
    if (!file_.is_open()) throw AddFrameFailed(EBADF, English(Msg::AviFileNotOpen));
    WritePacked(sample, position, bits, false);
}

void TAviWriter::Append(const QImage& source, std::int32_t position, std::int32_t bits) {
    if (!file_.is_open()) throw AddFrameFailed(EBADF, English(Msg::AviFileNotOpen));
    WriteFrame(source, position, bits, false);
}

void TAviWriter::Finish() {
    if (!file_.is_open()) return;
    if (file_.Release() != 0) throw AviWriterError(Msg::AviFinishFailed, file_.error_text());
}

}  // namespace np
