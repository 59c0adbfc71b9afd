// neonplay-cli export: the export of the output dialog, with the same checks and files, in the
// format the output name asks for.
#include <iostream>

#include "cli/cli_support.h"
#include "core/app_icon.h"
#include "export/avi_writer.h"
#include "export/export_format.h"
#include "export/export_loop.h"
#include "export/export_plan.h"

namespace np::cli {
namespace {

int RunAviExportCommand(const Args& args) {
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

    TExportPlan plan;
    try {
        plan = PlanExport(request, source->FrameSize(), source->FrameCount());
    } catch (const ExportWarning& warning) {
        std::cerr << "neonplay-cli: " << warning.what() << "\n";
        return kExitFailed;
    }

    ProgressLine progress;
    std::size_t file_index = 0;
    TExportCallbacks callbacks;
    callbacks.gauge = [&](std::int32_t percent) { progress.Show(percent); };
    callbacks.file_done = [&](const std::string& name) {
        const TExportFile& f = plan.files[file_index++];
        progress.End();
        std::cout << "wrote " << name << " (" << f.count << " frames, frames " << f.first + 1
                  << " to " << f.first + f.count << ", " << plan.bitmap_size.width() << " x "
                  << plan.bitmap_size.height() << ", " << plan.bits << " bits)" << std::endl;
    };
    try {
        RunExport(plan, *source, IconPicture(), callbacks);
    } catch (const Error& error) {
        progress.End();
        std::cerr << "neonplay-cli: " << ExportErrorText(error) << "\n";
        return kExitFailed;
    }
    progress.End();
    std::cout << kAviFileDone << "\n";
    return kExitOk;
}

}  // namespace

int RunExportCommand(const Args& args) {
    switch (ExportFormatOfName(OptionValueIn(args, "--out").value_or(""))) {
        case TExportFormat::Fseq:
            return RunFseqExportCommand(args);
        case TExportFormat::Avi:
            return RunAviExportCommand(args);
    }
    return RunAviExportCommand(args);
}

}  // namespace np::cli
