// The show server's page in a real browser: headless Chromium driven by the script in
// tests/web, against `neonplay-cli serve` with fixture shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/sound_server.h"

namespace np {
namespace {

// The path points into the source tree, because the script runs in place and needs the
// node_modules folder beside it.
const std::filesystem::path kWebTests = std::filesystem::path(NEONPLAY_SOURCE_DIR) / "tests/web";

TEST(ShowServerPage, RunsTheShowInChromium) {
    // Either one missing skips the test instead of failing it, so a machine without the browser
    // can still run the rest.
    if (!std::filesystem::exists("/usr/bin/chromium") ||
        !std::filesystem::exists(kWebTests / "node_modules/puppeteer-core"))
        GTEST_SKIP() << "chromium or puppeteer-core missing: run scripts/setup";
    test::TempDir shows;
    shows.Write("a.pxg", test::FixtureGridFile(40, 3, 4));
    shows.Write("b.pxg", test::FixtureGridFile(5, 2, 2));
    ASSERT_EQ(test::MakeClickMusic(shows.path() / "a.wav", 5, 1.0), "");
    // A scene, and the frame `render` draws of it for the page's preview to be held against.
    const std::string scene = (shows.path() / "neon.pxa").string();
    // The picture goes outside the shows folder, so the server never has it among its files.
    const std::string frame40 =
        (std::filesystem::temp_directory_path() / "page-neon-40.png").string();
    ASSERT_EQ(test::RunCli({"demo", "scene", "--out", scene}).status, 0);
    ASSERT_EQ(test::RunCli({"render", scene, "--frame", "40", "--out", frame40}).status, 0);
    // Declared before the show server and so destroyed after it, since locals go in reverse order.
    test::SoundServer sound;
    ASSERT_TRUE(sound.ok()) << sound.error();
    test::ShowServerProcess server(NEONPLAY_CLI_PATH,
                                   {"--shows", shows.path().string(), "--token", "page-T0ken"});
    ASSERT_TRUE(server.up()) << server.Output();

    const std::string shots = std::filesystem::temp_directory_path().string();
    // The assignments before `node` reach that process alone. The token must equal the one given
    // to the server above, and `2>&1` puts the script's errors into the captured text.
    const std::string command = "NEONPLAY_URL=http://127.0.0.1:" + std::to_string(server.port()) +
                                "/ NEONPLAY_TOKEN=page-T0ken NEONPLAY_SHOTS=" + shots +
                                " NEONPLAY_SCENE_FRAME=" + frame40 + " node " +
                                (kWebTests / "page_check.mjs").string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The pipe is read to its end first; closing it earlier could cut the script off in the middle
    // of its output.
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The closing phrase is wanted as well as status 0, so a script that ends early without an
    // error does not pass.
    EXPECT_NE(out.find("page check: all passed"), std::string::npos) << out;
}

}  // namespace
}  // namespace np
