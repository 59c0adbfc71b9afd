/*
 * Forwards drawing, checking, moving and saving to an owned list of shapes, in list order. Nested
 * groups recurse through the same virtual calls, and reading passes a depth one higher at each
 * level. An error in one member ends the loop, so the members before it have already been handled.
 */
#include "shapes/meta_group.h"

#include "core/checked.h"
#include "core/errors.h"
#include "shapes/shape_factory.h"
#include "shapes/shape_record.h"

namespace np {

void TMetaGroup::AddChild(std::unique_ptr<TMetaGraphic> shape) {
    if (shape) children_.push_back(std::move(shape));
}

TMetaGraphic* TMetaGroup::ChildAt(std::int32_t index) const {
    if (index < 0 || std::size_t(index) >= children_.size()) throw ListIndexError(index);
    return children_[index].get();
}

void TMetaGroup::FreeChildren() {
    // Resetting one by one fixes the order of destruction, which clear() alone does not promise.
    for (auto& child : children_) child.reset();
    children_.clear();
}

void TMetaGroup::Draw() {
    for (auto& child : children_) child->Draw();
}

void TMetaGroup::Paint(TCanvas& canvas, TShapeInk) const {
    // A member that is itself a group ignores this ink and takes its own members' colours in turn.
    for (const auto& child : children_) child->Paint(canvas, {child->PenColor, child->FillColor});
}

void TMetaGroup::CheckDrawable() const {
    for (const auto& child : children_) child->CheckDrawable();
}

void TMetaGroup::Offset(std::int32_t dx, std::int32_t dy) {
    for (auto& child : children_) child->Offset(dx, dy);
}

void TMetaGroup::Assign(const TMetaGraphic& source) {
    TMetaGraphic::Assign(source);
    auto group = dynamic_cast<const TMetaGroup*>(&source);
    if (group == nullptr || group == this) return;
    // The clones are finished before the old members go, so a failing Clone leaves those in place,
    // and the source may itself be one of them.
    std::vector<std::unique_ptr<TMetaGraphic>> copies;
    copies.reserve(group->children_.size());
    for (const auto& child : group->children_) copies.push_back(child->Clone());
    FreeChildren();
    children_ = std::move(copies);
}

void TMetaGroup::LoadTail(ByteReader& in) {
    TMetaGraphicFactory factory;
    LoadTail(in, factory);
}

void TMetaGroup::LoadTail(ByteReader& in, TMetaGraphicFactory& factory) {
    std::int32_t count = in.ReadI32("member count");
    // Every member takes at least its 40 header bytes, so the loop ends with the data.
    for (std::int32_t i = 0; i < count; ++i) {
        auto header = ReadShapeHeader(in);
        AddChild(factory.MakeShape(header, in, Canvas, Depth + 1));
    }
}

void TMetaGroup::Save(ByteWriter& out) const {
    Header().Write(out);
    // Only direct members count; a nested group writes its own count inside its record.
    record::WriteGroupCount(out, ChildCount());
    for (const auto& child : children_) child->Save(out);
}

}  // namespace np
