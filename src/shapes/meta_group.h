#pragma once

#include <memory>
#include <vector>

#include "shapes/meta_graphic.h"

namespace np {

class TMetaGraphicFactory;

// Kind 9: shapes drawn, moved and copied as one. Tail: c, then c member records read through
// the shape factory on the group's canvas (c of 0 or less: no members).
class TMetaGroup : public TMetaGraphic {
  public:
    explicit TMetaGroup(TCanvas* canvas) : TMetaGraphic(canvas) { Kind = skGroup; }
    ~TMetaGroup() override { FreeChildren(); }

    // Takes ownership; an absent shape is ignored.
    void AddChild(std::unique_ptr<TMetaGraphic> shape);
    std::int32_t ChildCount() const { return std::int32_t(children_.size()); }
    // ListIndexError outside 0 .. ChildCount - 1.
    TMetaGraphic* ChildAt(std::int32_t index) const;
    // Frees every member, first to last.
    void FreeChildren();
    // Hands every member over, in order; the group is left empty.
    std::vector<std::unique_ptr<TMetaGraphic>> TakeChildren() { return std::move(children_); }

    // Each member on its own canvas in its own colours.
    void Draw() override;
    // Each member on `canvas` in its own colours: a group is never recoloured as one.
    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void CheckDrawable() const override;
    void Offset(std::int32_t dx, std::int32_t dy) override;
    // From a group: the members are replaced by clones of the source's members.
    void Assign(const TMetaGraphic& source) override;
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
    // An error while a member is read stops the read; the members read so far stay.
    void LoadTail(ByteReader& in) override;
    // The same, making the members through `factory`.
    void LoadTail(ByteReader& in, TMetaGraphicFactory& factory);
    void Save(ByteWriter& out) const override;

    // Groups around this one in the record being read; set by the factory, bounds nesting.
    int Depth = 0;

  private:
    std::vector<std::unique_ptr<TMetaGraphic>> children_;
};

}  // namespace np
