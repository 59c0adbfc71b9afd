// A 1280 x 720 scene of 2,000 mixed shapes bound to cells: one frame with RenderSceneFrame
// against drawing the same primitives with a plain QPainter; and a scene of 1,000,000 small
// shapes: its load against inflating its body alone, the peak memory of the load against
// twice the body plus the file, and freeing it against 10 ms.
#include <unistd.h>
#include <zlib.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <variant>

#include "bench_ratio.h"
#include "shapes/curved_shapes.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/polygon_shapes.h"
#include "show/scene_file.h"
#include "show/show_document.h"
#include "support/scene_fixtures.h"

namespace {

using namespace np;

constexpr int kW = 1280, kH = 720;
// Eight frames of 20 × 100 = 2,000 cells. MakeMix draws its row and column from these limits, so a
// shape always refers to an existing cell.
constexpr int kFrames = 8, kRows = 20, kCols = 100;

// One shape of the mix with what a direct QPainter drawing of it needs, made once.
struct Primitive {
    // The kind decides which fields below count: kLine uses `a` and `b`, kImage uses `a` and
    // `image`, kPolygon, kFill and kPolyline use `polygon`, and kStroke and kFillStroke use
    // `path`.
    enum Kind { kLine, kPolygon, kFill, kStroke, kFillStroke, kPolyline, kImage } kind;
    int row, col;
    int pen_width;
    QPointF a, b;
    QPolygonF polygon;
    QPainterPath path;
    QImage image;
};

// Parallel lists: entry i of both describes the same shape. `shapes` goes into the scene file,
// `primitives` is what QPainter draws directly, so they must grow together.
struct Mix {
    std::vector<std::unique_ptr<TMetaGraphic>> shapes;
    std::vector<Primitive> primitives;
};

// Rounds to the nearest pixel, with halves going away from zero: 2.5 becomes 3 and -2.5 becomes
// -3.
TPoint Pt(double x, double y) {
    return {int(std::lround(x)), int(std::lround(y))};
}

// 2,000 shapes (or as many as asked) of every drawn kind but text, each bound to a cell.
Mix MakeMix(int count, std::uint32_t seed) {
    Mix mix;
    std::mt19937 rng(seed);
    // Both bounds are inclusive. All random values come from one generator in call order, so an
    // added or removed call changes every shape after it.
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QImage picture(24, 18, QImage::Format_RGB32);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) picture.setPixel(x, y, qRgb(x * 10, y * 14, 90));
    for (int i = 0; i < count; ++i) {
        // The limits keep the shapes inside the scene: x is at most 1200 and s at most 56, giving
        // 1256 of 1280, and y reaches 640 + 56 = 696 of 720.
        const int x = uni(20, kW - 80), y = uni(20, kH - 80), s = uni(12, 56);
        const int width = uni(1, 3);
        const bool filled = uni(0, 1);
        Primitive p{};
        p.row = uni(0, kRows - 1);
        p.col = uni(0, kCols - 1);
        p.pen_width = width;
        std::unique_ptr<TMetaGraphic> shape;
        // The index picks the kind, so 2,000 shapes give 250 for each remainder. The random fill
        // flag is drawn for lines and pictures as well, which have no use for it.
        switch (i % 8) {
            case 0: {
                auto line = std::make_unique<TLine>(nullptr);
                line->StartPoint = {x, y};
                line->EndPoint = {x + s, y + s / 2};
                p.kind = Primitive::kLine;
                p.a = QPointF(x, y);
                p.b = QPointF(x + s, y + s / 2);
                shape = std::move(line);
                break;
            }
            case 1: {
                auto rect = std::make_unique<TRectangle>(nullptr);
                // Outlines are stored in hundredths of a pixel, hence the factor of 100.
                rect->Outline.SetFinePoints({{x * 100, y * 100},
                                             {(x + s) * 100, y * 100},
                                             {(x + s) * 100, (y + s) * 100},
                                             {x * 100, (y + s) * 100}});
                rect->Filled = filled;
                // A filled rectangle is painted without an outline, so its counterpart is a fill
                // with no pen rather than a fill and a stroke.
                p.kind = filled ? Primitive::kFill : Primitive::kPolygon;
                p.polygon << QPointF(x, y) << QPointF(x + s, y) << QPointF(x + s, y + s)
                          << QPointF(x, y + s);
                shape = std::move(rect);
                break;
            }
            case 2:
            case 3: {
                std::unique_ptr<TGeneratedShape> g;
                if (i % 8 == 2)
                    g = std::make_unique<TPolygon>(nullptr);
                else
                    g = std::make_unique<TPolyStar>(nullptr);
                // Size, vertex count and position are set before Regenerate, and the points are
                // read after it. QPainter thus gets exactly the vertices the shape has.
                g->Generator.Width = g->Generator.Height = s;
                g->Generator.SetVertexCount(uni(5, 8));
                g->Generator.SetLeft(x);
                g->Generator.SetTop(y);
                g->Generator.Regenerate();
                g->Filled = filled;
                for (TPoint q : g->Generator.GetPoints()) p.polygon << QPointF(q.X, q.Y);
                p.kind = filled ? Primitive::kFill : Primitive::kPolygon;
                shape = std::move(g);
                break;
            }
            case 4: {
                auto bez = std::make_unique<TPolyBezier>(nullptr);
                TPoints fine;
                QPainterPath path(QPointF(x, y));
                for (int k = 0; k <= 6; ++k) {
                    // Seven points spread evenly over the width s, with the first control point of
                    // each curve raised and the others lowered. With x = 100, y = 200 and s = 30,
                    // k = 0, 1, 2 give (100, 210), (105, 190) and (110, 210).
                    const TPoint q = Pt(x + k * s / 6.0, y + (k % 3 == 1 ? -s / 3 : s / 3));
                    fine.push_back({q.X * 100, q.Y * 100});
                }
                bez->Outline.SetFinePoints(fine);
                // The pixel points are read back from the outline instead of being computed again,
                // so both sides share the same rounding.
                const TPoints px = bez->Outline.Points();
                path = QPainterPath(QPointF(px[0].X, px[0].Y));
                // Runs for k = 1 and k = 4: seven points are one start and two curves.
                for (int k = 1; k + 2 < 7; k += 3)
                    path.cubicTo(QPointF(px[k].X, px[k].Y), QPointF(px[k + 1].X, px[k + 1].Y),
                                 QPointF(px[k + 2].X, px[k + 2].Y));
                bez->Filled = filled;
                if (filled) path.closeSubpath();
                path.setFillRule(Qt::OddEvenFill);
                p.kind = filled ? Primitive::kFillStroke : Primitive::kStroke;
                p.path = path;
                shape = std::move(bez);
                break;
            }
            case 5: {
                auto ell = std::make_unique<TEllipse>(nullptr);
                // 0.5523 is the usual control distance for drawing a quarter circle as one Bezier
                // curve. With x = 100, y = 50 and s = 20 the centre is (110, 60), and the second
                // point (120, 65.523) is rounded to (120, 66).
                const double r = s / 2.0, k = r * 0.5523, cx = x + r, cy = y + r;
                const double pts[13][2] = {{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r},
                                           {cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k},
                                           {cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r},
                                           {cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k},
                                           {cx + r, cy}};
                for (auto& q : pts) ell->PathPoints.push_back(Pt(q[0], q[1]));
                ell->PathTypes.assign(13, kPtBezierTo);
                ell->Filled = filled;
                // The QPainter data below comes from these rounded points, not from the exact
                // values in `pts`.
                const TPointArray& e = ell->PathPoints;
                if (filled) {
                    QPainterPath path(QPointF(e[0].X, e[0].Y));
                    for (int j = 1; j + 2 < 13; j += 3)
                        path.cubicTo(QPointF(e[j].X, e[j].Y), QPointF(e[j + 1].X, e[j + 1].Y),
                                     QPointF(e[j + 2].X, e[j + 2].Y));
                    path.closeSubpath();
                    path.setFillRule(Qt::OddEvenFill);
                    p.path = path;
                    p.kind = Primitive::kFillStroke;
                } else {
                    // An unfilled ellipse is compared with straight segments through its 13
                    // points, as in the outline benchmark.
                    for (TPoint q : e) p.polygon << QPointF(q.X, q.Y);
                    p.kind = Primitive::kPolyline;
                }
                shape = std::move(ell);
                break;
            }
            case 6: {
                std::unique_ptr<TPathShape> ps;
                // Every second shape that gets here is an arc: index 6 is one, index 14 a rounded
                // rectangle, index 22 an arc again. Both classes receive the same figure.
                if (i % 16 == 6)
                    ps = std::make_unique<TArc>(nullptr);
                else
                    ps = std::make_unique<TRoundRect>(nullptr);
                const int r = s / 4;
                // A closed figure: a line, one Bezier corner, then lines back to the start.
                ps->PathPoints = {{x + r, y},     {x + s - r, y}, {x + s, y}, {x + s, y + r},
                                  {x + s, y + r}, {x + s, y + s}, {x, y + s}, {x, y + r},
                                  {x, y},         {x + r, y}};
                // One type per point: a start, a line, three Bezier points, four lines, and 3 for
                // a last line that also closes the figure. The path below follows this list step
                // by step.
                ps->PathTypes = {6, 2, 4, 4, 4, 2, 2, 2, 2, 3};
                ps->Filled = filled;
                const TPointArray& q = ps->PathPoints;
                QPainterPath path(QPointF(q[0].X, q[0].Y));
                path.lineTo(QPointF(q[1].X, q[1].Y));
                path.cubicTo(QPointF(q[2].X, q[2].Y), QPointF(q[3].X, q[3].Y),
                             QPointF(q[4].X, q[4].Y));
                // Points 5 to 9 are the five remaining line ends; the last of them is the starting
                // point again.
                for (int j = 5; j < 10; ++j) path.lineTo(QPointF(q[j].X, q[j].Y));
                path.closeSubpath();
                path.setFillRule(Qt::OddEvenFill);
                p.path = path;
                p.kind = filled ? Primitive::kFillStroke : Primitive::kStroke;
                shape = std::move(ps);
                break;
            }
            default: {
                p.kind = Primitive::kImage;
                p.a = QPointF(x, y);
                p.image = picture;
                // The same picture goes into the shape and the primitive, both at (x, y).
                shape = test::Picture(x, y, picture);
                break;
            }
        }
        // Shape and primitive get the same pen width, row and column, so both sides look up the
        // same cell in each frame.
        shape->PenWidth = width;
        shape->Row = p.row;
        shape->Col = p.col;
        mix.shapes.push_back(std::move(shape));
        mix.primitives.push_back(std::move(p));
    }
    return mix;
}

