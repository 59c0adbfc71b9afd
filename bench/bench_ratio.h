#pragma once

// Runs the registered benchmarks with repetitions and prints, after the usual table, the
// ratio of each measured case's median to its baseline's median from the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/allocator.h"

namespace np::bench {

struct RatioGoal {
    std::string measured;  // benchmark name without the _median suffix
    // The baseline's name; empty when the measured benchmark times its baseline itself, in
    // turn with each iteration, and reports the ratio as its counter "ratio".
    std::string baseline;
    double goal;  // the ratio must stay at or below this; 0 for a figure shown for reference
    // With an empty baseline: what the counter "ratio" is against, when not a baseline timed
    // in turn (a fixed time, a memory budget).
    std::string against = "to its baseline, timed in turn";
};

class MedianRecorder : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (auto r = run.counters.find("ratio"); r != run.counters.end())
                    paired_[run.run_name.function_name] = r->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& medians() const { return medians_; }
    const std::map<std::string, double>& paired() const { return paired_; }

  private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> paired_;  // median of the per-repetition "ratio" counters
};

// A buffer of the final size of a show file's body (its UnpackedSize).
inline std::vector<std::uint8_t> ShowBodyBuffer(const std::vector<std::uint8_t>& file) {
    std::int32_t size;
    std::memcpy(&size, file.data() + 14, 4);
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
}

// The baseline of the loaders: inflating a show file's body alone with zlib into `out`.
inline void InflateWithZlib(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& out) {
    uLongf out_size = uLongf(out.size());
    uncompress(out.data(), &out_size, file.data() + 18, uLong(file.size() - 18));
    benchmark::DoNotOptimize(out.data());
}

inline void InflateShowBody(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> out = ShowBodyBuffer(file);
    for (auto _ : state) InflateWithZlib(file, out);
    state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

// Times `baseline` and then `measured` in turn, iteration by iteration: measured apart, seconds
// apart, the two see different loads from the rest of the machine on its shared caches and
// memory, and their ratio swings between runs. The iteration time is the measured one's (use
// UseManualTime); the counter "ratio" is the measured total over the baseline's.
template <class Baseline, class Measured>
void TimeInTurn(benchmark::State& state, Baseline baseline, Measured measured) {
    using Clock = std::chrono::steady_clock;
    double measured_total = 0, baseline_total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        baseline();
        const auto t1 = Clock::now();
        measured();
        const auto t2 = Clock::now();
        baseline_total += std::chrono::duration<double>(t1 - t0).count();
        const double m = std::chrono::duration<double>(t2 - t1).count();
        measured_total += m;
        state.SetIterationTime(m);
    }
    state.counters["ratio"] = baseline_total > 0 ? measured_total / baseline_total : 0;
}

// Returns 0 after printing every ratio; the goals are reported, not enforced. The allocator
// is set up as the programs set it up.
inline int RunWithRatios(int argc, char** argv, const std::vector<RatioGoal>& goals) {
    TuneAllocator();  // as the programs run
    benchmark::Initialize(&argc, argv);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\n");
    for (const RatioGoal& g : goals) {
        if (g.baseline.empty()) {
            auto p = recorder.paired().find(g.measured);
            if (p == recorder.paired().end()) continue;
            if (g.goal <= 0) {
                std::printf("ratio %s (%s) = %.3f (for reference)\n", g.measured.c_str(),
                            g.against.c_str(), p->second);
                continue;
            }
            std::printf("ratio %s (%s) = %.3f (goal <= %.2f: %s)\n", g.measured.c_str(),
                        g.against.c_str(), p->second, g.goal,
                        p->second <= g.goal ? "met" : "MISSED");
            continue;
        }
        auto m = recorder.medians().find(g.measured);
        auto b = recorder.medians().find(g.baseline);
        if (m == recorder.medians().end() || b == recorder.medians().end() || b->second <= 0)
            continue;
        const double ratio = m->second / b->second;
        if (g.goal <= 0)
            std::printf("ratio %s / %s = %.3f (for reference)\n", g.measured.c_str(),
                        g.baseline.c_str(), ratio);
        else
            std::printf("ratio %s / %s = %.3f (goal <= %.2f: %s)\n", g.measured.c_str(),
                        g.baseline.c_str(), ratio, g.goal, ratio <= g.goal ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace np::bench
