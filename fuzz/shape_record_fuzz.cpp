// Random bytes as a run of shape records: every shape that loads is checked and drawn (the two
// must fail alike), moved, cloned and saved, and its saved record must load back and save to the
// same bytes.
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"
#include "shapes/canvas.h"
#include "shapes/meta_bitmap.h"
#include "shapes/shape_factory.h"

namespace {

// Saving a bitmap allocates Width x Height; keep what the harness asks for small.
bool CheapToSave(const np::TMetaGraphic& shape) {
    auto bitmap = dynamic_cast<const np::TMetaBitmap*>(&shape);
    return bitmap == nullptr || std::int64_t(bitmap->Width) * bitmap->Height <= (1 << 16);
}

void CheckSaveRoundTrip(const np::TMetaGraphic& shape, np::TCanvas* canvas) {
    if (!CheapToSave(shape)) return;
    np::ByteWriter first;
    try {
        shape.Save(first);
    } catch (const np::Error&) {
        return;  // e.g. a group member that cannot be saved
    }
    np::ByteReader in(first.bytes());
    auto header = np::ReadShapeHeader(in);
    auto again = np::TMetaGraphicFactory().MakeShape(header, in, canvas);
    if (!again || !in.at_end()) std::abort();
    np::ByteWriter second;
    again->Save(second);
    if (second.bytes() != first.bytes()) std::abort();
}

// "ok", or the class and message of the library error that action raised.
template <class F>
std::string Outcome(F&& action) {
    try {
        action();
        return "ok";
    } catch (const np::Error& e) {
        return typeid(e).name() + std::string(": ") + e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::black);
    np::TCanvas canvas(&image);
    np::ByteReader in({data, size});
    np::TMetaGraphicFactory factory;
    np::TMetaGraphicFactory::TPictureSharing shared_pictures(factory);
    try {
        while (in.remaining() >= np::ShapeHeader::kSize) {
            auto header = np::ReadShapeHeader(in);
            auto shape = factory.MakeShape(header, in, &canvas);
            if (!shape) continue;
            // Scenes refuse shapes by CheckDrawable instead of a draw: both must fail alike.
            const std::string checked = Outcome([&] { shape->CheckDrawable(); });
            if (checked != Outcome([&] { shape->Draw(); })) std::abort();
            try {
                shape->Offset(-3, 2);
                shape->Draw();
                auto copy = shape->Clone();
                copy->Offset(7, -5);
                copy->Draw();
            } catch (const np::Error&) {
            }
            CheckSaveRoundTrip(*shape, &canvas);
        }
    } catch (const np::Error&) {
    }
    return 0;
}
