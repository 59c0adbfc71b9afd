/*
 * Opens grid shows and channel sequences and draws their frames into FrameBitmap. A grid is either
 * held whole in ColorFrames, filled there by a worker (load_), or left in its file (stream_); for
 * a stream or a channel show (channel_) ColorFrames is a cache of one frame. The open paths meet
 * in TakeGridShow, which resets the sources and takes its counts from the store, so whatever
 * differs is set after it. A background open first moves the old show into saved_; FinishGridLoad
 * or AbandonGridLoad then settles which of the two stays. LoadedFrames limits what may be drawn
 * meanwhile.
 */
#include "show/show_document.h"

#include <sched.h>

#include <cstdint>
#include <thread>

#include "core/checked.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "show/container.h"
#include "show/fseq_sequence.h"
#include "show/grid_file.h"
#include "show/grid_load.h"
#include "show/grid_stream.h"
#include "show/scene_file.h"

namespace np {

// The product is taken in 64 bits, so two large sides cannot wrap to a small area. 8192 x 8192 is
// exactly the limit and passes, 8193 x 8192 throws; a side of zero passes.
void CheckFrameBitmapSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0 || std::int64_t(width) * height > kMaxFrameBitmapPixels)
        throw CorruptDataError(Msg::FrameTooLargeToShow,
                               {std::to_string(width), std::to_string(height)});
}

// Multiplies step by step and stops at the first overflow, so an absurd header gives the largest
// value rather than a small wrapped one.
std::uint64_t ShowCellBytes(std::int32_t frames, std::int32_t rows, std::int32_t cols) {
    std::uint64_t bytes = sizeof(TColor);
    for (const std::int32_t n : {frames, rows, cols})
        if (__builtin_mul_overflow(bytes, std::uint64_t(n), &bytes)) return UINT64_MAX;
    return bytes;
}

// The limit itself is allowed: 16,384 frames of 128 x 128 go 4, 65,536, 8,388,608, 1,073,741,824
// bytes, which equals kMaxShowCellBytes and passes; one frame more throws.
void CheckShowCellBudget(std::int32_t frames, std::int32_t rows, std::int32_t cols) {
    const std::uint64_t bytes = ShowCellBytes(frames, rows, cols);
    if (bytes > kMaxShowCellBytes)
        throw OverBudgetError(Msg::TooManyCells,
                              {GroupedNumber(frames), GroupedNumber(rows), GroupedNumber(cols),
                               GroupedNumber(std::int64_t(bytes)),
                               GroupedNumber(std::int64_t(kMaxShowCellBytes)) + " (1 GiB)"});
}

// Worked out once, at the first call; a later change of the process's affinity is not noticed. The
// affinity mask counts before the machine's processor number, which is only the fallback when the
// mask cannot be read. A fallback of 0 (unknown) counts as a single processor and gives SIZE_MAX.
std::size_t DefaultBackgroundInflateFrom() {
    static const std::size_t from = [] {
        unsigned processors = std::thread::hardware_concurrency();
        cpu_set_t usable;
        if (sched_getaffinity(0, sizeof usable, &usable) == 0)
            processors = unsigned(CPU_COUNT(&usable));
        return processors >= 2 ? std::size_t(1) << 20 : SIZE_MAX;
    }();
    return from;
}

// What a background load replaces until it completes. The scene's own state stays in the
// document meanwhile: a grid being loaded never touches it.
struct TShowDocument::ChannelState {
    std::unique_ptr<TFseqSequence> sequence;
    TChannelLayout layout;
    std::vector<std::uint8_t> channels;  // one frame of the channel space
    std::int32_t frame = -1;             // the frame whose cells ColorFrames holds
};

// The show set aside while its successor loads. OpenGridFile and OpenGridStream fill it by
// position, so a member added or moved here must change in both, and in RestoreSavedShow.
struct TShowDocument::SavedShow {
    ColorFrameStore frames;
    std::int32_t frame_count, row_count, col_count, cell_width, cell_height;
    bool scene_mode;
    BodyCheck check;
    QImage bitmap;
    std::unique_ptr<ChannelState> channel;
    std::unique_ptr<TGridStream> stream;
    std::int32_t stream_frame;
};

