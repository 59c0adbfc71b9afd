// Who may ask the show server anything: `neonplay-cli serve` over real sockets. Every request,
// the page and the preview included, must name this machine in its Host (a page of another site
// whose name was made to resolve here, DNS rebinding, names its own); the API and the preview
// then want a request of no other site with the token, before any path is looked up; no reply
// may be framed by another page; the token need not be on the command line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/grid_fixture.h"
#include "support/http_client.h"

namespace np {
namespace {

using test::HttpReply;
using test::RawRequest;
using test::RawUpgrade;
using test::SendRaw;
using test::ShowServerProcess;

// The IPv4 addresses of the machine's interfaces that are up, loopback aside, read apart from
// the server's way.
std::vector<std::string> OwnIpv4Addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // A failure gives the same empty list as a machine with no such address; the caller then
    // expects the loopback address to be printed.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) ||
            !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        // The cast holds because only AF_INET entries get this far, and INET_ADDRSTRLEN leaves
        // room for the longest dotted address and its terminator.
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text);
        out.push_back(text);
    }
    // The texts were copied into `out`, so nothing returned points into the freed list.
    freeifaddrs(list);
    return out;
}

std::string MachineName() {
    // The zeroed buffer and the size less one keep a terminator at the end even when a long name
    // is cut short.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// What every request of a client naming `host` gets: the API's commands (the Origin its page
// would send), the page, an unknown endpoint, and the preview's upgrade.
std::vector<std::pair<std::string, HttpReply>> AskEverything(std::uint16_t port,
                                                             const std::optional<std::string>& host,
                                                             const test::Headers& extra = {}) {
    test::Headers headers = extra;
    // Origin and Host carry the same text, so a refusal comes from the name itself and not from
    // the two disagreeing. Without a host there is no Origin either.
    if (host) headers.push_back({"Origin", "http://" + *host});
    std::vector<std::pair<std::string, HttpReply>> out;
    for (const char* path : {"/api/status", "/api/shows", "/", "/app.js", "/api/rewind"})
        out.push_back(
            {std::string("GET ") + path, SendRaw(port, RawRequest("GET", path, host, headers))});
    // The server asked must have a.pxg in its shows folder, or the open would not get the 200 that
    // callers expect for a good host.
    for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
             {"/api/open", R"({"name": "a.pxg"})"}, {"/api/play", ""}, {"/api/stop", ""}})
        out.push_back(
            {"POST " + path, SendRaw(port, RawRequest("POST", path, host, headers, body))});
    out.push_back({"the preview", SendRaw(port, RawUpgrade("/api/preview", host, headers))});
    return out;
}

