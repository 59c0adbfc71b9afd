#pragma once

// What `neonplay-cli export` shares between its writers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "show/show_document.h"

namespace np::cli {

// One progress line on a terminal, rewritten in place only when its text changes. Reports
// between files clear it; one newline ends it when the export is over.
class ProgressLine {
  public:
    ProgressLine() : on_terminal_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { End(); }
    bool on_terminal() const { return on_terminal_; }
    void Show(const std::string& text) {
        if (!on_terminal_ || ended_ || text == shown_) return;
        shown_ = text;
        visible_ = true;
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
    }
    // Makes room for a line of text; the next new text draws the line again.
    void Clear() {
        if (!visible_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        visible_ = false;
    }
    // "exporting  42%"
    void ShowPercent(std::int32_t percent) {
        char text[32];
        std::snprintf(text, sizeof text, "exporting %3d%%", int(percent));
        Show(text);
    }
    void End() {
        if (visible_) std::fputc('\n', stderr);
        visible_ = false;
        ended_ = true;
    }

  private:
    bool on_terminal_;
    bool visible_ = false;
    bool ended_ = false;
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
    // An FSEQ sequence in: how it is drawn (--order is then how its channels are read).
    bool channel_input = false;
    ChannelShowLook look;
    // The music: the given file, or the show's own unless --no-audio; FSEQ files name it.
    std::optional<std::string> audio, media;
    bool no_audio = false;

    bool HasFseqOptions() const {
        return interval || level || (order && !channel_input) || compression || outputs;
    }
};

inline constexpr char kAudioOptions[] =
    "--audio is for MP4, WebM and FSEQ files and --media for FSEQ files; AVI, GIF and PNG "
    "have no sound";
inline constexpr char kFseqOnlyOptions[] =
    "--interval, --order, --outputs, --compression and --level are for FSEQ files";

// The range against the show: a start after the end is wrong usage (the exit status is
// returned), an end beyond the show a failure of the file (thrown), as render's frame is.
std::optional<int> CheckRange(std::int32_t start, std::int32_t end, std::int32_t frame_count);

// The line and exit status of an export ended by a signal.
int ReportInterrupted(const std::string& out, std::int64_t frames_kept);

// The music that goes into an export: --audio, else the show's own; none with --no-audio.
std::optional<std::string> ExportMusic(const ExportOptions& options);

// Writes the show's cells as an FSEQ sequence.
int ExportFseq(const ExportOptions& options);

}  // namespace np::cli
