#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shapes/canvas.h"
#include "shapes/layer.h"
#include "shapes/point.h"
#include "shapes/shape_factory.h"
#include "show/channel_layout.h"
#include "show/color_frames.h"

namespace np {

// Frame bitmaps above this many pixels (256 MiB of pixels, 8192 x 8192) are refused as damaged
// data: a header can claim any cell size, and no show needs more. The player and the export
// each hold a copy or two of a frame, which keeps them within 1 GB.
inline constexpr std::int64_t kMaxFrameBitmapPixels = std::int64_t(1) << 26;
// Raises CorruptDataError for a frame size that cannot be shown.
void CheckFrameBitmapSize(std::int32_t width, std::int32_t height);

// The cells of a show (frames x rows x columns x 4 bytes) above this (1 GiB, e.g. 16,384 frames
// of 128 x 128) are refused from the header, before any memory is taken for them: a file of a
// megabyte can claim gigabytes of constant cells, and the player holds all of them.
inline constexpr std::uint64_t kMaxShowCellBytes = std::uint64_t(1) << 30;
// Frames x rows x columns x 4 for counts that are not negative; UINT64_MAX where that does not
// fit (a scene's 32-bit counts can claim 2^93 cells).
std::uint64_t ShowCellBytes(std::int32_t frames, std::int32_t rows, std::int32_t cols);
// Raises OverBudgetError, naming the figures, for cells beyond kMaxShowCellBytes.
void CheckShowCellBudget(std::int32_t frames, std::int32_t rows, std::int32_t cols);

// Outcome of the last successful read that the window and the CLI report.
struct BodyCheck {
    std::uint32_t stored_crc = 0;
    std::optional<std::uint32_t> computed_crc;  // set when the read was asked to verify
    std::optional<bool> crc_matches() const {
        if (!computed_crc) return std::nullopt;
        return *computed_crc == stored_crc;
    }
};

// 1 MiB of shape records where the process may run on two processors or more; otherwise
// never (on one, a second thread only adds switching between the two).
std::size_t DefaultBackgroundInflateFrom();

struct ReadOptions {
    bool verify_crc = false;  // costs a CRC pass over the body; nothing depends on the outcome
    // Scene files: keep the shapes as read in Layer after preparing them (tests and tools
    // look at them); the player empties Layer once the scene is prepared.
    bool keep_layer = false;
    // Scene files with this many bytes of shape records or more inflate them on a second
    // thread, `inflate_slice` bytes at a time, while the records are read and prepared: the
    // two take about as long each. Smaller files are not worth a thread.
    std::size_t background_inflate_from = DefaultBackgroundInflateFrom();
    std::size_t inflate_slice = std::size_t(1) << 16;
    // Grid files: a sound body is inflated in one call straight into the store; without it
    // every body takes the streaming read (which must end alike: tests compare the two).
    bool inflate_at_once = true;
    // Grid files read through TShowDocument::ReadGridStreamFile: cells of this many bytes or
    // more stay in the file; below it the whole read is faster and takes little memory.
    std::uint64_t stream_from = std::uint64_t(64) << 20;
};

struct GridShow;
struct GridLoadSettings;
class TFseqSequence;

// How a sequence of channels (an FSEQ file) is drawn as a grid show: through `layout`, or
// without one a near-square grid of its channel space, in cells of the given size.
struct ChannelShowLook {
    std::optional<TChannelLayout> layout;
    TColorOrder order = TColorOrder::RGB;  // of the near-square grid
    std::int32_t cell_width = 8;
    std::int32_t cell_height = 8;
};
struct PreparedScene;
class GridFrameReader;
class TGridLoad;
class TGridScan;
class TGridStream;
class TSceneDrawer;
struct TSceneStart;
class TShapeArena;
class TFileReader;

// The open show, free of any window: colour frames and dimensions, the frame bitmap and the
// show operations. Every read is transactional: it parses into fresh objects and swaps them
// in only when the whole file has been read, so a failure leaves the loaded show as it was.
class TShowDocument {
  public:
    TShowDocument();
    ~TShowDocument();
    TShowDocument(const TShowDocument&) = delete;
    TShowDocument& operator=(const TShowDocument&) = delete;

    // Grid files. A wrong magic raises WrongFormatError("文件格式错误", "警告").
    void ReadGridFile(const std::string& file_name, ReadOptions options = {});
    void ReadGridBytes(std::span<const std::uint8_t> file, ReadOptions options = {});

