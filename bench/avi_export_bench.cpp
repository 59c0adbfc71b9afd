// AVI export of 500 frames of a 640 × 480 show (640 × 525 with the band) at 24 and 8 bits,
// against `dd` writing as many bytes to the same folder, against a plain sequential write of
// them and against ffmpeg muxing the same raw frames into an AVI; the writer alone with frames
// already packed; and the 8-bit colour mapping in pixels per second, on one core and on all.
// The export and the writer are also timed in turn with their baselines, iteration by
// iteration, for ratios that the disk's and the machine's other work move less.
// Every file is made durable before it counts as written (the export syncs its file before
// renaming it into place), so the baselines sync too.
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratio.h"
#include "bench_scratch.h"
#include "core/app_icon.h"
#include "export/avi_writer.h"
#include "export/dib.h"
#include "export/export_loop.h"
#include "export/halftone.h"

namespace {

// With the band, 480 + 45 gives frames 525 rows high. A 24-bit row is 640 × 3 = 1,920 bytes, so
// one frame is 1,008,000 bytes and a file of 500 frames holds 504,000,000 bytes of pixels; at 8
// bits it is 336,000 and 168,000,000.
constexpr int kFrames = 500;
constexpr int kWidth = 640, kShowHeight = 480, kHeight = kShowHeight + 45;

std::string Scratch(const char* name) {
    // The first call makes the folder and later calls only add a name to it, so benchmarks that
    // pass the same name share one file and have to remove it when they end.
    return np::bench::ScratchPath(name);
}

// Show-like frames: gradients moving from frame to frame.
const std::vector<QImage>& ShowFrames() {
    // Built once, at the first call, and only read afterwards. The language guards the
    // initialisation of a local static, so several threads may call this at once.
    static const std::vector<QImage> frames = [] {
        std::vector<QImage> out;
        for (int k = 0; k < 8; ++k) {
            QImage img(kWidth, kShowHeight, QImage::Format_RGB32);
            // Red steps by 8 every 16 columns and shifts by 30 per frame, green depends on the row
            // alone, and blue mixes frame and column. At x = 100, y = 100, k = 1 the pixel is (6·8
            // + 30, 8·6, 40 + 2·16) = (78, 48, 72). The masks wrap red and blue past 255.
            for (int y = 0; y < kShowHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    img.setPixel(x, y,
                                 qRgb((x / 16 * 8 + k * 30) & 255, (y / 12 * 6) & 255,
                                      (k * 40 + x / 40 * 16) & 255));
            out.push_back(img);
        }
        return out;
    }();
    return frames;
}

class FrameSource : public np::TExportFrameSource {
  public:
    std::int32_t FrameCount() const override { return kFrames; }
    QSize FrameSize() const override { return {kWidth, kShowHeight}; }
    // The eight pictures repeat through the 500 frames: index 11 gives picture 3.
    void RenderFrame(std::int32_t index, QImage& target) override {
        np::CopyFrameInto(ShowFrames()[index % ShowFrames().size()], target);
    }
    // A source holds no state of its own, so a worker's source is simply a new one; all of them
    // read the same static pictures.
    std::unique_ptr<np::TExportFrameSource> MakeWorker() override {
        return std::make_unique<FrameSource>();
    }
};

std::int64_t ImageBytes24() {
    return std::int64_t(np::DibRowBytes(kWidth, 24)) * kHeight;
}

std::int64_t ImageBytes8() {
    return std::int64_t(np::DibRowBytes(kWidth, 8)) * kHeight;
}

std::string DdCommand(std::int64_t frame_bytes) {
    // One block per frame, so dd issues writes of the same size as PlainWrite does. conv=fsync
    // makes dd sync its output before it exits, which puts the sync inside the measured time.
    return "dd if=/dev/zero of=" + Scratch("dd.bin") + " bs=" + std::to_string(frame_bytes) +
           " count=" + std::to_string(kFrames) + " conv=fsync status=none";
}

void Dd(benchmark::State& state, std::int64_t frame_bytes) {
    const std::string path = Scratch("dd.bin");
    const std::string command = DdCommand(frame_bytes);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
        // Deleting a file of hundreds of megabytes takes time of its own, so it is kept off the
        // clock; the next iteration then starts without the file.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes * kFrames);
}

void BM_Dd24(benchmark::State& state) {
    Dd(state, ImageBytes24());
}

void BM_Dd8(benchmark::State& state) {
    Dd(state, ImageBytes8());
}

// Writes the same buffer kFrames times, one call per frame, and syncs before closing, so the
// caller's clock covers the data reaching the disk. The file stays for the caller to remove.
void PlainWrite(const std::vector<std::uint8_t>& frame, const std::string& path) {
    // A failed open gives -1, and the first write on it then returns -1 and aborts. A short write
    // aborts too, so no run is timed with fewer bytes than the baseline stands for.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < kFrames; ++i)
        if (::write(fd, frame.data(), frame.size()) != ssize_t(frame.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
}

void BM_PlainWrite(benchmark::State& state) {
    const std::vector<std::uint8_t> frame(std::size_t(ImageBytes24()), 0x5A);
    const std::string path = Scratch("plain.bin");
    for (auto _ : state) {
        PlainWrite(frame, path);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes24() * kFrames);
}

// The writer converting each frame itself, on the calling thread.
void BM_WriterConverting24(benchmark::State& state) {
    std::vector<QImage> frames;
    for (const QImage& f : ShowFrames()) {
        // A new QImage holds uninitialised pixels, so it is filled before the 480-row picture is
        // copied into the 525-row one; the rows the picture does not reach stay black.
        QImage big(kWidth, kHeight, QImage::Format_RGB32);
        big.fill(Qt::black);
        np::CopyFrameInto(f, big);
        frames.push_back(big);
    }
    const std::string path = Scratch("writer.avi");
    for (auto _ : state) {
        // Each iteration needs a writer of its own, because one writer is taken from its settings
        // through to Finish for a single file. The settings come before StartFile24.
        np::TAviWriter writer;
        writer.Width = kWidth;
        writer.Height = kHeight;
        writer.FrameTime = 50;
        writer.FileName = path;
        writer.StartFile24(frames[0]);
        // StartFile24 has already taken frame 0, so the loop starts at 1 and the file ends up with
        // kFrames frames, not one more.
        for (int i = 1; i < kFrames; ++i) writer.Append24(frames[i % frames.size()], i);
        writer.Finish();
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes24() * kFrames);
}

// Show frames packed as the export's workers hand them over.
std::vector<std::vector<std::uint8_t>> PackedFrames24() {
    std::vector<std::vector<std::uint8_t>> packed;
    for (const QImage& f : ShowFrames()) {
        QImage big(kWidth, kHeight, QImage::Format_RGB32);
        big.fill(Qt::black);
        np::CopyFrameInto(f, big);
        // The buffer is made at its full size first, since PackFrame is handed the storage to
        // fill.
        packed.emplace_back(np::TAviWriter::PackedFrameSize(big.size(), 24));
        np::TAviWriter::PackFrame(big, 24, packed.back());
    }
    return packed;
}

// Needs at least one packed frame: the first starts the file and the index of the others is taken
// modulo their number. Both the separate and the in-turn benchmark call this, so they time the
// same work.
void WritePacked24(const std::vector<std::vector<std::uint8_t>>& packed, const std::string& path) {
    np::TAviWriter writer;
    writer.Width = kWidth;
    writer.Height = kHeight;
    writer.FrameTime = 50;
    writer.FileName = path;
    writer.StartFilePacked(packed[0], 24);
    for (int i = 1; i < kFrames; ++i) writer.AppendPacked(packed[i % packed.size()], i, 24);
    writer.Finish();
}

// The writer alone: frames already packed.
void BM_WriterOnly24(benchmark::State& state) {
    const auto packed = PackedFrames24();
    const std::string path = Scratch("writer.avi");
    for (auto _ : state) {
        WritePacked24(packed, path);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes24() * kFrames);
}

// The quality and frame_bytes must describe the same depth. Here frame_bytes only feeds the
// throughput figure, so a mismatch would show up as a wrong rate and not as a failure.
void Export(benchmark::State& state, np::TExportQuality quality, std::int64_t frame_bytes) {
    FrameSource source;
    np::TExportRequest request{Scratch("export.avi"), 1, kFrames, quality, false, 20};
    // The plan and the icon are made before the loop, which leaves RunExport alone on the clock.
    const np::TExportPlan plan = np::PlanExport(request, source.FrameSize(), kFrames);
    const QImage icon = np::IconPicture();
    for (auto _ : state) {
        np::RunExport(plan, source, icon);
        state.PauseTiming();
        ::unlink(request.file_name.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes * kFrames);
}

// The export and its baseline timed in turn, each writing over its file of the iteration
// before (dd truncates it, the export renames over it), so that both see the same disk and the
// same load from the rest of the machine.
void ExportInTurn(benchmark::State& state, np::TExportQuality quality, std::int64_t frame_bytes) {
    FrameSource source;
    np::TExportRequest request{Scratch("export.avi"), 1, kFrames, quality, false, 20};
    const np::TExportPlan plan = np::PlanExport(request, source.FrameSize(), kFrames);
    const QImage icon = np::IconPicture();
    // Unlike in Export, frame_bytes decides here how much the baseline writes, so a wrong depth
    // would change the ratio itself.
    const std::string dd = DdCommand(frame_bytes);
    // The baseline goes first, as TimeInTurn divides the second total by the first: 0.40 s for dd
    // and 0.44 s for the export give 1.10. Swapping the two would turn the ratio upside down.
    np::bench::TimeInTurn(
        state,
        [&] {
            // A failed dd ends the program, since its short time would otherwise enter the ratio
            // as the baseline.
            if (std::system(dd.c_str()) != 0) std::abort();
        },
        [&] { np::RunExport(plan, source, icon); });
    ::unlink(Scratch("dd.bin").c_str());
    ::unlink(request.file_name.c_str());
}

void BM_Export24InTurn(benchmark::State& state) {
    ExportInTurn(state, np::TExportQuality::TrueColor, ImageBytes24());
}

void BM_Export8InTurn(benchmark::State& state) {
    ExportInTurn(state, np::TExportQuality::Colors256, ImageBytes8());
}

// The writer alone and a plain write of as many bytes, in turn.
void BM_WriterOnly24InTurn(benchmark::State& state) {
    const auto packed = PackedFrames24();
    const std::vector<std::uint8_t> frame(std::size_t(ImageBytes24()), 0x5A);
    const std::string plain = Scratch("plain.bin"), avi = Scratch("writer.avi");
    // PlainWrite is the baseline and both sides sync or finish their file within their own turn.
    // The buffers are made beforehand and the files removed afterwards, outside both timings.
    np::bench::TimeInTurn(
        state, [&] { PlainWrite(frame, plain); }, [&] { WritePacked24(packed, avi); });
    ::unlink(plain.c_str());
    ::unlink(avi.c_str());
}

void BM_Export24(benchmark::State& state) {
    Export(state, np::TExportQuality::TrueColor, ImageBytes24());
}

void BM_Export8(benchmark::State& state) {
    Export(state, np::TExportQuality::Colors256, ImageBytes8());
}

void BM_FfmpegMux(benchmark::State& state) {
    // Without the program the case is skipped, and RunWithRatios prints no line for a pair that
    // lacks either median.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    // The same frames as raw bgr24, written once; ffmpeg muxes them into an AVI.
    const std::string raw = Scratch("frames.bgr");
    {
        const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The vector starts zeroed and the loops below fill rows 0 to 479 only, so the 45 rows of
        // the band stay black. Its 640 × 525 × 3 = 1,008,000 bytes equal ImageBytes24().
        std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 3);
        for (int i = 0; i < kFrames; ++i) {
            const QImage& f = ShowFrames()[i % ShowFrames().size()];
            for (int y = 0; y < kShowHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const QRgb p = f.pixel(x, y);
                    // Rows follow each other without padding: pixel (2, 1) starts at byte (640 +
                    // 2) × 3 = 1,926.
                    std::uint8_t* o = frame.data() + (std::size_t(y) * kWidth + x) * 3;
                    o[0] = qBlue(p), o[1] = qGreen(p), o[2] = qRed(p);
                }
            if (::write(fd, frame.data(), frame.size()) != ssize_t(frame.size())) std::abort();
        }
        ::close(fd);
    }
    const std::string out = Scratch("ffmpeg.avi");
    // Raw video has no header, so the pixel format, size and rate must stand before -i. The output
    // codec is rawvideo as well, which leaves ffmpeg muxing without compressing. With && a failure
    // of ffmpeg also fails the whole command.
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                " -r 20 -i " + raw + " -c:v rawvideo " + out +
                                // The export syncs its file before it is renamed into place;
                                // the program is timed until its file is on disk too.
                                " && sync " + out;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            // Leaving the loop, not the function, still lets the raw file be removed below.
            break;
        }
        state.PauseTiming();
        ::unlink(out.c_str());
        state.ResumeTiming();
    }
    ::unlink(raw.c_str());
    state.SetBytesProcessed(state.iterations() * ImageBytes24() * kFrames);
}

// The image must have 32 bits per pixel, as each scan line is read as an array of 32-bit values.
// The counter is given the pixels of one pass, 336,000 for a full frame; the library multiplies by
// the iterations and divides by the time.
void MapImage(benchmark::State& state, const QImage& img) {
    const np::HalftoneMapper& mapper = np::HalftoneMapper::Instance();
    // One row's buffer, overwritten by each row in turn, so the figure covers mapping and not the
    // filling of a whole output image.
    std::vector<std::uint8_t> out(std::size_t(img.width()));
    for (auto _ : state) {
        for (int y = 0; y < img.height(); ++y)
            mapper.MapRow(reinterpret_cast<const std::uint32_t*>(img.constScanLine(y)), img.width(),
                          out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Shown as pixels per second: "250M/s" is 250 megapixels per second.
    state.counters["pixels"] = benchmark::Counter(double(img.width()) * img.height(),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Map8ShowFrame(benchmark::State& state) {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(Qt::black);
    np::CopyFrameInto(ShowFrames()[3], img);
    MapImage(state, img);
}

void BM_Map8Noise(benchmark::State& state) {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    // A fixed seed gives the same noise in every run.
    std::uint32_t n = 1;
    // The generator steps once per pixel and wraps at 32 bits. Its upper 24 bits become the colour
    // under an opaque alpha: the first step gives 1,015,568,748, which makes 0xFF3C8859. Show
    // frames have runs of equal pixels; here neighbours hardly ever match.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            img.setPixel(x, y, 0xFF000000u | ((n = n * 1664525u + 1013904223u) >> 8));
    MapImage(state, img);
}

// The same frame mapped by every processor at once, each into rows of its own.
void BM_Map8AllCores(benchmark::State& state) {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(Qt::black);
    np::CopyFrameInto(ShowFrames()[3], img);
    // hardware_concurrency may answer 0 when the number is unknown; at least one thread runs then.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Starting and joining the threads is timed too, and the rounds spread that cost over 40
    // frames per thread.
    constexpr int kRounds = 40;
    const np::HalftoneMapper& mapper = np::HalftoneMapper::Instance();
    for (auto _ : state) {
        // The pool lives inside the loop body because its destructor joins the threads: an
        // iteration ends when the slowest is done, and nothing captured by reference is gone
        // before then.
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // Each thread has its own output row; the image and the mapper are shared and only
                // read. constScanLine never detaches the image, as scanLine could.
                std::vector<std::uint8_t> out(std::size_t(img.width()));
                for (int r = 0; r < kRounds; ++r)
                    for (int y = 0; y < img.height(); ++y)
                        mapper.MapRow(reinterpret_cast<const std::uint32_t*>(img.constScanLine(y)),
                                      img.width(), out.data());
                benchmark::DoNotOptimize(out.data());
            });
    }
    // With 8 threads an iteration counts 336,000 × 40 × 8 = 107,520,000 pixels.
    state.counters["pixels"] =
        benchmark::Counter(double(img.width()) * img.height() * kRounds * threads,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

// The median over the repetitions is what the ratios use. Real time is needed because dd works in
// a child process, whose processor time is not this thread's.
BENCHMARK(BM_Dd24)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_Dd8)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_PlainWrite)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_WriterOnly24)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_WriterConverting24)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_Export24)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_Export8)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
// TimeInTurn reports its own times, so the in-turn cases need UseManualTime; the loop's clock
// would include the baseline.
BENCHMARK(BM_WriterOnly24InTurn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime();
BENCHMARK(BM_Export24InTurn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime();
BENCHMARK(BM_Export8InTurn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime();
BENCHMARK(BM_FfmpegMux)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
// No iteration count is fixed for the mapping cases, so the library repeats these short passes
// until the time is long enough to measure.
BENCHMARK(BM_Map8ShowFrame)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Map8Noise)->Unit(benchmark::kMillisecond)->Repetitions(3);
// Real time again, because the mapping runs on the pool's threads and not on the one that is
// measured.
BENCHMARK(BM_Map8AllCores)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered functions exactly: a pair whose name is not found is
    // passed over without a message. A goal of 0 prints the ratio for reference only.
    const int status = np::bench::RunWithRatios(argc, argv,
                                                {{"BM_Export24", "BM_Dd24", 1.15},
                                                 {"BM_Export8", "BM_Dd8", 1.15},
                                                 {"BM_WriterOnly24", "BM_PlainWrite", 1.2},
                                                 {"BM_Export24InTurn", "", 1.15},
                                                 {"BM_Export8InTurn", "", 1.15},
                                                 {"BM_WriterOnly24InTurn", "", 1.2},
                                                 {"BM_WriterConverting24", "BM_PlainWrite", 0},
                                                 {"BM_Export24", "BM_PlainWrite", 0},
                                                 {"BM_Export24", "BM_FfmpegMux", 1.0}});
    // Comes after the last benchmark, since they all write below this folder. The status does not
    // depend on the goals.
    np::bench::RemoveScratchFolder();
    return status;
}
