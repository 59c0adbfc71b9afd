// Scene shows in the document: reading, preparation and the frame renderer.
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "core/checked.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/shape_arena.h"
#include "show/container.h"
#include "show/scene_file.h"
#include "show/show_document.h"

namespace np {

// Everything PrepareScene makes, built aside and then swapped in.
struct PreparedScene {
    // Holds the entries of the draw list; shapes made while the scene is prepared go to it.
    std::unique_ptr<TShapeArena> shapes = std::make_unique<TShapeArena>();
    TMetaGraphicList draw_list;
    QImage bitmap;
    bool has_background = false;
    std::vector<TRect> piece_rects;
    QImage piece_ground;
    std::vector<QImage> pieces;
};

namespace {

// The shape as a T when its class is exactly T (no class derives from the ones asked about).
// Kind names the class of every shape the factory or Clone makes, so it is looked at first: the
// class test itself is not free, and scenes have many thousands of shapes.
template <class T>
constexpr std::uint8_t kKindOf = std::is_same_v<T, TMetaGroup> ? skGroup : skBitmap;

template <class T, class S>
auto As(S* shape) {
    static_assert(std::is_same_v<T, TMetaGroup> || std::is_same_v<T, TMetaBitmap>);
    using Out = std::conditional_t<std::is_const_v<S>, const T*, T*>;
    return shape && shape->Kind == kKindOf<T> && typeid(*shape) == typeid(T)
               ? static_cast<Out>(shape)
               : nullptr;
}

// Points a shape and, for a group, every member at every depth at one canvas: members of a
// nested group would otherwise keep the canvas they were read with and never reach the frame.
void SetCanvasDeep(TMetaGraphic& shape, TCanvas* canvas) {
    shape.Canvas = canvas;
    if (auto* group = As<TMetaGroup>(&shape))
        for (std::int32_t i = 0; i < group->ChildCount(); ++i)
            SetCanvasDeep(*group->ChildAt(i), canvas);
}

// The picture a bitmap shape paints, at every depth of a group, is built at its first use.
void MakeDrawnPictures(const TMetaGraphic& shape) {
    if (auto* bitmap = As<TMetaBitmap>(&shape)) bitmap->Picture.DrawnImage();
    if (auto* group = As<TMetaGroup>(&shape))
        for (std::int32_t i = 0; i < group->ChildCount(); ++i)
            MakeDrawnPictures(*group->ChildAt(i));
}

bool IsCellBound(const TMetaGraphic& shape) {
    return shape.Row >= 0 && shape.Col >= 0;
}

std::int32_t CountCellBitmapsIn(const TMetaGraphicList& list, bool has_background) {
    std::int32_t count = 0;
    for (std::int32_t i = has_background ? 1 : 0; i < list.Count(); ++i) {
        const TMetaGraphic* shape = list.ItemAt(i);
        if (As<TMetaBitmap>(shape) && IsCellBound(*shape)) ++count;
    }
    return count;
}

// The part of r inside a w x h bitmap (empty when none is).
QRect VisiblePart(const TRect& r, int w, int h) {
    const std::int64_t left = std::max<std::int64_t>(r.Left, 0);
    const std::int64_t top = std::max<std::int64_t>(r.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(r.Right, w);
    const std::int64_t bottom = std::min<std::int64_t>(r.Bottom, h);
    if (right <= left || bottom <= top) return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Prepares the top-level shapes of a layer for drawing on a canvas, one at a time as they
// come (a scene may be prepared while the rest of its file is still being read), then makes
// the ground, the background and the pieces.
class SceneBuilder {
  public:
    // Room for as many entries as a scene may have: the pages of the list are only touched as
    // entries arrive, and the list is never copied to grow while the scene is read (a copy of
    // a million entries in the middle of the peak).
    SceneBuilder() { scene_.draw_list.Reserve(std::size_t(kMaxSceneShapes)); }

    // Once the scene's header is known; later calls change nothing.
    void Start(const TRect& scene_rect, TCanvas* canvas) {
        if (started_) return;
        dx_ = CheckedNeg(scene_rect.Left);
        dy_ = CheckedNeg(scene_rect.Top);
        scene_rect_ = scene_rect;
        canvas_ = canvas;
        started_ = true;
    }

    // Where the entries are made and kept: in use on the thread while shapes are added.
    TShapeArena& Shapes() { return *scene_.shapes; }

    // 1. and 3. Flattens one level of groups; moves each entry to the frame origin, even by
    // (0, 0): text shapes make their region then; refuses a shape that cannot be drawn now
    // rather than in every frame. All of it is done while the entry is at hand: a scene may
    // have a hundred thousand of them, and every pass over them costs a trip to memory.
    // When `owned` is given it holds `shape` and the caller is about to free it: a shape other
    // than a group is then moved into the draw list instead of cloned, which gives the same
    // entry (a clone equals its source in every field, and a text shape makes its region at
    // its first Offset either way); so are the members of a group.
    void Add(TMetaGraphic* shape, std::unique_ptr<TMetaGraphic>* owned) {
        if (auto* group = As<TMetaGroup>(shape)) {
            if (owned) {
                for (auto& member : group->TakeChildren()) Append(std::move(member));
            } else {
                for (std::int32_t m = 0; m < group->ChildCount(); ++m)
                    Append(group->ChildAt(m)->Clone());
            }
        } else {
            Append(owned ? std::move(*owned) : shape->Clone());
        }
    }

    PreparedScene Finish() {
        // 2. The black ground.
        const QSize size = SceneFrameSize(scene_rect_);
        CheckFrameBitmapSize(size.width(), size.height());
        if (!size.isEmpty()) {
            scene_.bitmap = QImage(size, QImage::Format_RGB32);
            if (scene_.bitmap.isNull()) throw OutOfMemoryError();
            scene_.bitmap.fill(Qt::black);
        }
        DrawBackground();
        CutPieces();
        return std::move(scene_);
    }

  private:
    void Append(std::unique_ptr<TMetaGraphic> shape) {
        shape->Offset(dx_, dy_);
        TMetaBitmap* bitmap = As<TMetaBitmap>(shape.get());
        // Made once here rather than in the first frame, and before drawers on other threads
        // share the shape.
        MakeDrawnPictures(*shape);
        try {
            shape->CheckDrawable();
        } catch (const Error& e) {
            throw CorruptDataError(
                Msg::ShapeCannotBeDrawn,
                {std::to_string(scene_.draw_list.Count() + 1), std::to_string(shape->Kind)}, e);
        }
        SetCanvasDeep(*shape, canvas_);
        // What the background and the pieces need is taken while the entry is at hand.
        if (scene_.draw_list.Count() == 0)
            background_ = bitmap;
        else if (bitmap && IsCellBound(*bitmap))
            piece_sources_.push_back({bitmap->Left, bitmap->Top, bitmap->Width, bitmap->Height});
        scene_.draw_list.Add(scene_.shapes->Keep(std::move(shape)));
    }

    // 5. The background is drawn once, here.
    void DrawBackground() {
        scene_.has_background = background_ != nullptr;
        if (!scene_.has_background) return;
        TCanvas ground(&scene_.bitmap);
        background_->Canvas = &ground;
        background_->Draw();
        background_->Canvas = canvas_;
        ground.Release();
    }

    // 6. A piece of the ground under every cell-bound bitmap shape after the first entry (a
    // first entry that is a picture is the background).
    void CutPieces() {
        const std::size_t piece_count = piece_sources_.size();
        scene_.piece_rects.reserve(piece_count);
        scene_.pieces.reserve(piece_count);
        // Every piece is a copy of the same ground, so they all look into one copy of it:
        // however many pictures a file binds to cells, the pieces cost one frame of memory.
        if (piece_count > 0 && !scene_.bitmap.isNull()) {
            scene_.piece_ground = scene_.bitmap.copy();
            if (scene_.piece_ground.isNull()) throw OutOfMemoryError();
        }
        const QImage& ground = scene_.piece_ground;
        for (const PieceSource& p : piece_sources_) {
            const TRect r{p.left, p.top, CheckedAdd(p.left, p.width), CheckedAdd(p.top, p.height)};
            scene_.piece_rects.push_back(r);
            // Only the part inside the frame is kept: nothing outside it is ever shown, and a
            // rectangle from a file may claim any size.
            const QRect visible = VisiblePart(r, scene_.bitmap.width(), scene_.bitmap.height());
            QImage piece;
            if (!visible.isEmpty())
                piece = QImage(
                    ground.constScanLine(visible.top()) + std::size_t(visible.left()) * 4,
                    visible.width(), visible.height(), ground.bytesPerLine(), QImage::Format_RGB32);
            scene_.pieces.push_back(std::move(piece));
        }
    }

    bool started_ = false;
    TRect scene_rect_;
    TCanvas* canvas_ = nullptr;
    std::int32_t dx_ = 0, dy_ = 0;
    PreparedScene scene_;
    TMetaBitmap* background_ = nullptr;  // the first entry when it is a picture
    struct PieceSource {
        std::int32_t left, top, width, height;
    };
    std::vector<PieceSource> piece_sources_;
};

}  // namespace

void TShowDocument::ReadSceneFile(const std::string& file_name, ReadOptions options) {
    const TFileReader file(file_name, Msg::FileKindShow);
    // Refused before a grid load in progress is given up, as a file read whole would be.
    file.CheckHead(kContainerHeaderSize, CheckSceneFileHead);
    ReadScene({}, &file, options);
}

void TShowDocument::ReadSceneBytes(std::span<const std::uint8_t> file, ReadOptions options) {
    ReadScene(file, nullptr, options);
}

void TShowDocument::ReadScene(std::span<const std::uint8_t> bytes, const TFileReader* file,
                              ReadOptions options) {
    AbandonGridLoad();
    // Each shape is prepared as soon as it is read, while a large file's later records are
    // still inflating. A shape that cannot be prepared is reported only once the whole file
    // has been read: damage further on in the file is the error to report first.
    // Without keep_layer the player frees the shapes as read right after preparing, so they
    // are made where the prepared scene keeps them and moved into the draw list instead; the
    // builder, and with it that arena, outlives the shapes as read.
    SceneBuilder builder;
    std::exception_ptr unprepared;
    std::optional<TShapeArena::TUse> read_into_scene;
    auto prepare = [&](const SceneHeader& header, std::unique_ptr<TMetaGraphic>& slot) {
        if (unprepared) return;
        try {
            builder.Start(header.SceneRect, &FrameCanvas);
            std::optional<TShapeArena::TUse> clones;
            if (options.keep_layer) clones.emplace(builder.Shapes());
            builder.Add(slot.get(), options.keep_layer ? nullptr : &slot);
        } catch (...) {
            unprepared = std::current_exception();
        }
    };
    if (!options.keep_layer) read_into_scene.emplace(builder.Shapes());
    SceneShow show = file ? ParseSceneFile(*file, Factory, &ReadCanvas, options, prepare)
                          : ParseSceneFile(bytes, Factory, &ReadCanvas, options, prepare);
    read_into_scene.reset();
    if (unprepared) std::rethrow_exception(unprepared);
    builder.Start(show.header.SceneRect, &FrameCanvas);
    PreparedScene prepared = builder.Finish();
    auto layer = std::make_unique<TLayer>();
    if (options.keep_layer)
        for (auto& shape : show.shapes) layer->Add(std::move(shape));
    // Nothing below can fail: the loaded show changes only now.
    ColorFrames = std::move(show.frames);
    first_stored_frame_ = 0;
    DropChannelShow();
    FrameCount = ColorFrames.frame_count();
    RowCount = ColorFrames.row_count();
    ColCount = ColorFrames.col_count();
    CellWidth = show.header.CellWidth;
    CellHeight = show.header.CellHeight;
    VideoWidth = show.header.VideoWidth;
    VideoHeight = show.header.VideoHeight;
    SceneRect = show.header.SceneRect;
    LastBodyCheck = show.check;
    SceneMode = true;
    Layer = std::move(layer);
    CommitScene(std::move(prepared));
}

void TShowDocument::PrepareScene() {
    SceneBuilder builder;
    builder.Start(SceneRect, &FrameCanvas);
    {
        TShapeArena::TUse clones(builder.Shapes());
        for (std::int32_t i = 0; i < Layer->Count(); ++i) builder.Add(Layer->ItemAt(i), nullptr);
    }
    CommitScene(builder.Finish());
}

void TShowDocument::CommitScene(PreparedScene&& scene) {
    ClearDrawList();
    FrameCanvas.ReplaceImage(std::move(scene.bitmap));
    prepared_ = std::move(scene.shapes);
    DrawList = std::move(scene.draw_list);  // every entry already draws on FrameCanvas
    // The ground's canvas settings are what the first shapes find.
    FrameCanvas.SetBrushColor(0x000000);
    FrameCanvas.SetBrushStyle(TBrushStyle::Solid);
    FrameCanvas.SetPenStyle(TPenStyle::Clear);
    HasBackground = scene.has_background;
    PieceRects = std::move(scene.piece_rects);
    piece_ground_ = std::move(scene.piece_ground);
    Pieces = std::move(scene.pieces);
}

std::int32_t TShowDocument::CountCellBitmaps() const {
    return CountCellBitmapsIn(DrawList, HasBackground);
}

void TShowDocument::ClearDrawList() {
    DrawList.Clear();
    prepared_.reset();
    while (!Pieces.empty()) Pieces.pop_back();
    piece_ground_ = QImage();
}

void TShowDocument::ResetScene() {
    ClearDrawList();
    while (Layer->Count() > 0) Layer->DeleteAt(Layer->Count() - 1);
    HasBackground = false;
    PieceRects.clear();
    FrameCanvas.Release();
}

TColor TShowDocument::ScaleColor(TColor color, std::uint8_t intensity) {
    // x * a / 255 to nearest: (2xa + 255) div 510; an exact half cannot occur.
    auto scale = [intensity](std::uint32_t x) { return (2 * x * intensity + 255) / 510; };
    return MakeColor(std::uint8_t(scale(RedOf(color))), std::uint8_t(scale(GreenOf(color))),
                     std::uint8_t(scale(BlueOf(color))));
}

namespace {

// The colour channel mode of a bound shape: bits 0, 1 and 2 select red, green and blue, the
// selected terms combined by OR.
TColor ChannelColor(const TMetaGraphic& shape, TColor cell) {
    TColor color = 0;
    if (shape.ChannelMode & 1) color |= TShowDocument::ScaleColor(shape.RedColor, RedOf(cell));
    if (shape.ChannelMode & 2) color |= TShowDocument::ScaleColor(shape.GreenColor, GreenOf(cell));
    if (shape.ChannelMode & 4) color |= TShowDocument::ScaleColor(shape.BlueColor, BlueOf(cell));
    return color;
}

}  // namespace

namespace {

// One frame of a prepared scene drawn over `FrameBitmap`, the ground restored under the
// pieces first. With `drawer` null, the document's own frame: each shape gets the colours of
// its cell in PenColor and FillColor and draws itself on its canvas. With a drawer's canvas,
// the shapes are only read, and of them never the colours the document writes: the same
// colours are worked out for the moment and the shape is painted in them on `drawer`. The
// document may then draw its own frames meanwhile.
void DrawSceneFrame(const ColorFrameStore& ColorFrames, const TMetaGraphicList& DrawList,
                    bool HasBackground, const std::vector<TRect>& PieceRects,
                    const std::vector<QImage>& Pieces, QImage& FrameBitmap, TCanvas* drawer,
                    std::int32_t frame) {
    // 2. Restore the ground under the cell-bound bitmap shapes.
    if (!FrameBitmap.isNull()) {
        const std::size_t count = std::min(PieceRects.size(), Pieces.size());
        for (std::size_t i = 0; i < count; ++i) {
            const QImage& piece = Pieces[i];
            const QRect at = VisiblePart(PieceRects[i], FrameBitmap.width(), FrameBitmap.height());
            if (piece.isNull() || at.size() != piece.size()) continue;
            const std::size_t row_bytes = std::size_t(at.width()) * 4;
            for (int y = 0; y < at.height(); ++y)
                std::memcpy(FrameBitmap.scanLine(at.top() + y) + std::size_t(at.left()) * 4,
                            piece.constScanLine(y), row_bytes);
        }
    }
    // 3. Recolour and draw, later entries over earlier ones; the background is left alone.
    const std::int32_t count = DrawList.Count();
    for (std::int32_t i = HasBackground ? 1 : 0; i < count; ++i) {
        TMetaGraphic& shape = *DrawList.ItemAt(i);
        const bool bound = IsCellBound(shape);
        TColor cell = 0xFFFFFF;
        if (bound) {
            // A cell outside the stored frames (a Row or Col beyond the grid, a frame beyond
            // the show) has no colour: it counts as dark.
            cell = ColorFrames.Contains(frame, shape.Row, shape.Col)
                       ? ColorFrames.At(frame, shape.Row, shape.Col)
                       : 0;
        }
        auto* bitmap = As<TMetaBitmap>(&shape);
        // The channels are the low 24 bits; a top byte set in a cell is not a colour.
        const bool recoloured = !bitmap && bound && shape.ChannelMode <= 7;
        const TColor colour = recoloured ? ChannelColor(shape, cell & 0xFFFFFF) : 0;
        // A picture takes its cell's colour only to show while the cell is lit.
        const bool drawn = !bound || shape.Kind != skBitmap || (bitmap && cell != 0);
        if (!drawer) {
            if (bitmap)
                bitmap->PenColor = cell;
            else if (recoloured)
                shape.PenColor = shape.FillColor = colour;
            if (drawn) shape.Draw();
        } else if (drawn) {
            shape.Paint(*drawer, bitmap       ? TShapeInk{cell, 0}
                                 : recoloured ? TShapeInk{colour, colour}
                                              : TShapeInk{shape.PenColor, shape.FillColor});
        }
    }
}

}  // namespace

void TShowDocument::RenderSceneFrame(std::int32_t frame) {
    DrawSceneFrame(ColorFrames, DrawList, HasBackground, PieceRects, Pieces, FrameBitmap, nullptr,
                   frame);
}

std::shared_ptr<const TSceneStart> TShowDocument::SceneStart() const {
    auto start = std::make_shared<TSceneStart>();
    start->picture = FrameBitmap.copy();
    if (start->picture.isNull() != FrameBitmap.isNull()) throw OutOfMemoryError();
    start->settings.CopySettingsFrom(FrameCanvas);
    return start;
}

TSceneDrawer::TSceneDrawer(const TShowDocument& document, std::shared_ptr<const TSceneStart> start)
    : document_(document), start_(std::move(start)), bitmap_(start_->picture) {
    canvas_.CopySettingsFrom(start_->settings);
}

TSceneDrawer::TSceneDrawer(const TShowDocument& document)
    : TSceneDrawer(document, document.SceneStart()) {}

TSceneDrawer::~TSceneDrawer() {
    canvas_.Release();
}

void TSceneDrawer::RenderFrameInto(std::int32_t frame, QImage& target) {
    if (target.constBits() != bitmap_.constBits()) {
        if (target.size() != bitmap_.size() || target.format() != QImage::Format_RGB32 ||
            bitmap_.format() != QImage::Format_RGB32)
            throw RangeError();
        const std::size_t row_bytes = std::size_t(bitmap_.width()) * 4;
        for (int y = 0; y < bitmap_.height(); ++y)
            std::memcpy(target.scanLine(y), bitmap_.constScanLine(y), row_bytes);
        // The start picture is no longer needed here: the target holds what was drawn.
        canvas_.ReplaceImage(QImage(target.bits(), target.width(), target.height(),
                                    target.bytesPerLine(), QImage::Format_RGB32));
    }
    RenderFrame(frame);
}

void TSceneDrawer::RenderFrame(std::int32_t frame) {
    DrawSceneFrame(document_.ColorFrames, document_.DrawList, document_.HasBackground,
                   document_.PieceRects, document_.Pieces, bitmap_, &canvas_, frame);
}

}  // namespace np