// Defined here and not in the header, because the unique_ptr members need their types complete.
TShowDocument::TShowDocument() = default;

TShowDocument::~TShowDocument() {
    load_.reset();  // the worker writes into ColorFrames
    scan_.reset();  // the worker reads the stream
}

void TShowDocument::ReadGridFile(const std::string& file_name, ReadOptions options) {
    ReadGridBytes(
        ReadFileBytes(file_name, Msg::FileKindShow, kContainerHeaderSize, CheckGridFileHead),
        options);
}

// Tries three ways in turn: leave the cells in the file, read everything now, or load on a worker.
// A running load is abandoned first, so what gets set aside below is a complete show and never a
// partly loaded one.
bool TShowDocument::OpenGridFile(const std::string& file_name, const GridLoadSettings& settings,
                                 ReadOptions options) {
    AbandonGridLoad();
    if (OpenGridStream(file_name, settings, options)) return true;
    FileBytes file =
        ReadFileBytes(file_name, Msg::FileKindShow, kContainerHeaderSize, CheckGridFileHead);
    if (!LoadsInBackground(file, settings)) {
        ReadGridBytes(file, options);
        return false;
    }
    // Built while the old show is still in place: an error raised here leaves the document as it
    // was.
    auto load = std::make_unique<TGridLoad>(std::move(file), options, settings);
    // Frame 1 is there: the new show takes the stage, the old one waits aside.
    FrameCanvas.Release();
    saved_.reset(new SavedShow{std::move(ColorFrames), FrameCount, RowCount, ColCount, CellWidth,
                               CellHeight, SceneMode, LastBodyCheck, std::move(FrameBitmap),
                               std::move(channel_), std::move(stream_), stream_frame_});
    FrameBitmap = QImage();
    // Moves the store out of the load, whose worker goes on filling cells that ColorFrames now
    // owns. Hence load_ must be reset before ColorFrames is replaced.
    TakeGridShow(load->Show());  // its check is the worker's until the load ends
    LastBodyCheck = {};          // known once the whole body is in
    load_ = std::move(load);
    return true;
}

bool TShowDocument::OpenGridStream(const std::string& file_name, const GridLoadSettings& settings,
                                   ReadOptions options) {
    auto stream = std::make_unique<TGridStream>(file_name, options);
    const GridHeader h = stream->header();
    // A show without cells has no first frame to check or show, so it goes to the other readers
    // even when stream_from is 0.
    if (h.cell_bytes == 0 || h.cell_bytes < options.stream_from) return false;
    // Frame 1 is checked here, as the whole read would check it; the rest on the worker.
    stream->Scan(std::size_t(h.frame_bytes()), [](std::int32_t scanned) { return scanned < 1; });
    GridShow show;
    // Room for one frame only; ReadStreamFrame fills it when a frame is drawn or asked for.
    show.frames = ColorFrameStore(1, h.rows, h.cols);
    show.cell_width = h.cell_width;
    show.cell_height = h.cell_height;
    FrameCanvas.Release();
    saved_.reset(new SavedShow{std::move(ColorFrames), FrameCount, RowCount, ColCount, CellWidth,
                               CellHeight, SceneMode, LastBodyCheck, std::move(FrameBitmap),
                               std::move(channel_), std::move(stream_), stream_frame_});
    FrameBitmap = QImage();
    TakeGridShow(show);
    // TakeGridShow has just set FrameCount to 1, the size of the store; the show's real count
    // replaces it.
    FrameCount = h.frames;
    LastBodyCheck = {};  // known once the whole body is scanned
    // Set after TakeGridShow, which closes any stream, and before the scan, which works on
    // *stream_.
    stream_ = std::move(stream);
    scan_ = std::make_unique<TGridScan>(*stream_, settings.slice_bytes, settings.after_slice);
    return true;
}