ColorFrameStore MixFrames() {
    ColorFrameStore frames(kFrames, kRows, kCols);
    std::mt19937 rng(7);
    for (TColor& c : frames.cells()) c = rng() & 0xFFFFFF;
    // One cell in five is set to 0, that is 3,200 of the 16,000. The direct drawing skips pictures
    // bound to such a cell and draws the other kinds in black.
    for (std::size_t i = 0; i < frames.cells().size(); i += 5) frames.cells()[i] = 0;  // dark
    return frames;
}

// The layer only borrows the shapes, so `mix` must stay alive until the file is written. The scene
// is written as one single layer.
std::vector<std::uint8_t> MixFile(const Mix& mix, const ColorFrameStore& frames) {
    SceneHeader header;
    header.SceneRect = {0, 0, kW, kH};
    SceneLayerShapes layer;
    for (const auto& s : mix.shapes) layer.push_back(s.get());
    return WriteSceneFile(frames, header, {&layer, 1});
}

// The members are initialised in order before the constructor body runs, so mix and frames are
// complete when the file is made from them. They are kept afterwards because BM_QPainterDirect
// draws from them, while `doc` holds the scene read back from the file.
struct RenderSetup {
    Mix mix = MakeMix(2000, 1);
    ColorFrameStore frames = MixFrames();
    TShowDocument doc;
    RenderSetup() { doc.ReadSceneBytes(MixFile(mix, frames)); }
};

