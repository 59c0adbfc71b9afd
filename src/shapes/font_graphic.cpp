/*
 * Stores text as geometry in two forms, an outline with point types and a block of region data,
 * and Filled decides which one is drawn. Loading and saving handle both forms, in the same order.
 * The drawable region is kept apart from the saved bytes: Offset builds it from them, and Paint
 * only reads it.
 */
#include "shapes/font_graphic.h"

#include "core/checked.h"
#include "shapes/canvas.h"
#include "shapes/free_shapes.h"
#include "shapes/shape_record.h"
#include "shapes/typed_points.h"

namespace np {
namespace {

// A count of at least one byte followed by that many bytes.
std::vector<std::uint8_t> ReadCountedBytes(ByteReader& in, const char* what) {
    std::int32_t n = in.ReadI32(what);
    // Tested while still signed: a count of -1 cast to unsigned would ask for 4294967295 bytes.
    if (n <= 0) throw RangeError();
    auto bytes = in.ReadBytes(std::uint32_t(n), what);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void CheckCount(const std::vector<std::uint8_t>& bytes) {
    // The count is stored as a signed 32-bit value that ReadCountedBytes wants above zero, so both
    // ends of that range are held here.
    if (bytes.empty() || bytes.size() > INT32_MAX) throw RangeError();
}

}  // namespace

void TFontGraphic::Paint(TCanvas& c, TShapeInk ink) const {
    SelectShapePen(c, *this, ink.pen);
    if (Filled) {
        if (!region_) return;
        c.SetBrushColor(ink.fill);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.PaintRegion(*region_);
    } else {
        DrawTypedPoints(c, Outline.DrawnPoints(), PointTypes);
    }
}

void TFontGraphic::CheckDrawable() const {
    if (!Filled) CheckTypedPoints(Outline.DrawnPoints(), PointTypes);
}

void TFontGraphic::Offset(std::int32_t dx, std::int32_t dy) {
    Outline.Offset(dx, dy);
    if (!Filled) return;
    if (!region_) {
        if (RegionData.empty()) throw RangeError();
        // Built once, at the position held in RegionData, then moved below by this same call.
        // Offsets of 5 and then 3 leave it 8 from there, while RegionData keeps its bytes.
        region_ = TRegion::FromRegionData(RegionData);
    }
    if (region_) region_->Offset(dx, dy);
}

void TFontGraphic::Assign(const TMetaGraphic& source) {
    TMetaGraphic::Assign(source);
    if (auto text = dynamic_cast<const TFontGraphic*>(&source)) {
        Outline.CopyFrom(text->Outline);
        PointTypes = text->PointTypes;
        RegionData = text->RegionData;
    }
}

void TFontGraphic::LoadTail(ByteReader& in) {
    Outline.Load(in);
    PointTypes = ReadCountedBytes(in, "point types");
    RegionData = ReadCountedBytes(in, "region data");
}

void TFontGraphic::Save(ByteWriter& out) const {
    // Checked before anything is written, so a refused save leaves no partial record.
    if (Outline.Count() == 0) throw RangeError();
    CheckCount(PointTypes);
    CheckCount(RegionData);
    Header().Write(out);
    Outline.Save(out);
    record::WriteCountedBytes(out, PointTypes);
    record::WriteCountedBytes(out, RegionData);
}

}  // namespace np
