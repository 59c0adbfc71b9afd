// The show server's handling of client bytes: the guard that follows request heads, fed in
// arbitrary pieces, and the API answering arbitrary methods, paths, hosts, headers and bodies on
// a real player, also as WebSocket upgrades. Every answer must be JSON, errors {"error": …}
// with a known status, and the player's position must stay inside the show.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "core/file_io.h"
#include "server/player_thread.h"
#include "server/request_guard.h"
#include "server/show_api.h"
#include "server/show_library.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace {

using namespace np;

void LoadGrid(TShowDocument& doc, const std::string& path) {
    doc.ReadGridFile(path);
}

TShowSummary DescribeGrid(const std::string& path) {
    return ReadShowSummary(path, /*scene=*/false);
}

struct World {
    std::filesystem::path dir;
    TShowLibrary library;
    TPlayerThread player;
    TShowApi api;
    World()
        : dir(MakeFolder()),
          library(QString::fromStdString(dir.string()), DescribeGrid),
          player({}, LoadGrid),
          api(player, library, TRequestPolicy(THostPolicy({"lamps.example"}), "fuzz-token")) {}
    static std::filesystem::path MakeFolder() {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("neonplay-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        GridShow show;
        show.frames = ColorFrameStore(7, 2, 3);
        show.cell_width = show.cell_height = 2;
        WriteWholeFile((dir / "s.pxg").string(), WriteGridFile(show));
        return dir;
    }
};

const char* const kPaths[] = {"/api/status", "/api/shows", "/api/open",    "/api/play",
                              "/api/stop",   "/api/first", "/api/last",    "/api/seek",
                              "/api/loop",   "/api/speed", "/api/outputs", "/",
                              "/app.js",     "/api/../x",  "/api/preview"};
const char* const kMethods[] = {"GET", "POST", "PUT", "HEAD"};
// The last one is replaced by bytes of the input.
const char* const kHosts[] = {"127.0.0.1:8080",    "localhost", "[::1]:80", "LAMPS.example.",
                              "evil.example:8080", "",          "input"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The guard: the same stream in pieces of a size the input chooses must give one verdict.
    TRequestScanner whole(64 * 1024), pieces(64 * 1024);
    const TRequestScanner::Verdict once = whole.Feed(bytes);
    TRequestScanner::Verdict last = TRequestScanner::Verdict::kFine;
    const std::size_t step = size ? 1 + data[0] % 7 : 1;
    for (std::size_t at = 0; at < size; at += step) last = pieces.Feed(bytes.substr(at, step));
    if (last != once) std::abort();

    if (size < 3) return 0;
    TApiRequest request;
    request.method = kMethods[data[0] % std::size(kMethods)];
    request.path = kPaths[data[1] % std::size(kPaths)];
    if (data[2] & 1) request.headers["authorization"] = "Bearer fuzz-token";
    if (data[2] & 2) request.headers["origin"] = "http://elsewhere";
    if (data[2] & 4)
        request.headers["cookie"] =
            QByteArray(bytes.substr(3, 20).data(), qsizetype(std::min<std::size_t>(20, size - 3)));
    const std::size_t host = (data[2] >> 3) % std::size(kHosts);
    request.headers["host"] =
        host + 1 < std::size(kHosts)
            ? QByteArray(kHosts[host])
            : QByteArray(bytes.data() + 3, qsizetype(std::min<std::size_t>(40, size - 3)));
    request.body = QByteArray(bytes.data() + 3, qsizetype(size - 3));
    const TApiReply reply = world->api.Handle(request);
    if (host < 4 && reply.status == 421) std::abort();
    if (host == 4 && reply.status != 421) std::abort();
    if (const std::optional<TApiReply> refusal = world->api.JudgeUpgrade(request)) {
        if (refusal->status != 401 && refusal->status != 403 && refusal->status != 404 &&
            refusal->status != 421)
            std::abort();
    } else if (request.path != kPreviewPath) {
        std::abort();
    }

    switch (reply.status) {
        case 200:
        case 400:
        case 401:
        case 403:
        case 404:
        case 405:
        case 409:
        case 413:
        case 421:
            break;
        default:
            std::abort();
    }
    if (reply.content_type == "application/json") {
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        if (!doc.isObject()) std::abort();
        if (reply.status >= 400 && !doc.object().value("error").isString()) std::abort();
    }
    const TPlaybackState state = world->player.State();
    if (!state.show.empty() && (state.frame < 1 || state.frame > state.frame_count)) std::abort();
    if (state.multiplier < 1 || state.multiplier > 8) std::abort();
    if (state.interval_ms < 20 || state.interval_ms > 1000) std::abort();
    return 0;
}
