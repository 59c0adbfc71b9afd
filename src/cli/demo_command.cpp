/*
 * Writes a built-in demo show, a grid or a scene, to the --out file and reports its size, on
 * standard error when the show itself goes to standard output.
 */
#include <iostream>

#include "cli/cli_support.h"
#include "core/file_io.h"
#include "show/demo_grid.h"
#include "show/demo_scene.h"

namespace np::cli {

int RunDemoCommand(const Args& args) {
    OptionParser options(args, OptionsOf("demo"));
    if (!options.ok()) return Usage(options.error());
    std::optional<std::string> out = options.Value("--out");
    if (options.positional().size() != 1 || !out)
        return Usage("demo needs grid or scene and --out FILE");
    const std::string& kind = options.positional()[0];
    if (kind == "scene") {
        DemoScene scene = MakeDemoScene();
        WriteOutput(*out, WriteDemoScene(scene));
        // Shapes are kept per layer, so the total is summed over the layers: layers of 3 and 5
        // shapes report 8.
        std::size_t shapes = 0;
        for (const auto& layer : scene.layers) shapes += layer.size();
        ReportStream(*out) << "wrote demo scene (" << scene.frames.frame_count() << " frames, "
                           << scene.frames.row_count() << " x " << scene.frames.col_count()
                           << " cells, " << shapes << " shapes in " << scene.layers.size()
                           << " layers) to " << *out << "\n";
        return kExitOk;
    }
    // The kind must match exactly, in lower case. A wrong one ends here, before WriteOutput is
    // called, so an existing output file is left as it was.
    if (kind != "grid") return Usage("unknown demo '" + kind + "' (grid or scene)");

    GridShow show = MakeDemoGridShow();
    WriteOutput(*out, WriteGridFile(show));
    ReportStream(*out) << "wrote demo grid show (" << show.frames.frame_count() << " frames, "
                       << show.frames.row_count() << " x " << show.frames.col_count()
                       << " cells) to " << *out << "\n";
    return kExitOk;
}

}  // namespace np::cli