    // Grid files of which one frame at most is wanted (a picture or a description of the
    // show): the header is read, `pick` chooses a frame (0-based) from the frame count, and the
    // body is inflated up to that frame only, in the memory of one frame. FrameCount and the
    // grid are the file's; ColorFrames holds the one frame (none when the pick is outside the
    // show), which RenderGridFrame draws, and no other. With options.verify_crc the rest of the
    // body is inflated too for LastBodyCheck; otherwise nothing after the frame is read.
    using FramePick = std::function<std::int32_t(std::int32_t frame_count)>;
    void ReadGridFrameFile(const std::string& file_name, const FramePick& pick,
                           ReadOptions options = {});
    void ReadGridFrameBytes(std::span<const std::uint8_t> file, const FramePick& pick,
                            ReadOptions options = {});

    // Grid files read once front to back, as an export reads them. A body of cells of
    // options.stream_from bytes or more is checked in one pass here and its frames are then
    // inflated from the file as they are drawn or asked for (FrameCells): ColorFrames holds
    // the frame read last, and GridStream is set. A smaller one is read as ReadGridFile reads
    // it. Raises what ReadGridFile raises for the same file.
    void ReadGridStreamFile(const std::string& file_name, ReadOptions options = {});
    // The same without the check pass, for an export whose file takes its name only at its
    // end: a large body is checked as its frames are read (about front to back), and the rest
    // of it by FinishReading. A damage raises, where it is found, what ReadGridFile raises.
    void ReadGridStreamFileAsDrawn(const std::string& file_name, ReadOptions options = {});
    // Checks what the reads have not passed of a show read by ReadGridStreamFileAsDrawn and
    // sets LastBodyCheck; nothing for any other show.
    void FinishReading();
    // True once reading a show of ReadGridStreamFileAsDrawn has failed on a damage.
    bool ReadFailed() const;
    // The open grid stream; nullptr for other shows.
    TGridStream* GridStream() const { return stream_.get(); }

    // Grid files as the player opens them. A body of settings.background_from bytes or more
    // shows its first frame at once and loads the rest in the background (true); a smaller one
    // is read as ReadGridFile reads it (false). Errors of the head, the file and frame 1 are
    // raised here as ReadGridFile raises them. While the load runs the document holds the new
    // show with its frames up to LoadedFrames(); the show before is kept aside and comes back
    // when the load fails or is abandoned, and is released only once the new one is complete.
    // A show of options.stream_from bytes of cells or more stays in its file (as with
    // ReadGridStreamFile): the load is then the check of its body, and frames are inflated
    // from the file as they are drawn.
    bool OpenGridFile(const std::string& file_name, const GridLoadSettings& settings,
                      ReadOptions options = {});
    bool Loading() const { return load_ != nullptr || scan_ != nullptr; }
    // Frames whose cells are there to be drawn: FrameCount unless a load runs.
    std::int32_t LoadedFrames() const;
    // Once the load has finished: keeps the new show (true), or brings the show before back
    // and raises what ended the load. False while it still runs.
    bool FinishGridLoad();
    // Stops a running load and brings the show before back. Every read and Clear do this first.
    void AbandonGridLoad();

    // Size of the grid frame bitmap: (CellWidth + 1) × ColCount − 1 by
    // (CellHeight + 1) × RowCount − 1; a grid with no rows or columns is 0 × 0.
    QSize GridFrameSize() const;
    // Sizes FrameBitmap for the grid (done when grid playback starts).
    void PrepareGridFrame();
    // Draws frame `frame` (0-based) of the grid; a frame outside the show or not yet loaded
    // changes nothing.
    void RenderGridFrame(std::int32_t frame);

    // FSEQ sequences, drawn as grid shows through a layout. The sequence stays open and each
    // frame is read from it when it is drawn: ColorFrames holds the cells of one frame, the
    // one drawn last. The first frame is read here, so a damaged start fails the open; a wrong
    // magic raises WrongFormatError, a sequence of more frames than a show can have
    // CorruptDataError.
    void ReadChannelFile(const std::string& file_name, const ChannelShowLook& look = {});
    // The open sequence and its layout; nullptr for other shows.
    TFseqSequence* ChannelShow() const;
    const TChannelLayout* ChannelLayout() const;
    // The cells of frame `frame` (0-based) that are in memory, row by row: any loaded frame of
    // a grid or scene show, of a channel show the frame drawn last; empty for any other.
    std::span<const TColor> StoredCells(std::int32_t frame) const;
    // The same, but a channel show's frame is read from its sequence first (without drawing):
    // raises as ReadChannelFile for a damaged block.
    std::span<const TColor> FrameCells(std::int32_t frame);

