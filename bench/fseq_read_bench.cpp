// Playing a 2 GB zstd FSEQ sequence from its file (run by hand): the time to the first frame,
// the peak memory while playing it through (in a child process of its own), and the decode
// speed against the zstd program inflating the same blocks, both as whole processes, in turn.
//
//   fseq_read_bench [--gigabytes N] [--runs N] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "core/file_io.h"
#include "export/fseq_writer.h"
#include "show/fseq_sequence.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The peak resident memory of this process so far, in MiB.
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// Runs a program to its end; its wall time in seconds, or -1 when it failed.
double RunTimed(const std::vector<std::string>& args, const char* stdout_to = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_to) posix_spawn_file_actions_addopen(&actions, 1, stdout_to, O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Channel values of a large show: a few bits of noise each, so that zstd halves them and no
// more, as real shows' fades and chases compress.
void FillFrame(std::span<std::uint8_t> frame, std::uint64_t& state) {
    for (std::size_t i = 0; i + 8 <= frame.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::uint64_t v = state & 0x0F0F0F0F0F0F0F0Full;
        std::memcpy(frame.data() + i, &v, 8);
    }
}

// The child: plays every frame in order, then prints its peak memory. `ahead` 0 inflates every
// block on the playing thread alone.
int Play(const std::string& path, std::uint32_t ahead) {
    const auto sequence = np::TFseqSequence::Open(path, {.read_ahead = ahead});
    std::vector<std::uint8_t> frame(sequence->ChannelSpace());
    for (std::uint32_t f = 0; f < sequence->FrameCount(); ++f) sequence->ReadFrame(f, frame);
    std::printf("%.1f\n", PeakMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--play") return Play(argv[2], 2);
    if (argc == 3 && std::string(argv[1]) == "--play-alone") return Play(argv[2], 0);
    double gigabytes = 2.0;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--gigabytes") gigabytes = std::atof(argv[i + 1]);
        if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    }
    const std::string dir = np::bench::ScratchFolder(std::filesystem::current_path());
    struct statvfs fs;
    const double need = gigabytes * 2.2 * (1u << 30);
    if (statvfs(dir.c_str(), &fs) != 0 || double(fs.f_bavail) * fs.f_frsize < need) {
        std::fprintf(stderr, "fseq_read_bench: %.1f GB free needed in %s\n", need / 1e9,
                     dir.c_str());
        np::bench::RemoveScratchFolder();
        return 1;
    }
    const std::string path = dir + "/big.fseq";
    const std::string blocks = dir + "/blocks.zst";

    // 300,000 channels a frame (a hundred thousand lamps), frames until about `gigabytes` of
    // zstd blocks.
    np::TFseqWriterSettings s;
    s.channels = 300000;
    s.frame_count = std::uint32_t(gigabytes * (1u << 30) / (s.channels * 0.55));
    s.step_ms = 25;
    s.compression = np::TFseqCompression::Zstd;
    s.level = 1;
    s.max_blocks = np::kFseqMaxBlocks;
    s.block_bytes = 512u << 10;
    auto start = Clock::now();
    {
        np::TFseqWriter writer(path, s);
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::uint32_t f = 0; f < s.frame_count; ++f) {
            FillFrame(writer.FrameRoom(), state);
            writer.AddFilledFrame();
        }
        writer.Finish();
    }
    const double write_s = Seconds(start);
    const auto sequence = np::TFseqSequence::Open(path);
    const np::TFseqInfo info = sequence->Info();
    std::printf("made %s: %.2f GB, %u frames of %u channels, %zu zstd blocks, in %.1f s\n",
                path.c_str(), info.file_size / 1e9, info.frame_count, info.channels,
                info.blocks.size(), write_s);

    // The same blocks, one zstd frame after another, for the zstd program.
    {
        np::TFileReader in(path);
        std::FILE* out = std::fopen(blocks.c_str(), "wb");
        std::vector<std::uint8_t> buf;
        for (const np::TFseqBlock& b : info.blocks) {
            buf.resize(b.length);
            in.ReadAt(b.offset, buf, "block");
            std::fwrite(buf.data(), 1, buf.size(), out);
        }
        std::fclose(out);
    }

    // First frame: open and read frame 0, file in the page cache as a player finds it after
    // a copy.
    std::vector<double> first;
    std::vector<std::uint8_t> frame(info.ChannelSpace());
    for (int i = 0; i < runs; ++i) {
        start = Clock::now();
        const auto seq = np::TFseqSequence::Open(path);
        seq->ReadFrame(0, frame);
        first.push_back(Seconds(start) * 1000);
    }

    // Playing through in a child process, and zstd -d on the same blocks, in turn.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    const std::string peak_file = dir + "/peak.txt";
    std::vector<double> ours, alone, theirs, peaks;
    for (int i = 0; i < runs; ++i) {
        std::FILE* touch = std::fopen(peak_file.c_str(), "w");
        std::fclose(touch);
        ours.push_back(RunTimed({self, "--play", path}, peak_file.c_str()));
        theirs.push_back(RunTimed({"/usr/bin/zstd", "-d", "-q", "-c", blocks}, "/dev/null"));
        alone.push_back(RunTimed({self, "--play-alone", path}, "/dev/null"));
        std::ifstream peak(peak_file);
        double mib = -1;
        peak >> mib;
        peaks.push_back(mib);
    }
    const double raw_gb = double(info.channels) * info.frame_count / 1e9;
    std::printf("first frame:          %.1f ms median of %d (goal <= 150 ms)\n", Median(first),
                runs);
    std::printf("peak memory playing:  %.1f MiB median (goal <= 100 MB)\n", Median(peaks));
    std::printf("play through:         %.2f s median, %.2f GB/s of frames\n", Median(ours),
                raw_gb / Median(ours));
    std::printf("zstd -d same blocks:  %.2f s median, %.2f GB/s\n", Median(theirs),
                raw_gb / Median(theirs));
    std::printf("play, no read-ahead:  %.2f s median, %.2f GB/s\n", Median(alone),
                raw_gb / Median(alone));
    std::printf(
        "decode speed ratio:   %.2f of the zstd program (goal >= 0.9), %.2f on one thread\n",
        Median(theirs) / Median(ours), Median(theirs) / Median(alone));
    np::bench::RemoveScratchFolder();
    return 0;
}