// While a worker runs, this is how far it has come, at most FrameCount: 120 of 500 frames scanned
// gives 120. For one-frame stores it still counts the frames of the show, not those in memory.
std::int32_t TShowDocument::LoadedFrames() const {
    if (scan_) return std::min(stream_->ScannedFrames(), FrameCount);
    return load_ ? std::min(load_->LoadedFrames(), FrameCount) : FrameCount;
}

// To be polled until it returns true, which it also does when no load is running. On an error the
// worker goes first, then the old show returns, and only then is the error raised, so the caller
// finds the document usable.
bool TShowDocument::FinishGridLoad() {
    if (scan_) {
        if (!scan_->Finished()) return false;
        if (std::exception_ptr error = scan_->Error()) {
            scan_.reset();
            RestoreSavedShow();
            std::rethrow_exception(error);
        }
        LastBodyCheck = stream_->check();
        scan_.reset();
        saved_.reset();
        // The old scene's state was left in place during the load so that a failure could bring it
        // back; from here it is no longer needed.
        ResetScene();
        return true;
    }
    if (!load_) return true;
    if (!load_->Finished()) return false;
    if (std::exception_ptr error = load_->Error()) {
        load_.reset();
        RestoreSavedShow();
        std::rethrow_exception(error);
    }
    // Read before the reset, since the check belongs to the load.
    LastBodyCheck = load_->Show().check;
    load_.reset();
    saved_.reset();
    ResetScene();
    return true;
}

void TShowDocument::AbandonGridLoad() {
    if (scan_) {
        scan_.reset();  // cancels and waits for the worker
        RestoreSavedShow();
        return;
    }
    if (!load_) return;
    load_.reset();  // cancels and waits for the worker
    RestoreSavedShow();
}

// Needs saved_ to be set and the worker already gone, because ColorFrames and stream_, which a
// worker uses, are replaced here.
void TShowDocument::RestoreSavedShow() {
    SavedShow& s = *saved_;
    ColorFrames = std::move(s.frames);
    first_stored_frame_ = 0;
    FrameCount = s.frame_count;
    RowCount = s.row_count;
    ColCount = s.col_count;
    CellWidth = s.cell_width;
    CellHeight = s.cell_height;
    SceneMode = s.scene_mode;
    LastBodyCheck = s.check;
    FrameCanvas.Release();
    FrameBitmap = std::move(s.bitmap);
    channel_ = std::move(s.channel);
    stream_ = std::move(s.stream);
    stream_frame_ = s.stream_frame;
    saved_.reset();
}

void TShowDocument::ReadGridBytes(std::span<const std::uint8_t> file, ReadOptions options) {
    // Done before parsing, so a damaged file leaves the complete show from before the load.
    AbandonGridLoad();
    GridShow show = ParseGridFile(file, options);
    // Nothing below can fail: the loaded show changes only now.
    TakeGridShow(show);
    LastBodyCheck = show.check;
    ResetScene();
}

void TShowDocument::ReadGridFrameFile(const std::string& file_name, const FramePick& pick,
                                      ReadOptions options) {
    // From the file a piece at a time: of a show of any size only the frame picked is held.
    const TFileReader file(file_name, Msg::FileKindShow);
    file.CheckHead(kContainerHeaderSize, CheckGridFileHead);
    // Only after the head has passed: a file that is not a grid file does not stop a running load.
    AbandonGridLoad();
    GridFrameReader reader(file, options);
    TakeGridFrame(reader, pick, options);
}

void TShowDocument::ReadGridFrameBytes(std::span<const std::uint8_t> file, const FramePick& pick,
                                       ReadOptions options) {
    AbandonGridLoad();
    if (!HasMagic(file, kGridMagic)) throw NotAGridFile();
    GridFrameReader reader(file.subspan(kGridMagic.size()), options);
    TakeGridFrame(reader, pick, options);
}

