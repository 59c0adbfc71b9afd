#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "shapes/point.h"

namespace np {

class TMetaGraphic;

// The shapes of one prepared scene and their points, in large blocks freed at once: a scene
// of a million shapes is made without a million allocations, and freed without visiting
// them. While an arena is in use on a thread (TUse), every shape made there is placed in it,
// and so are the points of the shapes that keep them in a TArenaArray. Such a shape belongs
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
        bool mapped;  // else from the heap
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

// A list of values (points, point types) kept in the arena of the shape it is part of, or on
// the heap outside any: it reads and changes like a small std::vector.
template <class T>
class TArenaArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    TArenaArray() : arena_(TShapeArena::OfNewShapeMember(this)) {}
    TArenaArray(const TArenaArray& other) : TArenaArray() { Assign(other); }
    TArenaArray& operator=(const TArenaArray& other) {
        if (&other != this) Assign(other);
        return *this;
    }
    TArenaArray& operator=(std::span<const T> values) {
        Assign(values);
        return *this;
    }
    TArenaArray& operator=(const std::vector<T>& values) { return *this = std::span(values); }
    TArenaArray& operator=(std::initializer_list<T> values) { return *this = std::span(values); }
    ~TArenaArray() {
        if (arena_ == nullptr) ::operator delete(data_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return data_; }
    T* data() { return data_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }
    operator std::span<const T>() const { return {data_, size_}; }

    void Assign(std::span<const T> values) {
        if (values.size() > capacity_) {
            size_ = 0;
            Reserve(values.size());
        }
        if (!values.empty()) std::memmove(data_, values.data(), values.size() * sizeof(T));
        size_ = std::uint32_t(values.size());
    }
    void assign(std::size_t count, const T& value) {
        resize(0);
        resize(count, value);
    }
    // Values added are `value`.
    void resize(std::size_t size, const T& value = T{}) {
        Reserve(size);
        for (std::size_t i = size_; i < size; ++i) data_[i] = value;
        size_ = std::uint32_t(size);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) Reserve(std::max<std::size_t>(2 * std::size_t(capacity_), 4));
        data_[size_++] = value;
    }
    void clear() { size_ = 0; }

    friend bool operator==(const TArenaArray& a, const TArenaArray& b) {
        return std::ranges::equal(a, b);
    }
    friend bool operator==(const TArenaArray& a, const std::vector<T>& b) {
        return std::ranges::equal(a, b);
    }

  private:
    void Reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        if (capacity > UINT32_MAX / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = capacity * sizeof(T);
        auto* data =
            static_cast<T*>(arena_ ? arena_->Allocate(bytes, alignof(T)) : ::operator new(bytes));
        if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(T));
        if (arena_ == nullptr) ::operator delete(data_);
        data_ = data;
        capacity_ = std::uint32_t(capacity);
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    TShapeArena* arena_;
};

using TPointArray = TArenaArray<TPoint>;
using TPointTypeArray = TArenaArray<std::uint8_t>;

}  // namespace np
