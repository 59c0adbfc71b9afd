/*
 * Turns the state kept across restarts into JSON text and back, and stores it in one file. Reading
 * passes the file's bytes through ParseBoxJson to ReadStateObject, which fills in a default for an
 * absent field. A fault found while parsing is wrapped in one that names the file, with the first
 * fault kept as its cause.
 */
#include "box/box_state.h"

#include <QJsonObject>
#include <filesystem>
#include <system_error>

#include "box/box_json.h"
#include "core/file_io.h"

namespace np {
namespace {

TBoxState ReadStateObject(const QJsonObject& top) {
    const TBoxFields f(top, Error(Msg::BoxTheFile), {});
    f.OnlyThese({"playlist", "entry", "manual", "window_start", "outputs_on", "volume"});
    TBoxState state;
    state.playlist = f.Text("playlist").value_or("");
    if (!state.playlist.empty() && !IsSafePlaylistName(state.playlist))
        f.Fail(Msg::PlaylistNameUnsafe, {state.playlist}, "playlist");
    // Only the general limit is checked, not the length of the named playlist, so a loaded index
    // can still lie past that playlist's last entry.
    state.entry = std::size_t(f.Whole("entry", 0, kMaxPlaylistEntries).value_or(0));
    state.manual = f.Bool("manual").value_or(false);
    // Whole seconds a double holds exactly.
    state.window_start = f.Whole("window_start", -(1LL << 52), 1LL << 52);
    state.outputs_on = f.Bool("outputs_on").value_or(true);
    state.volume = int(f.Whole("volume", 0, 100).value_or(100));
    return state;
}

}  // namespace

TBoxState ParseBoxState(std::span<const std::uint8_t> json) {
    return ParseBoxJson<TBoxState>(json, ReadStateObject);
}

std::string BoxStateJson(const TBoxState& state) {
    QJsonObject o{{"playlist", QString::fromStdString(state.playlist)},
                  {"entry", double(state.entry)},
                  {"manual", state.manual},
                  {"outputs_on", state.outputs_on},
                  {"volume", state.volume}};
    // Left out when there is no window, so it reads back as none; a 0 would be a real instant, the
    // start of 1970.
    if (state.window_start) o["window_start"] = double(*state.window_start);
    return BoxJsonText(o);
}

TBoxState ReadBoxState(const std::string& path) {
    std::error_code ec;
    // With an error code, exists() answers false instead of throwing, so a path that cannot be
    // looked up also gives the default state.
    if (!std::filesystem::exists(path, ec)) return {};
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    try {
        return ParseBoxState(bytes);
    } catch (const BoxFileError& e) {
        throw BoxFileError(Msg::BoxFileInvalid, {path}, e);
    }
}

void WriteBoxState(const std::string& path, const TBoxState& state) {
    const std::string text = BoxStateJson(state);
    WriteWholeFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace np
