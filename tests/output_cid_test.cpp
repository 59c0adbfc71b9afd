// The E1.31 CID file: only a small regular file is read; anything else gets a new CID.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "output/installation_cid.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKeptText = "5c1d0a2e-7f3b-4c8e-9a61-0b2d4e6f8a13";
// The bytes of kKeptText read in pairs of hex digits with the dashes skipped: "5c1d0a2e" starts
// the array as 0x5c, 0x1d, 0x0a, 0x2e. The two constants have to change together.
constexpr TCid kKept = {0x5c, 0x1d, 0x0a, 0x2e, 0x7f, 0x3b, 0x4c, 0x8e,
                        0x9a, 0x61, 0x0b, 0x2d, 0x4e, 0x6f, 0x8a, 0x13};

// Binary mode keeps the length exact, which the 64 and 65 byte cases depend on. The stream is a
// temporary, so it is flushed and closed before the function returns and the loader sees the whole
// text.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads on another thread so a reader that blocks fails the test instead of hanging it.
TCidLoad LoadWithin(const std::string& path) {
    // The path is captured by value, so the thread does not depend on the caller's string.
    auto load = std::async(std::launch::async, [path] { return LoadOrMakeCid(path); });
    if (load.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "reading " << path << " does not end";
        // Returning instead would hang as well: the destructor of a future from std::async waits
        // for its thread.
        std::abort();  // the thread cannot be taken back
    }
    return load.get();
}

TEST(InstallationCid, OnlyASmallRegularFileIsReadAnythingElseGetsANewCidAndSaysSo) {
    // The columns are separate outcomes. A missing file is rewritten without a note, since a first
    // run is nothing to report. A FIFO, a device or a folder is left as it is, and the new CID
    // lasts for the run. Sizes: the text has 36 characters, so 28 line ends make 64 bytes, still
    // accepted, and 29 make 65, one too many.
    const struct {
        const char* name;
        // Gets the path of the CID file and the temporary folder around it, in that order.
        std::function<void(const std::filesystem::path&, const std::filesystem::path&)> make;
        bool kept;
        std::string note;  // a part of it; empty: no note at all
        bool rewritten;    // the file holds the new CID afterwards
    } cases[] = {
        {"a good file", [](auto& p, auto&) { WriteText(p, std::string(kKeptText) + "\n"); }, true,
         "", false},
        {"a link to a good file",
         [](auto& p, auto& dir) {
             // The target lies outside the CID file's own folder: a link is judged by what it
             // leads to, so this one is read and the one to /dev/zero is not.
             WriteText(dir / "elsewhere", kKeptText);
             std::filesystem::create_symlink(dir / "elsewhere", p);
         },
         true, "", false},
        {"no file yet", [](auto&, auto&) {}, false, "", true},
        {"a FIFO", [](auto& p, auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
         "is not a regular file; a new CID serves this run", false},
        {"a link to /dev/zero",
         [](auto& p, auto&) { std::filesystem::create_symlink("/dev/zero", p); }, false,
         "is not a regular file; a new CID serves this run", false},
        {"a folder", [](auto& p, auto&) { std::filesystem::create_directory(p); }, false,
         "is not a regular file; a new CID serves this run", false},
        {"a huge file", [](auto& p, auto&) { WriteText(p, kKeptText + std::string(1 << 20, ' ')); },
         false, "is longer than 64 bytes; a new CID was made and kept there", true},
        {"65 bytes", [](auto& p, auto&) { WriteText(p, kKeptText + std::string(29, '\n')); }, false,
         "is longer than 64 bytes", true},
        {"64 bytes", [](auto& p, auto&) { WriteText(p, kKeptText + std::string(28, '\n')); }, true,
         "", false},
        {"no CID in it", [](auto& p, auto&) { WriteText(p, "lamps\n"); }, false,
         "holds no CID; a new CID was made and kept there", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a CID written by one cannot be read by the next.
        test::TempDir dir;
        const std::filesystem::path path = dir.path() / "neonplay" / "e131-cid";
        // The parent folder is made first, because the cases create their file, link or FIFO
        // directly at `path`.
        std::filesystem::create_directories(path.parent_path());
        c.make(path, dir.path());
        // Opening a FIFO that has no writer can block, and /dev/zero has no end; both are why the
        // load runs under a time limit.
        const TCidLoad load = LoadWithin(path.string());
        if (c.kept) {
            EXPECT_EQ(load.cid, kKept);
        } else {
            EXPECT_NE(load.cid, kKept);
            EXPECT_NE(load.cid, TCid{});
        }
        if (c.note.empty()) {
            EXPECT_EQ(load.note, "");
        } else {
            // The note must name the file, so that a user can find what was passed over.
            EXPECT_NE(load.note.find("the E1.31 CID file " + path.string() + " "),
                      std::string::npos)
                << load.note;
            EXPECT_NE(load.note.find(c.note), std::string::npos) << load.note;
        }
        if (c.rewritten) {
            // Kept: the next run reads the same CID back without a word.
            EXPECT_LE(ReadText(path).size(), 64u);
            // A second load is the real proof: it must find a file it accepts, hold the same CID
            // and have nothing to say.
            const TCidLoad again = LoadWithin(path.string());
            EXPECT_EQ(again.cid, load.cid);
            EXPECT_EQ(again.note, "");
        } else if (!c.kept) {
            // With nothing stored, the next load has to make another CID. Equal values would mean
            // that the first one had been kept somewhere after all.
            EXPECT_NE(LoadWithin(path.string()).cid, load.cid) << "nothing was written there";
        }
    }
}

TEST(InstallationCid, OutputsWithoutE131NeedNoCid) {
    // Neither DDP nor Art-Net packets carry a CID, so a list of just these two gets the empty
    // default.
    TOutputSettings ddp;
    ddp.protocol = TLampProtocol::Ddp;
    TOutputSettings artnet;
    artnet.protocol = TLampProtocol::ArtNet;
    EXPECT_EQ(InstallationCidFor({ddp, artnet}), TCid{});
}

}  // namespace
}  // namespace np
