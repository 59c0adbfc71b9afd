#pragma once

// What `neonplay-cli export` shares between its writers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace np::cli {

// One progress line on a terminal, rewritten in place only when its text changes.
class ProgressLine {
  public:
    ProgressLine() : on_terminal_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { End(); }
    bool on_terminal() const { return on_terminal_; }
    void Show(const std::string& text) {
        if (!on_terminal_ || text == shown_) return;
        shown_ = text;
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
    }
    // "exporting  42%"
    void ShowPercent(std::int32_t percent) {
        char text[32];
        std::snprintf(text, sizeof text, "exporting %3d%%", int(percent));
        Show(text);
    }
    void End() {
        if (on_terminal_ && !shown_.empty()) std::fputc('\n', stderr);
        shown_.clear();
    }

  private:
    bool on_terminal_;
    std::string shown_;
};

// The options of every export; each writer refuses the ones that are not its own.
struct ExportOptions {
    std::string show;
    std::string out;
    std::optional<int> start, end, fps, quality, crf;
    std::optional<std::string> size, preset;
    bool split = false, no_band = false;
    std::optional<int> interval, level;
    std::optional<std::string> order, compression, outputs;

    bool HasFseqOptions() const { return interval || level || order || compression || outputs; }
};

inline constexpr char kFseqOnlyOptions[] =
    "--interval, --order, --outputs, --compression and --level are for FSEQ files";

// The line and exit status of an export ended by a signal.
int ReportInterrupted(const std::string& out, std::int64_t frames_kept);

// Writes the show's cells as an FSEQ sequence.
int ExportFseq(const ExportOptions& options);

}  // namespace np::cli