TEST(ShowServerHosts, RefusesEveryRequestThatNamesAnotherHostBeforeAnythingElse) {
    test::TempDir shows;
    shows.Write("a.pxg", test::FixtureGridFile(10, 2, 2));
    // The option is given twice, once with a comma list that has a space and mixed case, so
    // repeating, splitting, trimming and case folding are all exercised. No token is set, so the
    // requests below need none.
    ShowServerProcess server(NEONPLAY_CLI_PATH,
                             {"--shows", shows.path().string(), "--allow-host",
                              "lamps.example, Show-Box.lan", "--allow-host", "10.9.8.7"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const std::string p = ":" + std::to_string(port);

    // Many of these begin or end with an accepted name: "localhost.evil.example" would pass a
    // prefix test and "my-show-box.lan" a suffix test. Only a comparison of the whole parsed name
    // refuses them all.
    const std::vector<std::optional<std::string>> strangers = {
        "evil.example" + p,  // the rebinding page, on the server's own port
        "evil.example:8080",
        "evil.example",
        "127.0.0.1.evil.example" + p,
        "localhost.evil.example",
        "lamps.example.evil.example",
        "my-show-box.lan",  // a name beside an allowed one
        "0.0.0.0" + p,
        "[::]" + p,
        "",
        std::nullopt,  // no Host at all
        // Junk that holds an allowed name somewhere
        "user@127.0.0.1" + p,
        "127.0.0.1 127.0.0.1",
        "127.0.0.1,evil.example",
        "127.0.0.1:80:80",
        "127.0.0.1:99999",
        "127.0.0.1:",
        "[::1",
        "[::1]evil",
        "127.0.0.1/evil",
        "127.0.0.1%00",
    };
    for (const std::optional<std::string>& host : strangers)
        for (const auto& [what, reply] : AskEverything(port, host)) {
            // The same 421 is wanted for the page, the unknown endpoint and the upgrade, which
            // shows that the name is judged before the path. The body must mention the option that
            // would let the name in.
            EXPECT_EQ(reply.status, 421) << what << " for Host " << host.value_or("(none)");
            EXPECT_NE(reply.body.find("--allow-host"), std::string::npos) << reply.body;
        }

    const std::vector<std::string> own = {
        "127.0.0.1" + p,     "127.0.0.1",
        "127.0.0.2" + p,     "localhost" + p,
        "LocalHost",         "localhost." + p,
        "[::1]" + p,         "[::1]",
        MachineName() + p,   MachineName() + ".local" + p,
        "lamps.example" + p, "LAMPS.EXAMPLE",
        "show-box.lan" + p,  "10.9.8.7" + p,
    };
    for (const std::string& host : own)
        for (const auto& [what, reply] : AskEverything(port, host)) {
            // A 404 here is a success: the request passed the host check and got as far as the
            // lookup of its path. Likewise 101 means that the preview's socket was opened.
            const bool unknown = what == "GET /api/rewind";
            const bool upgrade = what == "the preview";
            EXPECT_EQ(reply.status, unknown   ? 404
                                    : upgrade ? 101
                                              : 200)
                << what << " for Host " << host << ": " << reply.body;
        }
    // None of the malformed hosts or opened sockets may have ended the process.
    EXPECT_TRUE(server.running());
}

TEST(ShowServerHosts, OnEveryAddressTheMachinesOwnAddressesServeAndThePrintedUrlWorks) {
    // No token is given here, yet one is expected in the output, where the test picks it up.
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--bind", "0.0.0.0"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    std::smatch found;
    // The match results keep iterators into the searched string, so the output is held in a named
    // copy that outlives them.
    const std::string out = server.Output();
    ASSERT_TRUE(std::regex_search(out, found, std::regex("serving on http://([^/ ]+)/")));
    // Copied out at once, because the next search overwrites `found`.
    const std::string printed = found[1].str();
    ASSERT_TRUE(std::regex_search(out, found, std::regex("token ([0-9a-f]+)")));
    const test::Headers token = {{"Authorization", "Bearer " + found[1].str()}};

    const std::vector<std::string> addresses = OwnIpv4Addresses();
    if (addresses.empty()) {
        EXPECT_EQ(printed, "127.0.0.1:" + std::to_string(port));
    } else {
        EXPECT_NE(
            std::find(addresses.begin(), addresses.end(), printed.substr(0, printed.rfind(':'))),
            addresses.end())
            << printed;
    }
    // SendRaw is told only the port, so this and the loop below vary the Host text and not the
    // address connected to.
    EXPECT_EQ(SendRaw(port, RawRequest("GET", "/api/status", printed, token)).status, 200);
    for (const std::string& address : addresses)
        EXPECT_EQ(SendRaw(port, RawRequest("GET", "/api/status", address, token)).status, 200)
            << address;
    // A valid token does not make up for a foreign host name.
    EXPECT_EQ(SendRaw(port, RawRequest("GET", "/api/status", "evil.example", token)).status, 421);
}

TEST(ShowServerAccess, TheTokenIsAskedBeforeAnyEndpointIsLookedUp) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--token", "tk-1"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const test::Headers token = {{"Authorization", "Bearer tk-1"}};
    const test::Headers foreign = {{"Origin", "http://evil.example"}};
    // The token is right in these requests, so a 403 can only come from the foreign Origin.
    test::Headers foreign_with_token = foreign;
    foreign_with_token.push_back(token[0]);

    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // Most requests come twice, without and with the token. /api/rewind gives 401 and then 404,
    // and GET /api/open gives 401 and then 405, so a client without the token cannot tell which
    // endpoints exist. A foreign Origin is refused even with the token, but does not matter for
    // the page itself.
    const Case cases[] = {
        {"an unknown endpoint", RawRequest("GET", "/api/rewind", host), 401},
        {"an unknown endpoint, posted", RawRequest("POST", "/api/rewind", host, {}, "{}"), 401},
        {"a wrong method", RawRequest("GET", "/api/open", host), 401},
        {"the preview asked without upgrade", RawRequest("GET", "/api/preview", host), 401},
        {"the preview", RawUpgrade("/api/preview", host), 401},
        {"another socket", RawUpgrade("/api/elsewhere", host), 401},
        {"another site", RawRequest("GET", "/api/rewind", host, foreign_with_token), 403},
        {"another site's socket", RawUpgrade("/api/preview", host, foreign_with_token), 403},
        {"an unknown endpoint with the token", RawRequest("GET", "/api/rewind", host, token), 404},
        {"another socket with the token", RawUpgrade("/api/elsewhere", host, token), 404},
        {"a wrong method with the token", RawRequest("GET", "/api/open", host, token), 405},
        {"the preview with the token", RawUpgrade("/api/preview", host, token), 101},
        // The page is for anyone who reaches the server by its name.
        {"the page", RawRequest("GET", "/", host), 200},
        {"a page of another site's link", RawRequest("GET", "/", host, foreign), 200},
        {"no such page", RawRequest("GET", "/nothing.html", host), 404},
    };
    for (const Case& c : cases) {
        HttpReply reply = SendRaw(port, c.request);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        // A 401 has to name the scheme the client should use; the header is looked up by its
        // lower-case name.
        if (c.status == 401) EXPECT_EQ(reply.headers["www-authenticate"], "Bearer") << c.what;
    }
}

TEST(ShowServerAccess, NoReplyMayBeFramedByAnotherPage) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--token", "tk-2"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The list mixes served files, a missing page, a request without the token, a foreign host, an
    // accepted API call and a refused upgrade, because error replies may be built on other paths
    // than good ones and need the headers too.
    for (const std::string& request :
         {RawRequest("GET", "/", host), RawRequest("GET", "/index.html", host),
          RawRequest("GET", "/app.js", host), RawRequest("GET", "/nothing", host),
          RawRequest("GET", "/api/status", host), RawRequest("GET", "/api/status", "evil.example"),
          RawRequest("GET", "/api/status", host, {{"Authorization", "Bearer tk-2"}}),
          RawUpgrade("/api/preview", host)}) {
        HttpReply reply = SendRaw(port, request);
        // No HTTP reply has status 0, so the test stops here instead of reporting headers missing
        // from a reply that never came.
        ASSERT_NE(reply.status, 0) << request;
        // Both headers are wanted: browsers that do not know frame-ancestors still obey
        // X-Frame-Options.
        EXPECT_EQ(reply.headers["content-security-policy"], "frame-ancestors 'none'") << request;
        EXPECT_EQ(reply.headers["x-frame-options"], "DENY") << request;
    }
}

