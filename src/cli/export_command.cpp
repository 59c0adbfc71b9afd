// neonplay-cli export: the export of the output dialog, with the same checks and files.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli/cli_support.h"
#include "core/app_icon.h"
#include "export/avi_writer.h"
#include "export/export_loop.h"
#include "export/export_plan.h"

namespace np::cli {
namespace {

// "\rexporting  42%" on a terminal, rewritten only when the figure changes. Reports between
// files clear it; it is ended by one newline when the export is over.
class ProgressLine {
  public:
    ProgressLine() : on_terminal_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { End(); }
    void Show(std::int32_t percent) {
        if (!on_terminal_ || ended_ || percent == shown_) return;
        shown_ = percent;
        visible_ = true;
        std::fprintf(stderr, "\rexporting %3d%%", int(percent));
        std::fflush(stderr);
    }
    // Makes room for a line of text; the next new figure draws the line again.
    void Clear() {
        if (!visible_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        visible_ = false;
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
    std::int32_t shown_ = -1;
};

// The plan's refusals in the CLI's language.
std::string WarningInEnglish(const ExportWarning& warning) {
    const std::string text = warning.what();
    if (text == kSingleFileTooLarge)
        return "the AVI file would pass 2 GB, which most players cannot open: use --split";
    if (text == kNothingToExport) return "the show has no picture to export";
    return text;
}

}  // namespace

int RunExportCommand(const Args& args) {
    OptionParser options(args, {"--out", "--start", "--end", "--fps", "--quality"}, {"--split"});
    const std::optional<int> start = options.IntValue("--start");
    const std::optional<int> end = options.IntValue("--end");
    const std::optional<int> fps = options.IntValue("--fps");
    const std::optional<int> quality = options.IntValue("--quality");
    if (!options.ok()) return Usage(options.error());
    const std::optional<std::string> out = options.Value("--out");
    if (options.positional().size() != 1 || !out)
        return Usage("export needs FILE and --out OUT.avi");
    if (quality && *quality != 8 && *quality != 24) return Usage("--quality is 8 or 24");
    if (fps && (*fps < 1 || *fps > 50)) return Usage("--fps is 1 to 50");
    // An AVI file is finished by seeking back to its headers: it cannot go to a pipe.
    if (IsStandardStream(*out)) return Usage("export writes a file; --out - is not possible");
    if (start && *start < 1) return Usage("--start counts from 1");
    if (start && end && *start > *end) return Usage("--start is after --end");

    TShowDocument doc;
    LoadShow(doc, options.positional()[0]);
    std::unique_ptr<TExportFrameSource> source = MakeExportSource(doc);

    TExportRequest request;
    request.file_name = *out;
    request.start = start.value_or(1);
    request.end = end.value_or(doc.FrameCount);
    request.quality =
        quality.value_or(8) == 24 ? TExportQuality::TrueColor : TExportQuality::Colors256;
    request.split = options.Flag("--split");
    request.frames_per_second = fps.value_or(20);
    request.one_frame_range = true;
    if (request.start > request.end)
        return Usage("--start " + std::to_string(request.start) + " is after the last frame (" +
                     std::to_string(request.end) + ")");
    if (request.end > doc.FrameCount)
        throw Error("--end " + std::to_string(request.end) + " is beyond the last frame (" +
                    std::to_string(doc.FrameCount) + ")");

    TExportPlan plan;
    try {
        plan = PlanExport(request, source->FrameSize(), source->FrameCount());
    } catch (const ExportWarning& warning) {
        std::cerr << "neonplay-cli: " << WarningInEnglish(warning) << "\n";
        return kExitFailed;
    }

    ProgressLine progress;
    std::size_t file_index = 0;
    TExportCallbacks callbacks;
    callbacks.gauge = [&](std::int32_t percent) { progress.Show(percent); };
    callbacks.file_done = [&](const std::string& name) {
        const TExportFile& f = plan.files[file_index++];
        progress.Clear();
        std::cout << "wrote " << name << " (" << f.count << " frames, frames " << f.first + 1
                  << " to " << f.first + f.count << ", " << plan.bitmap_size.width() << " x "
                  << plan.bitmap_size.height() << ", " << plan.bits << " bits)" << std::endl;
    };
    try {
        RunExport(plan, *source, IconPicture(), callbacks);
    } catch (const Error& error) {
        progress.End();
        std::cerr << "neonplay-cli: export failed: " << error.what();
        if (const auto* avi = dynamic_cast<const AviWriterError*>(&error);
            avi && !avi->cause().empty())
            std::cerr << " (" << avi->cause() << ")";
        std::cerr << "\n";
        return kExitFailed;
    }
    progress.End();
    return kExitOk;
}

}  // namespace np::cli
