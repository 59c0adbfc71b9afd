#include "show/scene_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <utility>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/checked.h"
#include "core/errors.h"
#include "core/page_blocks.h"
#include "show/container.h"

namespace np {

static_assert(std::endian::native == std::endian::little,
              "cells are inflated straight into TColor storage");

QSize SceneFrameSize(const TRect& scene_rect) {
    return {CheckedSub(scene_rect.Right, scene_rect.Left),
            CheckedSub(scene_rect.Bottom, scene_rect.Top)};
}

namespace {

// How far the background inflate may run ahead of the records read: the inflated records
// behind the reader are given back, so a scene takes this much of memory for its records
// rather than all of them at once.
constexpr std::size_t kInflateLead = std::size_t(4) << 20;

// The records inflated as the reader asks for them, on its own thread: what BackgroundInflate
// does without a second thread, so that a scene read on one thread needs no more memory for
// its records either. A damaged stream reads as its end; Finish raises the damage.
class InflateOnDemand final : public ByteSource {
  public:
    InflateOnDemand(BodyInflater& body, std::span<std::uint8_t> out, const char* what,
                    std::size_t slice)
        : body_(body), out_(out), what_(what), slice_(std::max<std::size_t>(slice, 1)) {}

    std::span<const std::uint8_t> WaitFor(std::size_t size) override {
        while (ready_ < size && ready_ < out_.size() && !error_) {
            const std::size_t n = std::min(std::max(slice_, size - ready_), out_.size() - ready_);
            const std::uint64_t before = body_.produced();
            try {
                body_.Read(out_.subspan(ready_, n), what_);
                ready_ += n;
            } catch (...) {
                ready_ += std::size_t(body_.produced() - before);  // as BackgroundInflate
                error_ = std::current_exception();
            }
        }
        return out_.first(ready_);
    }
    void Consumed(std::size_t) {}
    // Inflates the rest; raises what BodyInflater::Read raised.
    void Finish() {
        WaitFor(out_.size());
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    BodyInflater& body_;
    std::span<std::uint8_t> out_;
    const char* what_;
    std::size_t slice_;
    std::size_t ready_ = 0;
    std::exception_ptr error_;
};

// Told the position of the reader every 2 MiB or so.
using ConsumedHook = std::function<void(std::size_t position)>;

// `body_offset` is where `in` starts in the body, for the messages.
void ReadLayers(ByteReader& in, std::uint64_t body_offset, TMetaGraphicFactory& factory,
                TCanvas* canvas, SceneShow& show, const SceneShapeVisitor& visit,
                const ConsumedHook& consumed = {}) {
    std::size_t next_report = kPageBlockAlign;
    // A file often holds one picture many times (a marquee of bulbs): decoded once, shared.
    TMetaGraphicFactory::TPictureSharing shared_pictures(factory);
    TMetaGraphicFactory::TSceneBudget budget(factory);
    const std::int32_t layer_count = in.ReadI32("layer count");
    // Every layer takes at least its 4 count bytes and every record its 40 header bytes, so
    // the loops end with the data whatever the counts claim.
    for (std::int32_t l = 0; l < layer_count; ++l) {
        const std::int32_t shape_count = in.ReadI32("shape count");
        for (std::int32_t s = 0; s < shape_count; ++s) {
            const std::size_t record_start = in.position();
            try {
                auto record_header = ReadShapeHeader(in);
                if (auto shape = factory.MakeShape(record_header, in, canvas)) {
                    show.shapes.push_back(std::move(shape));
                    if (visit) visit(show.header, show.shapes.back());
                    if (!show.shapes.back()) show.shapes.pop_back();  // the visitor took it
                }
            } catch (Error& e) {
                // Which record, so that a damaged file can be looked into.
                e.AddContextFront("shape " + GroupedNumber(std::int64_t(s) + 1) + " of layer " +
                                  GroupedNumber(std::int64_t(l) + 1));
                e.AddContextBack("body offset " +
                                 GroupedNumber(std::int64_t(body_offset + record_start)));
                throw;
            }
            if (consumed && in.position() >= next_report) {
                consumed(in.position());
                next_report = in.position() + kPageBlockAlign;
            }
        }
    }
}

}  // namespace

WrongFormatError NotASceneFile() {
    return WrongFormatError(Msg::SceneWrongFormat, Msg::CaptionError, true);
}

void CheckSceneFileHead(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    CheckContainerHead(head, file_size, kSceneMagic, NotASceneFile());
}

SceneHead ReadSceneHead(BodyInflater& body) {
    std::uint8_t header_bytes[kSceneHeaderSize];
    body.Read(header_bytes, "scene header");
    ByteReader header(header_bytes);
    SceneHead head;
    head.frames = header.ReadI32();
    head.rows = header.ReadI32();
    head.cols = header.ReadI32();
    SceneHeader& h = head.header;
    h.VideoWidth = header.ReadI32();
    h.VideoHeight = header.ReadI32();
    h.SceneRect.Left = header.ReadI32();
    h.SceneRect.Top = header.ReadI32();
    h.SceneRect.Right = header.ReadI32();
    h.SceneRect.Bottom = header.ReadI32();
    h.CellWidth = header.ReadI32();
    h.CellHeight = header.ReadI32();
    // Bytes 44 to 60 are reserved: read and ignored.

    // The store cannot be sized.
    const std::int32_t frames = head.frames, rows = head.rows, cols = head.cols;
    if (frames < 0) throw RangeError("scene frame count", frames);
    if (rows < 0) throw RangeError("scene row count", rows);
    if (cols < 0) throw RangeError("scene column count", cols);
    // As in a grid body, the first cell of each row is addressed even when a row has none.
    if (frames > 0 && rows > 0 && cols == 0) throw RangeError("scene column count", 0);
    const QSize size = SceneFrameSize(h.SceneRect);
    CheckFrameBitmapSize(size.width(), size.height());

    const std::uint64_t cell_bytes = ShowCellBytes(frames, rows, cols);
    if (cell_bytes > body.left())
        throw TruncatedDataError("scene cells (body)", std::int64_t(body.produced()),
                                 std::int64_t(std::min<std::uint64_t>(cell_bytes, INT64_MAX)),
                                 std::int64_t(body.left()));
    CheckShowCellBudget(frames, rows, cols);
    return head;
}

namespace {

SceneShow ParseSceneBody(BodyInflater& body, TMetaGraphicFactory& factory, TCanvas* canvas,
                         ReadOptions options, const SceneShapeVisitor& visit) {
    SceneShow show;
    const SceneHead head = ReadSceneHead(body);
    show.header = head.header;
    show.frames =
        ColorFrameStore(head.frames, head.rows, head.cols, ColorFrameStore::Fill::kUninitialized);
    body.Read(show.frames.cell_bytes(), "scene cells");

    const std::uint64_t layers_offset = body.produced();
    const std::size_t rest_size = std::size_t(body.left());
    TPagedBuffer rest(rest_size);
    const std::span<std::uint8_t> rest_bytes = rest.bytes();
    auto read_layers = [&](auto& inflating) {
        try {
            ByteReader in(inflating);
            ReadLayers(in, layers_offset, factory, canvas, show, visit, [&](std::size_t at) {
                inflating.Consumed(at);
                rest.DropBefore(at);
            });
        } catch (const OverBudgetError&) {
            // Over the scene's limits whatever follows: refused at once, the rest of the body
            // left uninflated (a small file can claim gigabytes of records).
            throw;
        } catch (...) {
            inflating.Finish();  // the stream's own damage comes first
            throw;
        }
        inflating.Finish();
    };
    if (rest_size >= options.background_inflate_from) {
        BackgroundInflate inflating(body, rest_bytes, "scene layers", options.inflate_slice,
                                    kInflateLead);
        read_layers(inflating);
    } else {
        InflateOnDemand inflating(body, rest_bytes, "scene layers", options.inflate_slice);
        read_layers(inflating);
    }
    show.check.stored_crc = body.stored_crc();
    if (options.verify_crc) show.check.computed_crc = body.computed_crc();
    return show;
}

}  // namespace

SceneShow ParseSceneFile(std::span<const std::uint8_t> file, TMetaGraphicFactory& factory,
                         TCanvas* canvas, ReadOptions options, const SceneShapeVisitor& visit) {
    if (!HasMagic(file, kSceneMagic)) throw NotASceneFile();
    BodyInflater body(file.subspan(kSceneMagic.size()), options.verify_crc);
    return ParseSceneBody(body, factory, canvas, options, visit);
}

SceneShow ParseSceneFile(const TFileReader& file, TMetaGraphicFactory& factory, TCanvas* canvas,
                         ReadOptions options, const SceneShapeVisitor& visit) {
    file.CheckHead(kContainerHeaderSize, CheckSceneFileHead);
    BodyInflater body(file, options.verify_crc);
    return ParseSceneBody(body, factory, canvas, options, visit);
}

std::vector<std::uint8_t> WriteSceneFile(const ColorFrameStore& frames, const SceneHeader& header,
                                         std::span<const SceneLayerShapes> layers) {
    ByteWriter body;
    body.WriteI32(frames.frame_count());
    body.WriteI32(frames.row_count());
    body.WriteI32(frames.col_count());
    body.WriteI32(header.VideoWidth);
    body.WriteI32(header.VideoHeight);
    body.WriteI32(header.SceneRect.Left);
    body.WriteI32(header.SceneRect.Top);
    body.WriteI32(header.SceneRect.Right);
    body.WriteI32(header.SceneRect.Bottom);
    body.WriteI32(header.CellWidth);
    body.WriteI32(header.CellHeight);
    body.WriteZeros(kSceneHeaderSize - body.position());
    for (TColor c : frames.cells()) body.WriteU32(c);
    body.WriteI32(RangeChecked(std::int64_t(layers.size())));
    for (const SceneLayerShapes& layer : layers) {
        body.WriteI32(RangeChecked(std::int64_t(layer.size())));
        for (const TMetaGraphic* shape : layer) shape->Save(body);
    }
    return WriteContainer(kSceneMagic, body.bytes());
}

}  // namespace np
