/*
 * Turns a record's kind byte into a shape, fills it from header and tail, and charges it to the
 * scene budget when one is active. MakeShape keeps a fixed order: kind check, construction, header
 * fields, outline mode, tail, charge. A group's tail is given this factory, so members can be made
 * with the same picture cache and budget. The overload taking a layer runs the same steps and
 * passes the result on.
 */
#include "shapes/shape_factory.h"

#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "shapes/curved_shapes.h"
#include "shapes/font_graphic.h"
#include "shapes/free_shapes.h"
#include "shapes/layer.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/polygon_shapes.h"

namespace np {

std::unique_ptr<TMetaGraphic> TMetaGraphicFactory::NewShape(std::uint8_t kind, TCanvas* canvas) {
    switch (kind) {
        case skLine:
            return std::make_unique<TLine>(canvas);
        case skRectangle:
            return std::make_unique<TRectangle>(canvas);
        case skPolyBezier:
            return std::make_unique<TPolyBezier>(canvas);
        case skBitmap:
            return std::make_unique<TMetaBitmap>(canvas);
        case skGroup:
            return std::make_unique<TMetaGroup>(canvas);
        case skFontGraphic:
            return std::make_unique<TFontGraphic>(canvas);
        case skArc:
            return std::make_unique<TArc>(canvas);
        case skEllipse:
            return std::make_unique<TEllipse>(canvas);
        case skPolygon:
            return std::make_unique<TPolygon>(canvas);
        case skPolyStar:
            return std::make_unique<TPolyStar>(canvas);
        case skRoundRect:
            return std::make_unique<TRoundRect>(canvas);
        default:
            return nullptr;
    }
}

std::unique_ptr<TMetaGraphic> TMetaGraphicFactory::MakeShape(
    std::span<const std::uint8_t, ShapeHeader::kSize> header, ByteReader& stream, TCanvas* canvas,
    int depth) {
    const std::uint8_t kind = header[ShapeHeader::kKindOffset];
    // This limit and the cases of NewShape must agree: a kind let through here without a case
    // there would give null, which is dereferenced right after.
    if (kind > kMaxShapeKind) return nullptr;
    std::unique_ptr<TMetaGraphic> shape = NewShape(kind, canvas);
    shape->ApplyHeader(ShapeHeader::Parse(header));
    // Outline generator modes of the parametric kinds are set here, before the tail is read;
    // an ellipse keeps the mode its constructor gives it.
    switch (kind) {
        case skArc:
            static_cast<TArc&>(*shape).Generator.OutlineMode = omArc;
            break;
        case skPolygon:
            static_cast<TPolygon&>(*shape).Generator.OutlineMode = omPolygon;
            break;
        case skPolyStar:
            static_cast<TPolyStar&>(*shape).Generator.OutlineMode = omStar;
            break;
        case skRoundRect:
            static_cast<TRoundRect&>(*shape).Generator.OutlineMode = omRoundRect;
            break;
        default:
            break;
    }
    // NewShape makes exactly the class of the kind, so the kind tells the class.
    if (kind == skGroup) {
        auto* group = static_cast<TMetaGroup*>(shape.get());
        // The outermost group has depth 0, so depths 0 to 255 pass and a group inside 256 others
        // throws before its tail is read.
        if (depth >= kMaxGroupDepth)
            throw CorruptDataError(Msg::GroupsTooDeep, {std::to_string(kMaxGroupDepth)});
        group->Depth = depth;
        group->LoadTail(stream, *this);
    } else if (kind == skBitmap) {
        // The cache pointer is null unless a TPictureSharing is alive.
        static_cast<TMetaBitmap&>(*shape).LoadTail(stream, pictures_);
    } else {
        shape->LoadTail(stream);
    }
    // Charged after the tail, because the point and edge counts depend on what it loaded.
    if (budget_) budget_->Charge(*shape);
    return shape;
}

void TMetaGraphicFactory::TSceneBudget::Charge(const TMetaGraphic& shape) {
    if (++shapes_ > kMaxSceneShapes)
        throw OverBudgetError("shapes", "the scene", shapes_, kMaxSceneShapes);
    points_ += shape.PointCount();
    if (points_ > kMaxScenePoints)
        throw OverBudgetError("points", "the scene", points_, kMaxScenePoints);
    // A wide pen strokes through the rasteriser too, at three to four times a fill's cost.
    edge_rows_ += shape.RowsCrossedByEdges() * (shape.PenWidth > 1 ? 4 : 1);
    // Reaching a limit exactly is allowed: 1,000 shapes crossing 1,000 rows each with a pen 3 wide
    // add 4,000 apiece, 4,000,000 in all, and pass; one more row throws.
    if (edge_rows_ > kMaxSceneEdgeRows)
        throw OverBudgetError("rows crossed by edges", "the scene", edge_rows_, kMaxSceneEdgeRows);
}

TMetaGraphic* TMetaGraphicFactory::MakeShape(
    std::span<const std::uint8_t, ShapeHeader::kSize> header, ByteReader& stream, TCanvas* canvas,
    TLayer* layer, int depth) {
    // Checked first, so the stream has not been read when this throws.
    if (layer == nullptr)
        throw std::invalid_argument("MakeShape without a layer hands the shape to its caller");
    // The shape is complete and charged before the layer sees it, so a failed load leaves the
    // layer as it was.
    return layer->Add(MakeShape(header, stream, canvas, depth));
}

}  // namespace np
