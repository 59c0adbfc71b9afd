#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "shapes/point.h"

namespace np {

class TMetaGraphic;

// The shapes of one prepared scene and their points, in large blocks freed at once: a scene
// of a million shapes is made without a million allocations, and freed without visiting
// them. While an arena is in use on a thread (TUse), every shape made there is placed in it,
// and so are the points of the shapes that keep them in a TPointArray. Such a shape belongs
// to the arena: deleting it does nothing, and the arena runs the destructors of the shapes
// that hold anything outside it (a picture, a list of members) when it is freed itself.
class TShapeArena {
  public:
    TShapeArena() = default;
    ~TShapeArena();
    TShapeArena(const TShapeArena&) = delete;
    TShapeArena& operator=(const TShapeArena&) = delete;

    // Makes `arena` the one shapes made on this thread go to while this lives.
    class TUse {
      public:
        explicit TUse(TShapeArena& arena);
        ~TUse();
        TUse(const TUse&) = delete;
        TUse& operator=(const TUse&) = delete;

      private:
        TShapeArena* previous_;
    };

    // The arena of this thread, or null.
    static TShapeArena* Current();

    // For TMetaGraphic: memory for a new shape, from the current arena or else the heap; and
    // memory of a shape whose construction failed.
    static void* NewShapeMemory(std::size_t size);
    static void FreeShapeMemory(void* memory);
    // For TMetaGraphic's constructor: whether `shape` is the shape just placed in the current
    // arena, which then takes it (and runs its destructor unless told it needs none).
    static bool TakeNewShape(TMetaGraphic* shape);
    // For the constructors of shapes that hold nothing outside their arena.
    static void SkipDestructorOfNewShape(TMetaGraphic* shape);
    // The arena of the shape being made that `member` is a part of, or null.
    static TShapeArena* OfNewShapeMember(const void* member);

    // Storage that lives as long as the arena.
    void* Allocate(std::size_t size, std::size_t align);

    // The arena keeps `shape` from now on: a shape of its own stays where it is, any other is
    // freed with the arena. Answers the shape.
    TMetaGraphic* Keep(std::unique_ptr<TMetaGraphic> shape);

  private:
    struct Block {
        std::uint8_t* data;
        std::size_t size;
    };
    void NewBlock(std::size_t at_least);

    std::vector<Block> blocks_;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    // The shape allocated last, while it is being constructed.
    const std::uint8_t* newest_ = nullptr;
    std::size_t newest_size_ = 0;
    bool newest_taken_ = false;
    std::vector<TMetaGraphic*> destructors_;  // shapes of the arena that need theirs, in order
    std::vector<std::unique_ptr<TMetaGraphic>> kept_;  // shapes from the heap
};

// A list of points kept in the arena of the shape it is part of, or on the heap outside any:
// it reads like a constant std::vector of points, and changes through Assign and Resize.
class TPointArray {
  public:
    using value_type = TPoint;
    using iterator = TPoint*;
    using const_iterator = const TPoint*;

    TPointArray() : arena_(TShapeArena::OfNewShapeMember(this)) {}
    TPointArray(const TPointArray& other);
    TPointArray& operator=(const TPointArray& other);
    ~TPointArray();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const TPoint* data() const { return data_; }
    TPoint* data() { return data_; }
    const TPoint* begin() const { return data_; }
    const TPoint* end() const { return data_ + size_; }
    TPoint* begin() { return data_; }
    TPoint* end() { return data_ + size_; }
    const TPoint& operator[](std::size_t i) const { return data_[i]; }
    TPoint& operator[](std::size_t i) { return data_[i]; }
    const TPoint& front() const { return data_[0]; }
    const TPoint& back() const { return data_[size_ - 1]; }
    operator std::span<const TPoint>() const { return {data_, size_}; }

    void Assign(std::span<const TPoint> points);
    // Points added are (0, 0).
    void Resize(std::size_t size);

    friend bool operator==(const TPointArray& a, const TPointArray& b);
    friend bool operator==(const TPointArray& a, const TPoints& b);

  private:
    void Reserve(std::size_t capacity);

    TPoint* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    TShapeArena* arena_;
};

}  // namespace np
