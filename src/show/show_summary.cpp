#include "show/show_summary.h"

#include "core/file_io.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/scene_file.h"

namespace np {

TShowSummary ReadShowSummary(const std::string& path, bool scene) {
    // Only the start of the body is read: a summary takes no memory for the rest.
    const TFileReader file(path, Msg::FileKindShow);
    file.CheckHead(kContainerHeaderSize, scene ? CheckSceneFileHead : CheckGridFileHead);
    BodyInflater body(file);
    if (scene) {
        const SceneHead head = ReadSceneHead(body);
        return {.scene = true, .frames = head.frames, .rows = head.rows, .cols = head.cols};
    }
    const GridHeader h = ReadGridHeader(body);
    return {.scene = false, .frames = h.frames, .rows = h.rows, .cols = h.cols};
}

}  // namespace np