    // Scene files. A wrong magic raises WrongFormatError("文件格式不正确", "错误", error icon).
    // Reading and preparing are one transaction: the file is parsed into a fresh layer, the
    // scene is prepared from it (PrepareScene), and only then is anything of the loaded show
    // replaced. Afterwards SceneMode is set, DrawList, FrameBitmap and the pieces are ready for
    // RenderSceneFrame, and Layer is empty unless options.keep_layer. A file is read a piece
    // at a time, its packed bytes never all in memory.
    void ReadSceneFile(const std::string& file_name, ReadOptions options = {});
    void ReadSceneBytes(std::span<const std::uint8_t> file, ReadOptions options = {});

    // Prepares the shapes of Layer for drawing: flattens top-level groups one level into
    // clones on FrameBitmap's canvas (members of deeper groups too), sizes FrameBitmap from
    // SceneRect on a black ground, moves every clone by -SceneRect.TopLeft, draws the
    // background (a first entry that is a bitmap shape) and keeps the ground under every
    // cell-bound bitmap shape as a piece. Replaces the previous prepared scene; on an error
    // (an overflowing move, a shape that cannot be drawn) that scene stays as it was.
    void PrepareScene();
    // Cell-bound bitmap shapes of DrawList after the background.
    std::int32_t CountCellBitmaps() const;
    // Frees the prepared shapes, last to first, and the pieces; PieceRects is kept.
    void ClearDrawList();
    // Recolours the prepared shapes from frame `frame` (0-based) and draws them over
    // FrameBitmap. A cell outside the colour frames (Row, Col or the frame beyond the show)
    // counts as dark. Allocates nothing.
    void RenderSceneFrame(std::int32_t frame);
    // What drawers of the prepared scene on other threads start from (see TSceneDrawer): the
    // frame bitmap and its canvas's settings as they are now. Taken on the document's thread.
    std::shared_ptr<const TSceneStart> SceneStart() const;
    // Each of R, G and B of color times intensity / 255, rounded to nearest; the top byte of
    // color is not a channel and is ignored.
    static TColor ScaleColor(TColor color, std::uint8_t intensity);

    // The current show, whatever its kind: the size of its frame bitmap, the set-up before
    // playback, and one frame (0-based) into FrameBitmap.
    QSize FrameSize() const;
    void PrepareFrame();
    void RenderFrame(std::int32_t frame);

    // Empties the store and the dimensions, as when the window is destroyed.
    void Clear();

    ColorFrameStore ColorFrames;
    std::int32_t FrameCount = 0;
    std::int32_t RowCount = 0;
    std::int32_t ColCount = 0;
    std::int32_t CellWidth = 0;
    std::int32_t CellHeight = 0;
    bool SceneMode = false;
    BodyCheck LastBodyCheck;

    // Scene state. SceneRect is the shown area of the drawing; VideoWidth and VideoHeight
    // keep the stored size fields of the scene header, which display does not use.
    TRect SceneRect;
    std::int32_t VideoWidth = 0;
    std::int32_t VideoHeight = 0;
    TMetaGraphicFactory Factory;
    // Shapes as read, before preparation; owned.
    std::unique_ptr<TLayer> Layer = std::make_unique<TLayer>();
    // The prepared shapes in drawing order; the document owns them (ClearDrawList frees them).
    TMetaGraphicList DrawList;
    bool HasBackground = false;
    std::vector<TRect> PieceRects;
    // The ground under each entry of PieceRects: the part of that rectangle inside FrameBitmap
    // (outside it nothing is ever shown), a null image when none is. The pieces are read-only
    // views into one copy of the ground that the document keeps with them.
    std::vector<QImage> Pieces;

