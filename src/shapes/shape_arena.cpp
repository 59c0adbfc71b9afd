#include "shapes/shape_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/page_blocks.h"
#include "shapes/meta_graphic.h"

namespace np {
namespace {

thread_local TShapeArena* current_arena = nullptr;

}  // namespace

TShapeArena::~TShapeArena() {
    while (!kept_.empty()) kept_.pop_back();
    // In the order they were made: a group goes before its members, which it lets go of.
    for (TMetaGraphic* shape : destructors_) shape->~TMetaGraphic();
    for (const Block& block : blocks_) UnmapPageBlock(block.data, block.size);
}

TShapeArena::TUse::TUse(TShapeArena& arena) : previous_(current_arena) {
    current_arena = &arena;
}

TShapeArena::TUse::~TUse() {
    current_arena = previous_;
}

TShapeArena* TShapeArena::Current() {
    return current_arena;
}

void TShapeArena::NewBlock(std::size_t at_least) {
    const std::size_t size = std::max(at_least, kPageBlockAlign);
    blocks_.reserve(blocks_.size() + 1);  // before the block, so that it cannot be lost
    std::uint8_t* data = MapPageBlock(size);
    blocks_.push_back({data, size});
    next_ = data;
    end_ = data + (size + kPageBlockAlign - 1) / kPageBlockAlign * kPageBlockAlign;
}

void* TShapeArena::Allocate(std::size_t size, std::size_t align) {
    auto aligned = [&] {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(next_);
        return next_ + (align - at % align) % align;
    };
    if (next_ == nullptr || std::size_t(end_ - next_) < size + align) NewBlock(size + align);
    std::uint8_t* p = aligned();
    next_ = p + size;
    return p;
}

void* TShapeArena::NewShapeMemory(std::size_t size) {
    TShapeArena* arena = current_arena;
    if (arena == nullptr) return ::operator new(size);
    // Shapes hold nothing aligned wider than a pointer.
    void* p = arena->Allocate(size, alignof(void*));
    arena->newest_ = static_cast<const std::uint8_t*>(p);
    arena->newest_size_ = size;
    arena->newest_taken_ = false;
    return p;
}

void TShapeArena::FreeShapeMemory(void* memory) {
    TShapeArena* arena = current_arena;
    if (arena && memory == arena->newest_) {
        // Its constructor failed: it is no shape to destroy.
        if (arena->newest_taken_ && !arena->destructors_.empty() &&
            static_cast<void*>(arena->destructors_.back()) == memory)
            arena->destructors_.pop_back();
        arena->newest_ = nullptr;
        return;
    }
    ::operator delete(memory);
}

bool TShapeArena::TakeNewShape(TMetaGraphic* shape) {
    TShapeArena* arena = current_arena;
    if (arena == nullptr || arena->newest_taken_ ||
        reinterpret_cast<const std::uint8_t*>(shape) != arena->newest_)
        return false;
    arena->newest_taken_ = true;
    arena->destructors_.push_back(shape);
    return true;
}

void TShapeArena::SkipDestructorOfNewShape(TMetaGraphic* shape) {
    TShapeArena* arena = current_arena;
    if (arena && !arena->destructors_.empty() && arena->destructors_.back() == shape)
        arena->destructors_.pop_back();
}

TShapeArena* TShapeArena::OfNewShapeMember(const void* member) {
    TShapeArena* arena = current_arena;
    if (arena == nullptr || arena->newest_ == nullptr) return nullptr;
    const auto* p = static_cast<const std::uint8_t*>(member);
    return p >= arena->newest_ && p < arena->newest_ + arena->newest_size_ ? arena : nullptr;
}

TMetaGraphic* TShapeArena::Keep(std::unique_ptr<TMetaGraphic> shape) {
    if (!shape) return nullptr;
    if (shape->InArena()) return shape.release();
    kept_.push_back(std::move(shape));
    return kept_.back().get();
}

TPointArray::TPointArray(const TPointArray& other) : arena_(TShapeArena::OfNewShapeMember(this)) {
    Assign(other);
}

TPointArray& TPointArray::operator=(const TPointArray& other) {
    if (&other != this) Assign(other);
    return *this;
}

TPointArray::~TPointArray() {
    if (arena_ == nullptr) ::operator delete(data_);
}

void TPointArray::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    if (capacity > UINT32_MAX / sizeof(TPoint)) throw OutOfMemoryError();
    const std::size_t bytes = capacity * sizeof(TPoint);
    auto* data = static_cast<TPoint*>(arena_ ? arena_->Allocate(bytes, alignof(TPoint))
                                             : ::operator new(bytes));
    if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(TPoint));
    if (arena_ == nullptr) ::operator delete(data_);
    data_ = data;
    capacity_ = std::uint32_t(capacity);
}

void TPointArray::Assign(std::span<const TPoint> points) {
    if (points.size() > capacity_) {
        size_ = 0;
        Reserve(points.size());
    }
    if (!points.empty()) std::memmove(data_, points.data(), points.size() * sizeof(TPoint));
    size_ = std::uint32_t(points.size());
}

void TPointArray::Resize(std::size_t size) {
    Reserve(size);
    for (std::size_t i = size_; i < size; ++i) data_[i] = TPoint{};
    size_ = std::uint32_t(size);
}

bool operator==(const TPointArray& a, const TPointArray& b) {
    return std::ranges::equal(a, b);
}

bool operator==(const TPointArray& a, const TPoints& b) {
    return std::ranges::equal(a, b);
}

}  // namespace np
