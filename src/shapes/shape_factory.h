#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/byte_reader.h"
#include "shapes/bmp_codec.h"
#include "shapes/meta_graphic.h"

namespace np {

class TCanvas;
class TLayer;

// Groups nested deeper than this are refused (CorruptDataError) instead of exhausting the
// stack.
constexpr int kMaxGroupDepth = 256;

// What one scene may hold, group members included: a scene of 100,000 shapes of a few dozen
// points each stays well inside, and the shapes of a scene at these limits take a few hundred
// MB at most.
inline constexpr std::int64_t kMaxSceneShapes = 1'000'000;
inline constexpr std::int64_t kMaxScenePoints = 5'000'000;
// The rows all edges of a scene's figures cross, a wide pen's counted four times: the
// rasteriser's work for a frame, about 2 s at this limit where every edge spans the frame.
inline constexpr std::int64_t kMaxSceneEdgeRows = 4'000'000;

// Turns a shape record into a shape: the 40-byte header already read by the caller, the
// stream positioned at the tail.
//   - Kind above 10: no shape (nullptr); nothing is read and nothing is added.
//   - Otherwise the shape of that kind is made on canvas, takes the header fields, reads its
//     tail, and is handed over. Any error while reading propagates; the shape is then freed
//     and not added.
// depth counts the groups around the record (0 at the top level).
class TMetaGraphicFactory {
  public:
    // The caller owns the result.
    std::unique_ptr<TMetaGraphic> MakeShape(
        std::span<const std::uint8_t, ShapeHeader::kSize> header, ByteReader& stream,
        TCanvas* canvas, int depth = 0);

    // The shape is added to layer, which owns it; the answer is borrowed. A null layer is a
    // programming error (std::invalid_argument): use the overload above to own the shape.
    TMetaGraphic* MakeShape(std::span<const std::uint8_t, ShapeHeader::kSize> header,
                            ByteReader& stream, TCanvas* canvas, TLayer* layer, int depth = 0);

    // A new, empty shape of a kind 0..10 on canvas; nullptr above 10.
    static std::unique_ptr<TMetaGraphic> NewShape(std::uint8_t kind, TCanvas* canvas);

    // While one lives, the bitmap shapes the factory makes (group members too) decode equal
    // BMP files once and share their pixels.
    class TPictureSharing {
      public:
        explicit TPictureSharing(TMetaGraphicFactory& factory)
            : factory_(factory), previous_(factory.pictures_) {
            factory.pictures_ = &cache_;
        }
        ~TPictureSharing() { factory_.pictures_ = previous_; }
        TPictureSharing(const TPictureSharing&) = delete;
        TPictureSharing& operator=(const TPictureSharing&) = delete;

      private:
        TMetaGraphicFactory& factory_;
        TBmpDecodeCache* previous_;
        TBmpDecodeCache cache_;
    };

    // While one lives, every shape the factory makes (group members too) counts against
    // kMaxSceneShapes, its points against kMaxScenePoints and its edges against
    // kMaxSceneEdgeRows; the shape that goes over raises
    // OverBudgetError, before the next record is read.
    class TSceneBudget {
      public:
        explicit TSceneBudget(TMetaGraphicFactory& factory)
            : factory_(factory), previous_(factory.budget_) {
            factory.budget_ = this;
        }
        ~TSceneBudget() { factory_.budget_ = previous_; }
        TSceneBudget(const TSceneBudget&) = delete;
        TSceneBudget& operator=(const TSceneBudget&) = delete;

        void Charge(const TMetaGraphic& shape);

      private:
        TMetaGraphicFactory& factory_;
        TSceneBudget* previous_;
        std::int64_t shapes_ = 0;
        std::int64_t points_ = 0;
        std::int64_t edge_rows_ = 0;
    };

  private:
    TBmpDecodeCache* pictures_ = nullptr;
    TSceneBudget* budget_ = nullptr;
};

}  // namespace np