    QImage FrameBitmap;
    // Shapes read from a file are made on this canvas, which has no image: they paint nothing
    // until preparation points their clones at FrameCanvas.
    TCanvas ReadCanvas;
    // Paints FrameBitmap; every prepared shape at every depth draws on it. It keeps its
    // painter on FrameBitmap from frame to frame: read the bitmap freely (a copy taken while
    // it paints is a deep copy), but paint, resize or replace it only through the document.
    TCanvas FrameCanvas{&FrameBitmap};

  private:
    struct SavedShow;
    struct ChannelState;
    // A scene from `file` when given (read a piece at a time), else from `bytes`.
    void ReadScene(std::span<const std::uint8_t> bytes, const TFileReader* file,
                   ReadOptions options);
    void CommitScene(PreparedScene&& scene);
    void ResetScene();
    void RestoreSavedShow();
    // The show's frames and grid become the document's, in grid mode; nothing can fail. Its
    // check is left to the caller: a background load writes it only at its end.
    void TakeGridShow(GridShow& show);
    void DropChannelShow();
    // Reads frame `frame` of the sequence into the one frame of `cells`, unless it is there.
    static void ReadChannelFrame(ChannelState& state, std::int32_t frame, ColorFrameStore& cells);
    // OpenGridFile of a show of options.stream_from bytes of cells or more: false for a
    // smaller one, which is left to the other readers.
    bool OpenGridStream(const std::string& file_name, const GridLoadSettings& settings,
                        ReadOptions options);
    // The frame `pick` chooses from `reader`, as ReadGridFrameBytes takes it.
    void TakeGridFrame(GridFrameReader& reader, const FramePick& pick, ReadOptions options);
    // ReadGridStreamFile, with the check pass first or as the frames are read.
    void ReadGridStream(const std::string& file_name, ReadOptions options, bool check_first);
    // Reads frame `frame` of the grid stream into ColorFrames, unless it is there.
    void ReadStreamFrame(std::int32_t frame);

    // The frame of the show that ColorFrames starts with: 0 but after ReadGridFrameBytes.
    std::int32_t first_stored_frame_ = 0;
    // A grid show loading in the background, and the show before it, kept until it completes.
    std::unique_ptr<TGridLoad> load_;
    std::unique_ptr<SavedShow> saved_;
    // The open sequence of a channel show, its layout and the frame in ColorFrames.
    std::unique_ptr<ChannelState> channel_;
    // The open file of a grid show read as it is drawn, and the frame in ColorFrames (or -1).
    std::unique_ptr<TGridStream> stream_;
    std::int32_t stream_frame_ = -1;
    // The scan of stream_ while the player opens a large show; it goes before stream_.
    std::unique_ptr<TGridScan> scan_;

    std::unique_ptr<TShapeArena> prepared_;  // holds the entries of DrawList
    QImage piece_ground_;                    // what the Pieces look into
};

// The frame bitmap of a scene as drawers start from it, and the settings of the canvas that
// painted it. Only read once taken: drawers on several threads share one.
struct TSceneStart {
    QImage picture;
    TCanvas settings;  // without an image
};

// Draws the frames of a document's prepared scene on a thread of its own, as
// TShowDocument::RenderSceneFrame draws them. The shapes, the colour frames and the pieces of
// ground are the document's, shared by every drawer and only read: a drawer holds a canvas
// and the pixels it paints, nothing that grows with the scene. The document must outlive it
// and keep its show meanwhile.
class TSceneDrawer {
  public:
    TSceneDrawer(const TShowDocument& document, std::shared_ptr<const TSceneStart> start);
    // Starting from the document as it is now.
    explicit TSceneDrawer(const TShowDocument& document);
    ~TSceneDrawer();
    TSceneDrawer(const TSceneDrawer&) = delete;
    TSceneDrawer& operator=(const TSceneDrawer&) = delete;

    void RenderFrame(std::int32_t frame);
    // The same, drawn straight into `target` (Format_RGB32 of the frame's size), which takes
    // the picture drawn so far at its first use and must then outlive the drawer.
    void RenderFrameInto(std::int32_t frame, QImage& target);
    // The frame drawn last (a view on the target once RenderFrameInto was used); before any,
    // the start picture, shared with the other drawers until painted.
    const QImage& Bitmap() const { return bitmap_; }

  private:
    const TShowDocument& document_;
    std::shared_ptr<const TSceneStart> start_;
    QImage bitmap_;
    TCanvas canvas_{&bitmap_};
};

}  // namespace np
