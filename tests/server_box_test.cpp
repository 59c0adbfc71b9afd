// The show box as it runs unattended: `neonplay-cli serve` started from its config file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"

namespace np {
namespace {

using test::Get;
using test::ShowServerProcess;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Every option from the file, the command line's beside it winning, lists for the repeatable
// ones.
TEST(ServeConfig, TakesEveryOptionFromTheFileAndTheCommandLineWins) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "shows");
    dir.Write("shows/a.pxg", test::FixtureGridFile(4, 2, 2));
    const std::string config =
        dir.Write("serve.json",
                  Bytes("{\n  \"shows\": \"" + (dir.path() / "shows").string() +
                        "\",\n  \"port\": 1,\n  \"allow-host\": [\"box.example\", "
                        "\"10.0.0.9\"],\n  \"listen\": false,\n  \"audio-device\": \"none\"\n}\n"));
    // The harness gives --port 0: a port of the file's own (1) could not be had.
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--config", config});
    ASSERT_TRUE(server.up()) << server.Output();
    EXPECT_NE(Get(server.port(), "/api/shows").body.find("\"a.pxg\""), std::string::npos);
    for (const char* host : {"box.example", "10.0.0.9"}) {
        const test::HttpReply named = test::SendRaw(
            server.port(), test::RawRequest("GET", "/api/status", std::string(host) + ":80"));
        EXPECT_EQ(named.status, 200) << host << ": " << named.body;
    }
}

TEST(ServeConfig, RefusesAFileItCannotUseSayingWhere) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"{\n  \"port\": 80,\n  \"shows\" \"x\"\n}", "line 3, column 11"},
        {"{\n  \"port\": 80,\n    \"volume\": 3\n}",
         "line 3, column 5: there is no option \"volume\""},
        {"{\"listen\": \"yes\"}",
         "line 1, column 2: \"listen\" is a switch: true or false, not \"yes\""},
        {"{\"port\": [1, 2]}", "\"port\" takes a text or a number, not a list"},
        {"{\"allow-host\": [true]}", "\"allow-host\" takes a text or a number, or a list"},
        {"{\"config\": \"other.json\"}", "a config cannot name another \"config\""},
        {"[\"--port\", \"80\"]", "the config must be one object"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string config = dir.Write("serve.json", Bytes(c.text));
        const test::CliRun run = test::RunCli({"serve", "--config", config});
        EXPECT_EQ(run.status, 2) << c.text << "\n" << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.text << "\n" << run.out;
    }
    const test::CliRun missing =
        test::RunCli({"serve", "--config", (dir.path() / "none.json").string()});
    EXPECT_EQ(missing.status, 2) << missing.out;
    EXPECT_NE(missing.out.find("none.json"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace np