TEST(ShowServerAccess, TheTokenComesFromAFileOrTheEnvironment) {
    test::TempDir dir;
    const auto file = [&](const char* name, const std::string& text) {
        return dir.Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    // The line end, LF or CRLF, must not become part of the token; both files are expected to give
    // plain "file-T0ken".
    const std::string lf = file("lf", "file-T0ken\n");
    const std::string crlf = file("crlf", "file-T0ken\r\n");
    // Starts one server for each call and returns a word for the first step that failed, so a
    // failed comparison shows the reason. When the server does not come up, its own output is the
    // result.
    const auto served_with = [](const std::vector<std::string>& args,
                                const std::vector<std::string>& env, const std::string& token) {
        ShowServerProcess server(NEONPLAY_CLI_PATH, args, env);
        if (!server.up()) return server.Output();
        const std::uint16_t port = server.port();
        // Asked without a token first: a server that ignored its token source and ran open would
        // also answer 200 to the next request.
        if (test::Get(port, "/api/status").status != 401) return std::string("open without token");
        if (test::Get(port, "/api/status", {{"Authorization", "Bearer " + token}}).status != 200)
            return std::string("the token is refused");
        // Checked after the requests, so the output written while serving them is searched too.
        if (server.Output().find(token) != std::string::npos) return std::string("token echoed");
        return std::string("ok");
    };
    EXPECT_EQ(served_with({"--token-file", lf}, {}, "file-T0ken"), "ok");
    EXPECT_EQ(served_with({"--token-file", crlf}, {}, "file-T0ken"), "ok");
    EXPECT_EQ(served_with({}, {"NEONPLAY_TOKEN=env-T0ken"}, "env-T0ken"), "ok");
    // An option wins over the environment.
    EXPECT_EQ(served_with({"--token-file", lf}, {"NEONPLAY_TOKEN=env-T0ken"}, "file-T0ken"), "ok");
    // The two sources hold different tokens, so the answer shows which one was used.
    EXPECT_EQ(served_with({"--token", "cli-T0ken"}, {"NEONPLAY_TOKEN=env-T0ken"}, "cli-T0ken"),
              "ok");

    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The server
    // must turn it down without hanging.
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Refused {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* said;
    };
    // Each row fails for one reason. A file with just a line end is empty once that is taken off,
    // 5000 bytes exceed the limit of 1024, and "one two" has a space inside. A token file together
    // with --token is a usage error, while the environment beside an option was accepted above. An
    // allowed host takes no port, and "a,,b" has an empty name in the middle.
    const Refused refused[] = {
        {{"--token-file", (dir.path() / "missing").string()}, {}, "No such file"},
        {{"--token-file", dir.path().string()}, {}, "is a folder, not a token file"},
        {{"--token-file", fifo}, {}, "not a token file"},
        {{"--token-file", file("empty", "\n")}, {}, "is empty"},
        {{"--token-file", file("big", std::string(5000, 'a'))}, {}, "at most 1024"},
        {{"--token-file", file("two", "one two\n")}, {}, "must be printable"},
        {{"--token-file", lf, "--token", "x"}, {}, "Try 'neonplay-cli serve --help'."},
        {{}, {"NEONPLAY_TOKEN=has space"}, "NEONPLAY_TOKEN must be printable"},
        {{"--allow-host", "evil example"}, {}, "Try 'neonplay-cli serve --help'."},
        {{"--allow-host", "lamps.example:8080"}, {}, "Try 'neonplay-cli serve --help'."},
        {{"--allow-host", "a,,b"}, {}, "Try 'neonplay-cli serve --help'."},
    };
    for (const Refused& r : refused) {
        ShowServerProcess server(NEONPLAY_CLI_PATH, r.args, r.env);
        // Not coming up is not enough; the output must also give the expected reason, or a failure
        // of another kind would pass.
        EXPECT_FALSE(server.up()) << r.said;
        EXPECT_NE(server.Output().find(r.said), std::string::npos) << server.Output();
    }
}

}  // namespace
}  // namespace np