// Keeps the picked frame alone but the counts of the whole show. Picking 41 of 100 stores one
// frame with first_stored_frame_ 41: StoredCells(41) finds index 0, StoredCells(40) gets -1 and
// returns nothing. A pick outside the show leaves a store of no frames that still carries the rows
// and columns.
void TShowDocument::TakeGridFrame(GridFrameReader& reader, const FramePick& pick,
                                  ReadOptions options) {
    const GridHeader& h = reader.header();
    const std::int32_t frame = pick(h.frames);
    const bool in_show = frame >= 0 && frame < h.frames;
    GridShow show;
    show.frames = in_show ? reader.ReadFrame(frame) : ColorFrameStore(0, h.rows, h.cols);
    show.cell_width = h.cell_width;
    show.cell_height = h.cell_height;
    show.check = options.verify_crc ? reader.Finish() : reader.StoredCheck();
    TakeGridShow(show);
    // Both values must follow TakeGridShow, which sets the count to that of the store and the
    // first frame to 0.
    FrameCount = h.frames;
    first_stored_frame_ = in_show ? frame : 0;
    LastBodyCheck = show.check;
    ResetScene();
}

void TShowDocument::ReadGridStreamFile(const std::string& file_name, ReadOptions options) {
    ReadGridStream(file_name, options, true);
}

void TShowDocument::ReadGridStreamFileAsDrawn(const std::string& file_name, ReadOptions options) {
    ReadGridStream(file_name, options, false);
}

void TShowDocument::ReadGridStream(const std::string& file_name, ReadOptions options,
                                   bool check_first) {
    AbandonGridLoad();
    auto stream = std::make_unique<TGridStream>(file_name, options);
    const GridHeader h = stream->header();
    if (h.cell_bytes < options.stream_from) {
        // Closes the file before ReadGridFile opens it again.
        stream.reset();
        ReadGridFile(file_name, options);
        return;
    }
    if (check_first)
        stream->Scan();
    else
        stream->ScanAsRead();
    GridShow show;
    show.frames = ColorFrameStore(h.frames > 0 ? 1 : 0, h.rows, h.cols);
    show.cell_width = h.cell_width;
    show.cell_height = h.cell_height;
    show.check = stream->check();  // known here only after the check pass
    // Nothing below can fail: the loaded show changes only now.
    TakeGridShow(show);
    FrameCount = h.frames;
    LastBodyCheck = show.check;
    stream_ = std::move(stream);
    ResetScene();
}

bool TShowDocument::ReadFailed() const {
    return stream_ && stream_->ScanFailed();
}

void TShowDocument::FinishReading() {
    // A running scan_ is left alone: its worker is using the stream, and FinishGridLoad sets the
    // check at its end.
    if (!stream_ || scan_ || stream_->ScanFinished()) return;
    stream_->FinishScan();
    LastBodyCheck = stream_->check();
}

// Callers have checked the range; a frame of -1 would match the mark for an empty cache. If the
// read throws, the mark stays at -1, so half-written cells are not handed out as a frame.
void TShowDocument::ReadStreamFrame(std::int32_t frame) {
    if (stream_frame_ == frame) return;
    stream_frame_ = -1;  // until the read has succeeded
    stream_->ReadFrame(frame, ColorFrames.cells());
    stream_frame_ = frame;
}

// Empties only the store of `show`; its check stays readable, as FinishGridLoad needs it later.
// Any worker on the old store or stream must have ended before the call.
void TShowDocument::TakeGridShow(GridShow& show) {
    first_stored_frame_ = 0;
    channel_.reset();
    stream_.reset();
    stream_frame_ = -1;
    ColorFrames = std::move(show.frames);
    FrameCount = ColorFrames.frame_count();
    RowCount = ColorFrames.row_count();
    ColCount = ColorFrames.col_count();
    CellWidth = show.cell_width;
    CellHeight = show.cell_height;
    SceneMode = false;
}

