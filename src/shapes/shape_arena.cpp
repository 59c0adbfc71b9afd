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
    for (const Block& block : blocks_) {
        if (block.mapped)
            UnmapPageBlock(block.data, block.size);
        else
            ::operator delete(block.data);
    }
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
    blocks_.reserve(blocks_.size() + 1);  // before the block, so that it cannot be lost
    // A small first block from the heap: most arenas hold a few shapes (a small scene, a test),
    // and a block of huge pages would cost them 2 MiB each.
    constexpr std::size_t kFirstBlock = std::size_t(64) << 10;
    if (blocks_.empty() && at_least <= kFirstBlock) {
        auto* data = static_cast<std::uint8_t*>(::operator new(kFirstBlock));
        blocks_.push_back({data, kFirstBlock, false});
        next_ = data;
        end_ = data + kFirstBlock;
        return;
    }
    const std::size_t size = (std::max(at_least, kPageBlockAlign) + kPageBlockAlign - 1) /
                             kPageBlockAlign * kPageBlockAlign;
    std::uint8_t* data = MapPageBlock(size);
    blocks_.push_back({data, size, true});
    next_ = data;
    end_ = data + size;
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

}  // namespace np
