// Two show servers on loopback in step: `serve --sync master` sends to `serve --sync remote`,
// which opens the same show of its own folder and keeps to the master's frame.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/player_thread.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/udp_receiver.h"
#include "sync/sync_clock.h"

namespace np {
namespace {

using test::JsonField;
using test::Post;
using test::ShowServerProcess;
using test::StatusBecomes;
using test::StatusBody;

int FrameOf(const std::string& status) {
    const std::string field = JsonField(status, "frame");
    return field.empty() ? -1 : std::stoi(field);
}

// A field of the status's `sync` object.
std::string SyncField(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\"sync\":");
    return at == std::string::npos ? "" : JsonField(status.substr(at + 7), name);
}

TEST(ServerSync, ARemoteKeepsToItsMastersFrameAndStopsWithIt) {
    test::TempDir master_shows, remote_shows;
    for (const test::TempDir* dir : {&master_shows, &remote_shows})
        dir->Write("street.pxg", test::FixtureGridFile(6000, 2, 2));
    remote_shows.Write("other.pxg", test::FixtureGridFile(10, 1, 1));
    const std::string sync_port = std::to_string(test::UnusedUdpPort());
    ShowServerProcess remote(NEONPLAY_CLI_PATH, {"--shows", remote_shows.path().string(), "--sync",
                                                 "remote", "--sync-port", sync_port});
    ASSERT_TRUE(remote.up()) << remote.Output();
    ShowServerProcess master(NEONPLAY_CLI_PATH, {"--shows", master_shows.path().string(), "--sync",
                                                 "master", "--sync-to", "127.0.0.1:" + sync_port});
    ASSERT_TRUE(master.up()) << master.Output();
    EXPECT_EQ(SyncField(StatusBody(remote.port()), "role"), "\"remote\"");

    // The remote opens other.pxg of its own; the master's show replaces it.
    ASSERT_EQ(Post(remote.port(), "/api/open", R"({"name": "other.pxg"})").status, 200);
    ASSERT_EQ(Post(master.port(), "/api/open", R"({"name": "street.pxg"})").status, 200);
    ASSERT_TRUE(StatusBecomes(remote.port(),
                              [](const std::string& s) {
                                  return JsonField(s, "show") == "\"street.pxg\"" &&
                                         JsonField(s, "playing") == "true" && FrameOf(s) > 40;
                              }))
        << StatusBody(remote.port()) << remote.Output();

    // The remote's frame between the master's before and after it, a frame or two either way.
    int within = 0;
    for (int i = 0; i < 20; ++i) {
        const int before = FrameOf(StatusBody(master.port()));
        const int frame = FrameOf(StatusBody(remote.port()));
        const int after = FrameOf(StatusBody(master.port()));
        if (frame >= before - 2 && frame <= after + 2) ++within;
    }
    EXPECT_GE(within, 18);

    const std::string status = StatusBody(remote.port());
    EXPECT_EQ(SyncField(status, "master"), "\"127.0.0.1\"");
    EXPECT_EQ(SyncField(status, "badPackets"), "0");
    EXPECT_GT(std::stoi(SyncField(status, "packets")), 3);
    const std::string master_status = StatusBody(master.port());
    EXPECT_EQ(SyncField(master_status, "role"), "\"master\"");
    EXPECT_EQ(SyncField(master_status, "master"), "\"127.0.0.1:" + sync_port + "\"");

    ASSERT_EQ(Post(master.port(), "/api/stop", "").status, 200);
    EXPECT_TRUE(StatusBecomes(
        remote.port(), [](const std::string& s) { return JsonField(s, "playing") == "false"; }));
}

// The player's side of a remote: the frame its clock gives, the last one held past the end
// (the master says when its show ends or starts again), a jump back followed.
TEST(ServerSync, ThePlayerFollowsItsClockAndHoldsTheLastFrameForTheMaster) {
    test::TempDir dir;
    const std::string path = dir.Write("a.pxg", test::FixtureGridFile(20, 1, 1));
    TPlayerThread player({}, [](TShowDocument& doc, const std::string& p) { doc.ReadGridFile(p); });
    player.Open(path, "a.pxg");
    player.Stop();
    const auto clock = std::make_shared<TSyncClock>();
    const int interval = player.State().interval_ms;
    const auto at_frame = [&](int frame) { return (frame - 1) * interval / 1000.0; };
    const auto frame_becomes = [&](auto done) {
        for (int i = 0; i < 1000; ++i) {
            if (done(player.State())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    clock->Start(at_frame(12), TSyncClock::Clock::now());
    player.Follow(clock);
    EXPECT_TRUE(frame_becomes([](const TPlaybackState& s) { return s.playing && s.frame >= 12; }));
    // Past the end: the last frame, still playing.
    clock->Start(at_frame(25), TSyncClock::Clock::now());
    ASSERT_TRUE(frame_becomes([](const TPlaybackState& s) { return s.frame == 20; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * interval));
    EXPECT_TRUE(player.State().playing);
    EXPECT_EQ(player.State().frame, 20);
    // The master starts again at its first frame.
    clock->Steer(0, TSyncClock::Clock::now());
    EXPECT_TRUE(frame_becomes([](const TPlaybackState& s) { return s.playing && s.frame < 5; }));
    player.Follow(nullptr);
}

TEST(ServerSync, RefusesOptionsThatDoNotGoTogether) {
    test::TempDir shows;
    const std::string dir = shows.path().string();
    const std::vector<std::vector<std::string>> wrong = {
        {"serve", "--shows", dir, "--sync", "leader"},
        {"serve", "--shows", dir, "--sync-to", "127.0.0.1"},
        {"serve", "--shows", dir, "--sync", "remote", "--sync-to", "127.0.0.1"},
        {"serve", "--shows", dir, "--sync", "master", "--sync-lost", "black"},
        {"serve", "--shows", dir, "--sync", "master", "--sync-to", "box.local"},
        {"serve", "--shows", dir, "--sync", "remote", "--sync-lost", "dim"},
        {"serve", "--shows", dir, "--sync", "remote", "--sync-port", "0"},
        {"serve", "--shows", dir, "--sync", "remote", "--sync-from", "any"},
        {"serve", "--sync", "remote"},
    };
    for (const auto& args : wrong) {
        const test::CliRun run = test::RunCli(args);
        EXPECT_EQ(run.status, 2) << args[args.size() - 1] << run.out;
    }
}

}  // namespace
}  // namespace np
