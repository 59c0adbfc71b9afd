#include "shapes/bmp_codec.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"

namespace np {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

[[noreturn]] void Invalid(Msg why, std::vector<std::string> details = {}) {
    throw CorruptDataError(why, std::move(details));
}

struct BmpLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;  // absolute value; the sign only says which row comes first
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t pixel_offset = 0;
    bool top_down = false;  // a negative stored height: the first row is the top one
};

BmpLayout ReadLayout(std::span<const std::uint8_t> data) {
    if (data.size() < kFileHeaderSize + 12) Invalid(Msg::BmpTooShort);
    ByteReader in(data);
    if (in.ReadU8() != 'B' || in.ReadU8() != 'M') Invalid(Msg::BmpNoSignature);
    in.Skip(8);
    BmpLayout l;
    l.pixel_offset = in.ReadU32();
    std::uint32_t info_size = in.ReadU32();
    if (info_size < 12 || info_size > data.size() - kFileHeaderSize)
        Invalid(Msg::BmpInfoHeaderSize, {std::to_string(info_size)});
    if (info_size == 12) {
        l.width = in.ReadU16();
        l.height = in.ReadU16();
        in.Skip(2);
        l.bits = in.ReadU16();
    } else {
        if (info_size < 40) Invalid(Msg::BmpInfoHeaderSize, {std::to_string(info_size)});
        std::int32_t w = in.ReadI32();
        std::int32_t h = in.ReadI32();
        in.Skip(2);
        l.bits = in.ReadU16();
        l.compression = in.ReadU32();
        if (w < 0) Invalid(Msg::BmpNegativeWidth);
        l.width = w;
        l.height = std::llabs(std::int64_t(h));
        l.top_down = h < 0;
    }
    if (l.pixel_offset < kFileHeaderSize + info_size || l.pixel_offset > data.size())
        Invalid(Msg::BmpPixelOffset, {std::to_string(l.pixel_offset)});
    switch (l.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            Invalid(Msg::BmpBitCount, {std::to_string(l.bits)});
    }
    return l;
}

// Uncompressed 24- and 32-bit rows, the form pictures are saved in, without the image reader's
// plugin lookup (a scene may hold thousands of small pictures). Rows are bottom-up unless the
// stored height is negative. The caller has checked that the rows are there.
QImage DecodePlainRows(std::span<const std::uint8_t> data, const BmpLayout& l) {
    QImage image(int(l.width), int(l.height), QImage::Format_RGB32);
    if (image.isNull()) throw OutOfMemoryError();
    const std::size_t step = l.bits / 8;
    const std::size_t stride = ((std::size_t(l.width) * l.bits + 31) / 32) * 4;
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y) {
        const std::size_t row = l.top_down ? std::size_t(y) : std::size_t(height - 1 - y);
        const std::uint8_t* src = data.data() + l.pixel_offset + row * stride;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (step == 3)
            for (int x = 0; x < width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
        else
            for (int x = 0; x < width; ++x, src += 4) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

}  // namespace

QImage DecodeBmp(std::span<const std::uint8_t> data) {
    BmpLayout l = ReadLayout(data);
    if (l.width == 0 || l.height == 0) return QImage();
    if (l.width * l.height > kMaxBmpPixels)
        Invalid(Msg::BmpTooLarge, {std::to_string(l.width), std::to_string(l.height)});
    std::uint64_t available = data.size() - l.pixel_offset;
    switch (l.compression) {
        case 0:    // plain rows
        case 3:    // rows with bit masks
        case 6: {  // rows with bit masks and alpha
            std::uint64_t stride = ((std::uint64_t(l.width) * l.bits + 31) / 32) * 4;
            std::uint64_t last_row = (std::uint64_t(l.width) * l.bits + 7) / 8;
            if (stride * (l.height - 1) + last_row > available) Invalid(Msg::BmpRowsCutShort);
            break;
        }
        case 1:  // run-length rows: a run of up to 255 pixels takes two bytes; escapes that
        case 2:  // skip pixels could make a few bytes claim a huge picture
            if (l.width * l.height > kMaxRunLengthRatio * std::int64_t(available))
                Invalid(Msg::BmpRunLengthShort,
                        {std::to_string(l.width), std::to_string(l.height)});
            break;
        default:
            Invalid(Msg::BmpCompression, {std::to_string(l.compression)});
    }
    if (l.compression == 0 && (l.bits == 24 || l.bits == 32)) return DecodePlainRows(data, l);
    QImage image = QImage::fromData(data.data(), int(data.size()), "BMP");
    if (image.isNull()) Invalid(Msg::BmpUndecodable);
    if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) throw OutOfMemoryError();
    }
    return image;
}

QImage TBmpDecodeCache::Decode(std::span<const std::uint8_t> data) {
    if (last_ && std::ranges::equal(last_->bytes, data)) return last_->image;
    const std::size_t hash = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // Different files that share a hash (made so on purpose, say) must not make every lookup
    // slower than the last: past a few, they are decoded without being remembered.
    constexpr int kMaxSharingAHash = 4;
    int sharing = 0;
    for (auto [it, end] = entries_.equal_range(hash); it != end; ++it, ++sharing) {
        if (std::ranges::equal(it->second.bytes, data)) {
            last_ = &it->second;
            return last_->image;
        }
    }
    QImage image = DecodeBmp(data);
    if (sharing < kMaxSharingAHash)
        last_ = &entries_.emplace(hash, Entry{{data.begin(), data.end()}, image})->second;
    return image;
}

std::vector<std::uint8_t> EncodeBmp(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        ByteWriter out;
        out.WriteU8('B');
        out.WriteU8('M');
        out.WriteU32(kFileHeaderSize + 40);
        out.WriteU32(0);
        out.WriteU32(kFileHeaderSize + 40);
        out.WriteU32(40);
        out.WriteI32(0);
        out.WriteI32(0);
        out.WriteU16(1);
        out.WriteU16(24);
        out.WriteZeros(24);
        return out.Take();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP")) throw OutOfMemoryError();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace np
