// A show following its music for ten minutes, on a sound server of its own whose null sink's
// monitor is recorded while a loopback receiver takes the lamps' frames: a flash at frames 1,
// 101, 201, … against the click the music has at the same point, at 17 ms and 25 ms steps.
// The figures: the offsets' median and 99th percentile, and the drift (the last minute's
// median against the first's); the ratios are against the 10 ms and 5 ms allowed.
// By hand: flock /tmp/bench.lock build/bench/audio_sync_bench [--minutes M]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "output/lamp_sender.h"
#include "output/show_player.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/sound_server.h"
#include "support/udp_receiver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest-rank percentile of a sorted copy: for five values and p 0.5, ceil(2.5) - 1 = 2 picks the
// middle one, and p 1.0 picks the largest. An empty set gives NaN, which fails the <= tests in
// main, so a run without flashes cannot pass.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1)];
}

// Flash-against-click offsets (ms) and their times into the show (s).
struct Offsets {
    // Parallel lists with one entry per flash; an offset is positive when the flash arrived after
    // its click.
    std::vector<double> ms, at;
};

Offsets Measure(const std::vector<np::test::UdpReceiver::Arrival>& arrivals,
                const std::vector<Clock::time_point>& clicks, Clock::time_point start) {
    Offsets o;
    bool lit = false;
    for (const auto& a : arrivals) {
        // Byte 10 is the first channel, just behind DDP's ten-byte header; the halfway threshold
        // parts white (255) from black.
        const bool now_lit = a.packet.size() > 10 && a.packet[10] > 128;
        // Counts the change from dark to lit, so further packets of the same lit frame add
        // nothing. The first second is left out, and with it the flash of frame 1; the next is due
        // at 1.7 s or 2.5 s.
        if (now_lit && !lit && a.at - start > 1s) {
            // Magnitudes are compared but the sign is kept. If no click was recorded, 1e9 stays
            // and the run misses its limit.
            double best = 1e9;
            for (const Clock::time_point c : clicks)
                if (std::fabs(Ms(a.at - c)) < std::fabs(best)) best = Ms(a.at - c);
            o.ms.push_back(best);
            o.at.push_back(std::chrono::duration<double>(a.at - start).count());
        }
        lit = now_lit;
    }
    return o;
}

double Drift(const Offsets& o, double seconds) {
    std::vector<double> first, last;
    for (std::size_t i = 0; i < o.ms.size(); ++i) {
        // With 600 seconds the windows are below 60 s and above 540 s. In runs under two minutes
        // they overlap, which pulls the drift towards zero.
        if (o.at[i] < 60) first.push_back(o.ms[i]);
        if (o.at[i] > seconds - 60) last.push_back(o.ms[i]);
    }
    return Percentile(last, 0.5) - Percentile(first, 0.5);
}

Offsets PlayOnce(const np::TShowDocument& doc, int step_ms, np::TAudioPlayer& music) {
    np::test::UdpReceiver receiver;
    np::TOutputSettings out;
    out.protocol = np::TLampProtocol::Ddp;
    out.host = "127.0.0.1";
    out.port = receiver.port();
    np::TLampSender sender;
    sender.Open({out}, doc.RowCount * doc.ColCount, {});
    np::TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetShowStep(step_ms);
    player.SetMusic(&music);
    // Recording begins before the start is stamped and the show plays, so the first click falls
    // inside it.
    np::test::MonitorRecording monitor;
    const Clock::time_point start = Clock::now();
    player.Play();
    player.Run([] { return false; });
    sender.Close(false);
    // Gives sound still on its way 200 ms to reach the monitor before the recording stops.
    std::this_thread::sleep_for(200ms);
    monitor.Stop();
    return Measure(receiver.ReceiveTimed(SIZE_MAX, 500ms), monitor.Onsets(0.4f, 300ms), start);
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atof(argv[i + 1]);
    np::test::StayOnOneCpu();
    np::test::SoundServer sound;
    if (!sound.ok()) {
        std::fprintf(stderr, "audio_sync_bench: %s\n", sound.error().c_str());
        return 1;
    }
    np::test::TempDir dir;
    bool all_met = true;
    for (const int step : {17, 25}) {
        const double seconds = minutes * 60;
        const auto frames = std::int32_t(seconds * 1000 / step);
        np::TShowDocument doc;
        doc.ColorFrames = np::ColorFrameStore(frames, 1, 1);
        doc.FrameCount = frames;
        doc.RowCount = doc.ColCount = 1;
        for (std::int32_t f = 0; f < frames; f += 100)
            doc.ColorFrames.cells()[std::size_t(f)] = np::MakeColor(255, 255, 255);
        const auto music_file = dir.path() / ("clicks-" + std::to_string(step) + ".flac");
        // Clicks every 100 steps, 1.7 s or 2.5 s, match the lit frames; the extra second lets the
        // music outlast the show.
        const std::string made = np::test::MakeClickMusic(
            music_file, seconds + 1, step * 100 / 1000.0, 48000, 2, {"-c:a", "flac"});
        if (!made.empty()) {
            std::fprintf(stderr, "audio_sync_bench: %s\n", made.c_str());
            return 1;
        }
        np::TAudioPlayer music;
        music.Load(np::TAudioDecoder::Open(music_file.string()));
        const Offsets o = PlayOnce(doc, step, music);
        std::vector<double> magnitudes;
        for (double v : o.ms) magnitudes.push_back(std::fabs(v));
        const double p99 = Percentile(magnitudes, 0.99);
        const double drift = Drift(o, seconds);
        std::printf(
            "%d ms steps, %.1f min: %zu flashes, offset median %+.2f ms, |offset| p99 %.2f ms, "
            "worst %.2f ms, drift %+.2f ms end to end\n",
            step, minutes, o.ms.size(), Percentile(o.ms, 0.5), p99, Percentile(magnitudes, 1.0),
            drift);
        std::printf("  ratio p99 / 10 ms = %.3f, |drift| / 5 ms = %.3f\n", p99 / 10.0,
                    std::fabs(drift) / 5.0);
        // Allows for the flash skipped in the first second: 24000 frames hold 240 flashes, 239 can
        // be measured and 238 are required, so one may be lost.
        all_met = all_met && p99 <= 10.0 && std::fabs(drift) <= 5.0 &&
                  o.ms.size() + 2 >= std::size_t(frames / 100);
    }
    return all_met ? 0 : 1;
}
