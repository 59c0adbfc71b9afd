#include "show/show_summary.h"

#include "core/file_io.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/scene_file.h"

namespace np {

TShowSummary ReadShowSummary(const std::string& path, bool scene) {
    const FileBytes file = ReadFileBytes(path, Msg::FileKindShow, kContainerHeaderSize,
                                         scene ? CheckSceneFileHead : CheckGridFileHead);
    const std::span<const std::uint8_t> from_offset10 = std::span(file).subspan(kGridMagic.size());
    if (scene) {
        BodyInflater body(from_offset10);
        const SceneHead head = ReadSceneHead(body);
        return {.scene = true, .frames = head.frames, .rows = head.rows, .cols = head.cols};
    }
    const GridHeader h = GridFrameReader(from_offset10, {}).header();
    return {.scene = false, .frames = h.frames, .rows = h.rows, .cols = h.cols};
}

}  // namespace np
