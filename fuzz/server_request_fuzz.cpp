// The show server's handling of client bytes: the server's HTTP parser reading a stream of
// requests fed in arbitrary pieces, and the API answering what it reads, and arbitrary methods,
// paths, hosts, headers, queries and bodies, on a real player, also as WebSocket upgrades. However
// the bytes are cut, the requests read must be the same; every answer must be JSON, errors
// {"error": …} with a known status, and the player's position must stay inside the show.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box/box_clock.h"
#include "core/file_io.h"
#include "server/box_director.h"
#include "server/http_exchange.h"
#include "server/player_thread.h"
#include "server/preview_socket.h"
#include "server/show_api.h"
#include "server/show_library.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace {

using namespace np;

// Given to both the library and the player as their way to read a show, so both handle the file
// through the same reader.
void LoadGrid(TShowDocument& doc, const std::string& path) {
    doc.ReadGridFile(path);
}

TShowSummary DescribeGrid(const std::string& path) {
    return ReadShowSummary(path, /*scene=*/false);
}

// The show box's files (playlists, the schedule, its state) are written where the shows are.
struct World {
    std::filesystem::path dir;
    TShowLibrary library;
    TSystemBoxClock clock;
    TBoxDirector box;
    TPlayerThread player;
    TShowApi api;
    World()
        : dir(MakeFolder()),
          library(QString::fromStdString(dir.string()), DescribeGrid),
          box(dir.string(), clock, (dir / "state.json").string()),
          player({LoopbackOutput()}, LoadGrid, nullptr, nullptr, 0, &box),
          api(player, library, TRequestPolicy(THostPolicy({"lamps.example"}), "fuzz-token"), &box) {
        box.SetWake([this] { player.RequestDecision(); });
    }
    // Lamp tests need an output: DDP to the discard port, where nothing answers.
    static TOutputSettings LoopbackOutput() {
        TOutputSettings s;
        s.protocol = TLampProtocol::Ddp;
        s.host = "127.0.0.1";
        s.port = 9;
        s.map.cell_count = 6;
        return s;
    }
    static std::filesystem::path MakeFolder() {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("neonplay-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        GridShow show;
        show.frames = ColorFrameStore(7, 2, 3);
        show.cell_width = show.cell_height = 2;
        WriteWholeFile((dir / "s.pxg").string(), WriteGridFile(show));
        std::filesystem::create_directories(dir / "playlists");
        const std::string list = R"({"mode": "loop", "entries": [{"show": "s.pxg"}]})";
        WriteWholeFile((dir / "playlists/p.json").string(),
                       std::vector<std::uint8_t>(list.begin(), list.end()));
        return dir;
    }
};

const char* const kPaths[] = {
    "/api/status",      "/api/shows",          "/api/open",     "/api/play",
    "/api/stop",        "/api/first",          "/api/last",     "/api/seek",
    "/api/loop",        "/api/speed",          "/api/outputs",  "/",
    "/app.js",          "/api/../x",           "/api/preview",  "/api/audio",
    "/api/playlist",    "/api/next",           "/api/previous", "/api/playlists",
    "/api/playlists/p", "/api/playlists/../x", "/api/schedule", "/api/test"};
const char* const kMethods[] = {"GET", "POST", "PUT", "HEAD"};
// The last one is replaced by bytes of the input.
const char* const kHosts[] = {"127.0.0.1:8080",    "localhost", "[::1]:80", "LAMPS.example.",
                              "evil.example:8080", "",          "input"};

void CheckReply(const TApiReply& reply) {
    switch (reply.status) {
        case 200:
        case 400:
        case 401:
        case 403:
        case 404:
        case 405:
        case 409:
        case 411:
        case 413:
        case 421:
        case 431:
            break;
        default:
            std::abort();
    }
    if (reply.content_type == "application/json") {
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        if (!doc.isObject()) std::abort();
        if (reply.status >= 400 && !doc.object().value("error").isString()) std::abort();
    }
}

// What the server makes of a stream of requests arriving in pieces of `step` bytes, as its
// sockets do: each request's method, path and body size, then what ends the stream: a refusal
// or a request still waiting for bytes.
std::vector<std::string> ReadStream(std::string_view bytes, std::size_t step) {
    std::vector<std::string> seen;
    std::string buffer;
    std::optional<TRequestParser> parser(std::in_place);
    std::size_t at = 0;
    std::size_t head_bytes = 0;
    for (;;) {
        boost::beast::error_code error;
        const bool in_head = !parser->is_header_done();
        const std::size_t used = parser->put(boost::asio::buffer(buffer), error);
        buffer.erase(0, used);
        if (in_head) head_bytes += used;
        if (error == http::error::need_more || (!error && used == 0 && !parser->is_done())) {
            if (buffer.size() > kMaxRequestHead + std::size_t(kMaxRequestBody) + step)
                std::abort();  // more held than the limits allow
            if (at >= bytes.size()) {
                if (!buffer.empty() || parser->got_some()) seen.push_back("waiting");
                return seen;
            }
            buffer.append(bytes.substr(at, step));
            at += step;
            continue;
        }
        if (error) {
            const TApiReply refusal = RefuseUnreadable(error);
            CheckReply(refusal);
            seen.push_back("refused " + std::to_string(refusal.status));
            return seen;
        }
        if (in_head && parser->is_header_done()) {
            if (const std::optional<TApiReply> refusal = RefuseHead(*parser, head_bytes)) {
                seen.push_back("refused " + std::to_string(refusal->status));
                return seen;
            }
        }
        if (parser->is_done()) {
            const TApiRequest request = ToApiRequest(parser->get());
            if (request.body.size() > kMaxRequestBody) std::abort();
            seen.push_back(request.method.toStdString() + " " + request.path.toStdString() + " " +
                           std::to_string(request.body.size()));
            if (!parser->get().keep_alive()) return seen;
            parser.emplace();
            head_bytes = 0;
        }
    }
}

// The parser judges a head once it has all of it, so a stream cut short may end in a refusal
// at once and in waiting when it comes in pieces; the requests read before must be the same.
std::vector<std::string> RequestsRead(std::vector<std::string> seen) {
    if (!seen.empty() && (seen.back() == "waiting" || seen.back().rfind("refused", 0) == 0))
        seen.pop_back();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The parser: the same stream in pieces of a size the input chooses must read the same.
    const std::size_t step = size ? 1 + data[0] % 7 : 1;
    const std::vector<std::string> in_pieces = ReadStream(bytes, step);
    const std::vector<std::string> at_once = ReadStream(bytes, size + 1);
    if (RequestsRead(in_pieces) != RequestsRead(at_once)) {
        for (const std::string& s : in_pieces) std::fprintf(stderr, "in pieces: %s\n", s.c_str());
        for (const std::string& s : at_once) std::fprintf(stderr, "at once: %s\n", s.c_str());
        std::abort();
    }
    // What it reads goes to the API as the server would give it.
    {
        TRequestParser parser;
        boost::beast::error_code error;
        parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
        if (parser.is_done()) CheckReply(world->api.Handle(ToApiRequest(parser.get())));
    }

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
    // The query of a page's address may carry the token; the rest of the input is one.
    if (data[size - 1] & 1) request.query = request.body.left(64);
    const TApiReply reply = world->api.Handle(request);
    // The token becomes a cookie only on the page, and only one no script can read.
    for (const auto& [name, value] : reply.headers)
        if (name == "Set-Cookie" &&
            (reply.status != 200 || request.path.startsWith("/api/") ||
             !value.contains("; HttpOnly; SameSite=Strict") || request.query.isEmpty()))
            std::abort();
    if (host < 4 && reply.status == 421) std::abort();
    if (host == 4 && reply.status != 421) std::abort();
    if (const std::optional<TApiReply> refusal = world->api.JudgeUpgrade(request)) {
        if (refusal->status != 401 && refusal->status != 403 && refusal->status != 404 &&
            refusal->status != 421)
            std::abort();
    } else if (request.path != kPreviewPath) {
        std::abort();
    }

    CheckReply(reply);
    THttpRequest handshake;
    handshake.target(
        boost::beast::string_view(bytes.data() + 3, std::min<std::size_t>(64, size - 3)));
    if (TPreviewSocket::AskedWidth(handshake) < 0) std::abort();
    const TPlaybackState state = world->player.State();
    if (!state.show.empty() && (state.frame < 1 || state.frame > state.frame_count)) std::abort();
    if (state.multiplier < 1 || state.multiplier > 8) std::abort();
    if (state.interval_ms < 20 || state.interval_ms > 1000) std::abort();
    if (state.test && (state.test->pattern == "off" || state.test->level < 0 ||
                       state.test->level > 100 || (state.test->output && *state.test->output != 0)))
        std::abort();
    return 0;
}