// Everything that can fail works on local objects, so an error leaves both the open show and a
// running load untouched.
void TShowDocument::ReadChannelFile(const std::string& file_name, const ChannelShowLook& look) {
    auto state = std::make_unique<ChannelState>();
    state->sequence = TFseqSequence::Open(file_name);
    const TFseqSequence& sequence = *state->sequence;
    if (sequence.FrameCount() > std::uint32_t(INT32_MAX))
        throw CorruptDataError(Msg::SequenceTooManyFrames,
                               {GroupedNumber(sequence.FrameCount()), GroupedNumber(INT32_MAX)});
    state->layout = look.layout ? *look.layout
                                : TChannelLayout::NearSquare(sequence.ChannelSpace(), look.order);
    const TChannelLayout& layout = state->layout;
    if (look.cell_width < 1 || look.cell_height < 1) throw RangeError("cell size", 0);
    // Computed in 64 bits and capped before narrowing. Cells 1,073,741,824 wide in 4 columns need
    // 4,294,967,299 pixels, which would narrow to 3 and pass; capped, the width is refused.
    CheckFrameBitmapSize(std::int32_t(std::min<std::int64_t>(
                             INT32_MAX, (std::int64_t(look.cell_width) + 1) * layout.Cols() - 1)),
                         std::int32_t(std::min<std::int64_t>(
                             INT32_MAX, (std::int64_t(look.cell_height) + 1) * layout.Rows() - 1)));
    state->channels.resize(sequence.ChannelSpace());
    ColorFrameStore cells(1, layout.Rows(), layout.Cols());
    // Fills the local store and marks frame 0 as present, so drawing it first reads nothing again.
    // An empty sequence keeps the mark at -1.
    if (sequence.FrameCount() > 0) ReadChannelFrame(*state, 0, cells);
    // Nothing below can fail: the loaded show changes only now.
    AbandonGridLoad();
    GridShow show;
    show.frames = std::move(cells);
    show.cell_width = look.cell_width;
    show.cell_height = look.cell_height;
    TakeGridShow(show);
    FrameCount = std::int32_t(sequence.FrameCount());
    LastBodyCheck = {};
    // After TakeGridShow, which drops any channel show.
    channel_ = std::move(state);
    ResetScene();
}

// Goes from the sequence to the channel buffer and through the layout to the cells. Static, so
// that ReadChannelFile can use it before the document has taken the state.
void TShowDocument::ReadChannelFrame(ChannelState& state, std::int32_t frame,
                                     ColorFrameStore& cells) {
    if (state.frame == frame) return;
    state.frame = -1;  // until the read has succeeded
    state.sequence->ReadFrame(std::uint32_t(frame), state.channels);
    state.layout.Map(state.channels, cells.cells());
    state.frame = frame;
}

// Closes a grid stream as well as a channel show; ColorFrames and the dimensions stay as they are.
void TShowDocument::DropChannelShow() {
    channel_.reset();
    stream_.reset();
    stream_frame_ = -1;
}

TFseqSequence* TShowDocument::ChannelShow() const {
    return channel_ ? channel_->sequence.get() : nullptr;
}

const TChannelLayout* TShowDocument::ChannelLayout() const {
    return channel_ ? &channel_->layout : nullptr;
}

// For channel shows and streams the span looks into the one-frame cache, so reading another frame
// overwrites what an earlier span shows.
std::span<const TColor> TShowDocument::FrameCells(std::int32_t frame) {
    if (channel_ && frame >= 0 && frame < FrameCount)
        ReadChannelFrame(*channel_, frame, ColorFrames);
    if (stream_ && frame >= 0 && frame < LoadedFrames()) ReadStreamFrame(frame);
    return StoredCells(frame);
}

