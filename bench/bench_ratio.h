#pragma once

// Runs the registered benchmarks with repetitions and prints, after the usual table, the
// ratio of each measured case's median to its baseline's median from the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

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
    std::string baseline;
    double goal;  // the ratio must stay at or below this; 0 for a figure shown for reference
};

class MedianRecorder : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& medians() const { return medians_; }

  private:
    std::map<std::string, double> medians_;
};

// The baseline of the loaders: inflating a show file's body alone into a buffer of its final
// size, nothing else.
inline void InflateShowBody(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    std::int32_t size;
    std::memcpy(&size, file.data() + 14, 4);  // UnpackedSize
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    for (auto _ : state) {
        uLongf out_size = uLongf(out.size());
        uncompress(out.data(), &out_size, file.data() + 18, uLong(file.size() - 18));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(size));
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