// Built on the first call and shared by both drawing benchmarks, which call it before their timing
// starts.
RenderSetup& Render() {
    static RenderSetup setup;
    return setup;
}

void BM_RenderSceneFrame(benchmark::State& state) {
    RenderSetup& s = Render();
    int frame = 0;
    for (auto _ : state) {
        // Steps through the eight frames in a circle, as BM_QPainterDirect does, so both sides
        // draw the same sequence of colours.
        s.doc.RenderSceneFrame(frame++ % kFrames);
        benchmark::ClobberMemory();
    }
    // kIsRate divides the iteration count by the elapsed time, which gives frames per second.
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same choice of caps and joins by width as in the outline benchmark.
QPen PenOf(QColor color, int width) {
    return width <= 1 ? QPen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                      : QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The same primitives straight through one QPainter: each shape's colour from its cell.
void BM_QPainterDirect(benchmark::State& state) {
    RenderSetup& s = Render();
    QImage image(kW, kH, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    int frame = 0;
    for (auto _ : state) {
        const int f = frame++ % kFrames;
        for (const Primitive& p : s.mix.primitives) {
            const TColor cell = s.frames.At(f, p.row, p.col);
            const QColor color = QColor::fromRgb(ToArgb(cell));
            // Painter settings carry over from one primitive to the next, so a case must set
            // whatever its drawing call uses. kFill has to switch the pen off, for example, or it
            // would outline with the previous shape's pen. Lines and polylines ignore the brush
            // and leave it alone.
            switch (p.kind) {
                case Primitive::kLine:
                    painter.setPen(PenOf(color, p.pen_width));
                    painter.drawLine(p.a, p.b);
                    break;
                case Primitive::kPolygon:
                    painter.setPen(PenOf(color, p.pen_width));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPolygon(p.polygon, Qt::OddEvenFill);
                    break;
                case Primitive::kFill:
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(color);
                    painter.drawPolygon(p.polygon, Qt::OddEvenFill);
                    break;
                case Primitive::kStroke:
                    painter.setPen(PenOf(color, p.pen_width));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPath(p.path);
                    break;
                case Primitive::kFillStroke:
                    painter.setPen(PenOf(color, p.pen_width));
                    painter.setBrush(color);
                    painter.drawPath(p.path);
                    break;
                case Primitive::kPolyline:
                    painter.setPen(PenOf(color, p.pen_width));
                    painter.drawPolyline(p.polygon);
                    break;
                case Primitive::kImage:
                    if (cell != 0) painter.drawImage(p.a, p.image);
                    break;
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A million small shapes, as a large LED show has them.
constexpr std::int64_t kLoadShapes = 1'000'000;

// Generated once and shared by the load, inflate, free and memory benchmarks, so their figures
// refer to the same bytes.
const std::vector<std::uint8_t>& BigSceneFile() {
    static const std::vector<std::uint8_t> file = test::ManySmallShapes(kLoadShapes, 2).File();
    return file;
}

std::size_t BodySize(const std::vector<std::uint8_t>& file) {
    std::int32_t size;
    // The same header position that the grid benchmark reads.
    std::memcpy(&size, file.data() + 14, 4);  // UnpackedSize
    return std::size_t(size);
}

void BM_InflateSceneBody(benchmark::State& state) {
    np::bench::InflateShowBody(state, BigSceneFile());
}

// The document lives for one iteration, so the time includes freeing the scene; BM_FreeScene
// measures that part by itself.
void LoadScene(benchmark::State& state, ReadOptions options) {
    const auto& file = BigSceneFile();
    for (auto _ : state) {
        TShowDocument doc;
        doc.ReadSceneBytes(file, options);
        benchmark::DoNotOptimize(doc.DrawList.Count());
    }
}

// As the programs read it: the records are read while a second thread inflates the body.
void BM_LoadScene(benchmark::State& state) {
    LoadScene(state, {});
}

// Everything on one thread, for reference.
void BM_LoadSceneOneThread(benchmark::State& state) {
    // No body size can reach SIZE_MAX, so the second thread is never started.
    LoadScene(state, {.background_inflate_from = SIZE_MAX});
}

// Freeing a loaded scene, as closing it or opening another show does; "ratio" is the time
// against 10 ms.
void BM_FreeScene(benchmark::State& state) {
    const auto& file = BigSceneFile();
    double seconds = 0;
    for (auto _ : state) {
        // Held by pointer so that the destruction can be placed exactly between the two clock
        // readings. The load before it stays out of the reported time.
        auto doc = std::make_unique<TShowDocument>();
        doc->ReadSceneBytes(file);
        const auto start = std::chrono::steady_clock::now();
        doc.reset();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    // Taken from the last iteration, which is the only one because the registration asks for a
    // single iteration. 5 ms would give 0.5.
    state.counters["ratio"] = seconds / 0.010;
}

// Kilobytes of a "VmRSS:" or "VmHWM:" line of /proc/self/status.
std::int64_t StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // Matches the field at the start of a line. std::stoll skips the blanks after the colon and
    // stops at the unit, so a line "VmRSS:   1234 kB" gives 1234. A field that isn't found gives
    // -1.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

constexpr const char* kPeakOfLoad = "--peak-of-load=";

// In a process of its own (this program, started again): reads the scene file as the player
// does and prints how far the peak resident memory rose above what it was before the read.
int PrintPeakOfLoad(const char* path) {
    // Runs before the first reading, so memory it takes itself is not counted as part of the load.
    np::TuneAllocator();
    const std::int64_t before = StatusKilobytes("VmRSS:");
    {
        TShowDocument doc;
        doc.ReadSceneFile(path);
        benchmark::DoNotOptimize(doc.DrawList.Count());
    }
    // The high-water mark never falls, so it still holds the peak although the document has
    // already been freed. This printed number is all that the parent process reads.
    std::printf("%lld\n", static_cast<long long>(StatusKilobytes("VmHWM:") - before));
    return 0;
}

// The peak memory of loading the scene file, against twice its body plus the file itself:
// measured in a fresh process, so that nothing this one allocated before is reused.
void BM_LoadScenePeakMemory(benchmark::State& state) {
    const auto& file = BigSceneFile();
    // The process id keeps two runs at the same time out of each other's directory.
    const std::string dir = "/tmp/" + std::to_string(getpid()) + "-scene-bench";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/scene.pxa";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the child process opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // The link is resolved here because popen runs the command through a shell, where
    // /proc/self/exe would no longer name this program.
    const std::string command =
        std::filesystem::read_symlink("/proc/self/exe").string() + " " + kPeakOfLoad + path;
    double peak_kib = 0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        long long kib = -1;
        // A measurement counts only if the child printed a number, ended with status 0 and
        // reported no negative value.
        if (child == nullptr || std::fscanf(child, "%lld", &kib) != 1 || pclose(child) != 0 ||
            kib < 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        peak_kib = double(kib);
    }
    // Reached after a failed measurement too, since the error path only leaves the loop.
    std::filesystem::remove_all(dir);
    // The budget is in bytes, so the peak in KiB is multiplied by 1024 below. With a body of 60
    // MiB and a file of 20 MiB the budget is 140 MiB, and a peak of 70 MiB gives a ratio of 0.5.
    const double budget = 2.0 * double(BodySize(file)) + double(file.size());
    state.counters["peak_MiB"] = peak_kib / 1024;
    state.counters["body_MiB"] = double(BodySize(file)) / (1 << 20);
    state.counters["file_MiB"] = double(file.size()) / (1 << 20);
    state.counters["ratio"] = peak_kib * 1024 / budget;
}

BENCHMARK(BM_RenderSceneFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_QPainterDirect)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InflateSceneBody)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadScene)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // two threads: wall-clock time
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadSceneOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The single iteration is fixed because only the short freeing time is reported. Left to itself,
// the library would repeat the far longer load until those short times added up to its minimum.
BENCHMARK(BM_FreeScene)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// One iteration starts one child process, so the three repetitions are three independent
// measurements. The result is in the counters; the time shown is merely that of running the child.
BENCHMARK(BM_LoadScenePeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Must be checked before the benchmarks are set up: the child started by
    // BM_LoadScenePeakMemory is to measure one load and exit. The path is whatever follows the
    // prefix in the argument.
    if (argc == 2 && std::strncmp(argv[1], kPeakOfLoad, std::strlen(kPeakOfLoad)) == 0)
        return PrintPeakOfLoad(argv[1] + std::strlen(kPeakOfLoad));
    // Entries without a second name belong to benchmarks that compute their own "ratio" counter,
    // and the fourth value says what that ratio refers to. Their goal of 1.0 means staying within
    // the 10 ms or the memory budget.
    return np::bench::RunWithRatios(
        argc, argv,
        {{"BM_RenderSceneFrame", "BM_QPainterDirect", 1.3},
         {"BM_LoadScene", "BM_InflateSceneBody", 1.5},
         {"BM_LoadSceneOneThread", "BM_InflateSceneBody", 0},
         {"BM_FreeScene", "", 1.0, "to 10 ms"},
         {"BM_LoadScenePeakMemory", "", 1.0, "to twice the body plus the file"}});
}