std::span<const TColor> TShowDocument::StoredCells(std::int32_t frame) const {
    const std::size_t cells = std::size_t(RowCount) * std::size_t(ColCount);
    std::int32_t index = frame - first_stored_frame_;
    if (channel_ || stream_) {
        // A one-frame cache answers only for the frame it holds. An empty cache is marked -1,
        // which a request for frame -1 would match; the range test below turns that away.
        if (frame != (channel_ ? channel_->frame : stream_frame_)) return {};
        index = 0;
    }
    if (frame < 0 || frame >= LoadedFrames() || index < 0 || index >= ColorFrames.frame_count())
        return {};
    // With 3 rows of 4 columns, index 2 starts at cell 24 and spans 12.
    return ColorFrames.cells().subspan(std::size_t(index) * cells, cells);
}

QSize TShowDocument::GridFrameSize() const {
    if (RowCount <= 0 || ColCount <= 0) return {0, 0};
    // Every cell takes one pixel more for the gap, and the last gap is dropped: 16 columns of
    // width 8 give 9 x 16 - 1 = 143.
    return {CheckedSub(CheckedMul(CheckedAdd(CellWidth, 1), ColCount), 1),
            CheckedSub(CheckedMul(CheckedAdd(CellHeight, 1), RowCount), 1)};
}

void TShowDocument::PrepareGridFrame() {
    QSize size = GridFrameSize();
    if (size.isEmpty()) {
        FrameCanvas.Release();
        FrameBitmap = QImage();
        return;
    }
    // A bitmap that fits is kept with its pixels; only a new one is filled with black. The new one
    // is allocated before the canvas lets go of the old, so running out of memory leaves the old
    // bitmap in place.
    if (FrameBitmap.size() != size || FrameBitmap.format() != QImage::Format_RGB32) {
        QImage bitmap(size, QImage::Format_RGB32);
        if (bitmap.isNull()) throw OutOfMemoryError();
        bitmap.fill(Qt::black);
        FrameCanvas.Release();
        FrameBitmap = std::move(bitmap);
    }
}

// The range is tested before anything is prepared, so a frame not yet loaded leaves the last
// picture standing.
void TShowDocument::RenderGridFrame(std::int32_t frame) {
    if (frame < 0 || frame >= LoadedFrames()) return;
    PrepareGridFrame();
    if (channel_) {
        ReadChannelFrame(*channel_, frame, ColorFrames);
        RenderGridCells(ColorFrames, 0, CellWidth, CellHeight, FrameBitmap);
        return;
    }
    if (stream_) {
        ReadStreamFrame(frame);
        RenderGridCells(ColorFrames, 0, CellWidth, CellHeight, FrameBitmap);
        return;
    }
    // The store may begin at a later frame: after picking frame 41, frame 41 is index 0.
    RenderGridCells(ColorFrames, frame - first_stored_frame_, CellWidth, CellHeight, FrameBitmap);
}

// SceneMode alone decides here and in the two methods below; channel shows and streams count as
// grids.
QSize TShowDocument::FrameSize() const {
    return SceneMode ? SceneFrameSize(SceneRect) : GridFrameSize();
}

void TShowDocument::PrepareFrame() {
    // A scene is prepared when it is read; its ground stays in FrameBitmap while it plays.
    if (!SceneMode) PrepareGridFrame();
}

void TShowDocument::RenderFrame(std::int32_t frame) {
    if (SceneMode)
        RenderSceneFrame(frame);
    else
        RenderGridFrame(frame);
}

// Drops a running load together with the show set aside for it, without bringing that show back.
// The workers end first, since they use the stream and the store released after them.
void TShowDocument::Clear() {
    load_.reset();
    scan_.reset();
    saved_.reset();
    channel_.reset();
    stream_.reset();
    stream_frame_ = -1;
    ColorFrames = ColorFrameStore();
    first_stored_frame_ = 0;
    FrameCount = RowCount = ColCount = CellWidth = CellHeight = 0;
    SceneMode = false;
    ResetScene();
    SceneRect = {};
    VideoWidth = VideoHeight = 0;
    FrameCanvas.Release();
    FrameBitmap = QImage();
    LastBodyCheck = {};
}

}  // namespace np
