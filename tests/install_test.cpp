// What `cmake --install` and `cpack -G DEB` make of the build: every file in its place, a desktop
// entry the desktop's own checker accepts, file types the desktop's MIME database finds by
// content, a thumbnailer that works from the installed tree, and a package that declares what
// it needs.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "core/file_io.h"
#include "output/outputs_config.h"
#include "support/show_fixtures.h"
#include "support/xvfb_session.h"

namespace np {
namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix = new fs::path(fs::path(test::TempPath("install")) / "usr");
        fs::remove_all(*prefix);
        log = test::Shell("cmake --install " + Q(NEONPLAY_BUILD_DIR) + " --prefix " +
                          Q(prefix->string()) + " 2>&1 && echo installed");
    }
    static void TearDownTestSuite() {
        fs::remove_all(prefix->parent_path());
        delete prefix;
    }
    void SetUp() override {
        ASSERT_TRUE(log && log->find("installed") != std::string::npos) << log.value_or("");
    }
    static fs::path* prefix;
    static std::optional<std::string> log;
};
fs::path* Installed::prefix = nullptr;
std::optional<std::string> Installed::log;

TEST_F(Installed, EveryFileIsInItsPlace) {
    const char* files[] = {
        "bin/neonplay",
        "bin/neonplay-cli",
        "bin/neonplay-thumbnailer",
        "share/applications/neonplay.desktop",
        "share/mime/packages/neonplay.xml",
        "share/thumbnailers/neonplay.thumbnailer",
        "share/man/man1/neonplay.1",
        "share/man/man1/neonplay-cli.1",
        "share/man/man1/neonplay-thumbnailer.1",
        "share/man/man5/neonplay-outputs.5",
        "share/doc/neonplay/README.md",
        "share/doc/neonplay/LICENSE",
        "share/doc/neonplay/copyright",
        "share/doc/neonplay/outputs-format.md",
        "share/bash-completion/completions/neonplay",
        "share/bash-completion/completions/neonplay-cli",
        "lib/systemd/system/neonplay.service",
        "lib/neonplay/libneonplay-media.so",
        "etc/neonplay/serve.json",
    };
    for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(*prefix / file)) << file;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const fs::path icon = *prefix / ("share/icons/hicolor/" + std::to_string(size) + "x" +
                                         std::to_string(size) + "/apps/neonplay.png");
        const QImage image(QString::fromStdString(icon.string()));
        EXPECT_EQ(image.size(), QSize(size, size)) << icon;
        EXPECT_TRUE(image.hasAlphaChannel()) << icon;
    }
    // The installed programs run: help on standard output, nothing else.
    for (const char* program : {"neonplay", "neonplay-cli", "neonplay-thumbnailer"}) {
        const std::optional<std::string> help = test::Shell(
            "env -u DISPLAY " + Q((*prefix / "bin" / program).string()) + " --help 2>&1");
        ASSERT_TRUE(help) << program;
        EXPECT_EQ(help->rfind("usage: ", 0), 0u) << *help;
    }
    // Every man page is well formed.
    if (test::OnPath("man"))
        for (const char* page : {"man1/neonplay.1", "man1/neonplay-cli.1",
                                 "man1/neonplay-thumbnailer.1", "man5/neonplay-outputs.5"}) {
            const std::optional<std::string> warnings =
                test::Shell("man --warnings -l " + Q((*prefix / "share/man" / page).string()) +
                            " 2>&1 >/dev/null");
            EXPECT_EQ(warnings, std::string()) << page;
        }
}

// FFmpeg and the sound server's library come in a module that only sound and video load: the
// installed programs start without them, an MP4 export loads it from the prefix, and without it
// that export fails with a sentence naming the module while the rest goes on working.
TEST_F(Installed, OnlySoundAndVideoLoadTheMediaModule) {
    const fs::path dir = prefix->parent_path();
    const std::string cli = Q((*prefix / "bin/neonplay-cli").string());
    for (const char* program : {"neonplay", "neonplay-cli", "neonplay-thumbnailer"}) {
        const std::optional<std::string> needed =
            test::Shell("readelf -d " + Q((*prefix / "bin" / program).string()));
        ASSERT_TRUE(needed) << program;
        for (const char* library : {"libavcodec", "libavformat", "libswscale", "libpulse"})
            EXPECT_EQ(needed->find(library), std::string::npos) << library << " in " << program;
    }
    // What the module takes from the program (ours: in namespace np), each program that loads
    // it lends; its static libraries keep only what it uses itself.
    const fs::path module = *prefix / "lib/neonplay/libneonplay-media.so";
    const auto symbols = [](const std::string& options, const fs::path& file) {
        const std::optional<std::string> listed =
            test::Shell("nm -D " + options + " " + Q(file.string()) + " | awk '{print $NF}'");
        std::set<std::string> named;
        std::istringstream lines(listed.value_or(""));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("_ZN2np") || line.starts_with("_ZNK2np")) named.insert(line);
        return named;
    };
    const std::set<std::string> taken = symbols("--undefined-only", module);
    EXPECT_FALSE(taken.empty());
    for (const char* program : {"neonplay", "neonplay-cli"}) {
        const std::set<std::string> lent = symbols("--defined-only", *prefix / "bin" / program);
        for (const std::string& symbol : taken) EXPECT_TRUE(lent.count(symbol)) << symbol;
    }

    const std::string show = (dir / "media.pxg").string();
    WriteWholeFile(show, WriteGridFile(test::NumberedGridShow(4, 4, 6, 4, 4)));
    const std::string video = (dir / "media.mp4").string();
    EXPECT_TRUE(test::Shell(cli + " export " + Q(show) + " --out " + Q(video) + " 2>&1"));
    EXPECT_GT(fs::file_size(video), 0u);

    const fs::path away = dir / "away.so";
    fs::rename(module, away);
    fs::remove(video);
    const std::optional<std::string> refused =
        test::Shell(cli + " export " + Q(show) + " --out " + Q(video) + " 2>&1; echo \"exit $?\"");
    const std::optional<std::string> avi = test::Shell(cli + " export " + Q(show) + " --out " +
                                                       Q((dir / "media.avi").string()) + " 2>&1");
    const std::optional<std::string> info = test::Shell(cli + " info " + Q(show));
    fs::rename(away, module);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("Cannot load the media module " + module.string() + ": "),
              std::string::npos)
        << *refused;
    EXPECT_TRUE(refused->ends_with("exit 1")) << *refused;
    EXPECT_FALSE(fs::exists(video));
    EXPECT_TRUE(avi) << "the AVI export needs no module";
    EXPECT_TRUE(info);
}

// The outputs file is described where a user looks: its man page and the installed docs, each
// naming every field the reader takes.
TEST_F(Installed, TheOutputsFileIsDocumentedFieldByField) {
    for (const char* doc : {"man/man5/neonplay-outputs.5", "doc/neonplay/outputs-format.md"}) {
        const std::vector<std::uint8_t> bytes = ReadWholeFile((*prefix / "share" / doc).string());
        const std::string text(bytes.begin(), bytes.end());
        for (const char* field : OutputsFileFields()) {
            const std::string named = std::string(doc).ends_with(".md")
                                          ? "| `" + std::string(field) + "` |"
                                          : ".B " + std::string(field) + "\n";
            EXPECT_NE(text.find(named), std::string::npos) << field << " in " << doc;
        }
    }
}

TEST_F(Installed, TheDesktopEntryPassesTheDesktopsChecker) {
    if (!test::OnPath("desktop-file-validate")) GTEST_SKIP() << "needs desktop-file-validate";
    const std::string entry = (*prefix / "share/applications/neonplay.desktop").string();
    EXPECT_EQ(test::Shell("desktop-file-validate " + Q(entry) + " 2>&1"), std::string());
    const std::string text = [&] {
        const auto bytes = ReadWholeFile(entry);
        return std::string(bytes.begin(), bytes.end());
    }();
    for (const char* line :
         {"Name=专用播放器\n", "Name[en]=", "Categories=AudioVideo;Player;\n", "Exec=neonplay %f\n",
          "Icon=neonplay\n", "application/x-neonplay-grid;application/x-neonplay-scene;"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// systemd accepts the unit as written (only the program's place is the installed one), and its
// hardening still lets the box reach the lamps on the network.
TEST_F(Installed, TheServiceUnitPassesSystemdsChecker) {
    if (!test::OnPath("systemd-analyze"))
        GTEST_SKIP() << "needs systemd-analyze (Debian package systemd)";
    const fs::path dir = prefix->parent_path();
    const fs::path unit = dir / "neonplay.service";
    const std::string cli = (*prefix / "bin/neonplay-cli").string();
    ASSERT_TRUE(test::Shell("sed 's#^ExecStart=/usr/bin/neonplay-cli #ExecStart=" + cli + " #' " +
                            Q((*prefix / "lib/systemd/system/neonplay.service").string()) + " > " +
                            Q(unit.string())));
    const std::optional<std::string> verify =
        test::Shell("systemd-analyze verify " + Q(unit.string()) + " 2>&1 && echo verified");
    ASSERT_TRUE(verify);
    EXPECT_EQ(*verify, "verified") << *verify;
    const std::optional<std::string> security =
        test::Shell("systemd-analyze security --offline=yes " + Q(unit.string()) + " 2>&1");
    ASSERT_TRUE(security);
    for (const char* open : {"✗ PrivateNetwork=", "✗ RestrictAddressFamilies=~AF_(INET|INET6)"})
        EXPECT_NE(security->find(open), std::string::npos) << open << " in\n" << *security;
    for (const char* closed : {"✓ NoNewPrivileges=", "✓ ProtectSystem="})
        EXPECT_NE(security->find(closed), std::string::npos) << closed << " in\n" << *security;
}

// A show renamed without its extension is still ours: the database matches its magic.
TEST_F(Installed, TheFileTypesAreFoundByContent) {
    for (const char* tool : {"update-mime-database", "xdg-mime", "gio"})
        if (!test::OnPath(tool)) GTEST_SKIP() << "needs " << tool;
    const fs::path share = *prefix / "share";
    ASSERT_TRUE(test::Shell("update-mime-database " + Q((share / "mime").string()) + " 2>&1"));
    const fs::path dir = prefix->parent_path();
    const std::string grid = (dir / "renamed-grid").string();
    WriteWholeFile(grid, WriteGridFile(test::NumberedGridShow(2, 1, 1, 1, 1)));
    const std::string scene = (dir / "renamed-scene").string();
    ASSERT_TRUE(test::Shell(Q(NEONPLAY_CLI_PATH) + " demo scene --out " + Q(scene)));
    const std::string env = "env XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME=" + Q(share.string()) +
                            " XDG_DATA_DIRS=" + Q(share.string() + ":/usr/share") + " ";
    EXPECT_EQ(test::Shell(env + "xdg-mime query filetype " + Q(grid)),
              std::string("application/x-neonplay-grid"));
    EXPECT_EQ(test::Shell(env + "xdg-mime query filetype " + Q(scene)),
              std::string("application/x-neonplay-scene"));
    for (const char* magic : {"PSEQ", "FSEQ"}) {
        const std::string sequence = (dir / (std::string("renamed-") + magic)).string();
        std::vector<std::uint8_t> head(magic, magic + 4);
        head.resize(32, 0);
        WriteWholeFile(sequence, head);
        EXPECT_EQ(test::Shell(env + "xdg-mime query filetype " + Q(sequence)),
                  std::string("application/x-fseq"))
            << magic;
    }
    // And by name, for a file whose start is not a show's.
    const std::string empty = (dir / "damaged.pxa").string();
    WriteWholeFile(empty, std::vector<std::uint8_t>{0x00, 0xFF, 0x13, 0x00, 0x9C, 0x00});
    EXPECT_EQ(test::Shell(env + "xdg-mime query filetype " + Q(empty)),
              std::string("application/x-neonplay-scene"));
}

// The frame a third of the way in, scaled to fit the size asked for.
TEST_F(Installed, TheThumbnailerDrawsTheBrightestSampledFrame) {
    const fs::path dir = prefix->parent_path();
    const std::string show = (dir / "thumb.pxg").string();
    // 9 frames of 4 x 6 cells of 10 x 10 pixels: 65 x 43. Each frame is bluer than the one
    // before, so the last frame sampled (8) is drawn.
    WriteWholeFile(show, WriteGridFile(test::NumberedGridShow(9, 4, 6, 10, 10)));
    const std::string out = (dir / "thumb.png").string();
    const std::string thumbnailer = Q((*prefix / "bin/neonplay-thumbnailer").string());
    ASSERT_TRUE(test::Shell(thumbnailer + " file://" + show + " " + Q(out) + " 65"));
    const QImage small(QString::fromStdString(out));
    ASSERT_EQ(small.size(), QSize(65, 43));
    EXPECT_EQ(small.pixel(5, 5) | 0xFF000000u, ToArgb(test::NumberedCell(8, 0, 0)));
    EXPECT_EQ(small.pixel(60, 40) | 0xFF000000u, ToArgb(test::NumberedCell(8, 3, 5)));
    // Shrunk to fit a small size, keeping its shape.
    ASSERT_TRUE(test::Shell(thumbnailer + " " + Q(show) + " " + Q(out) + " 32"));
    EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(32, 21));
    // Wrong usage and unreadable input have their own exit status; nothing is written.
    fs::remove(out);
    EXPECT_EQ(
        std::system((thumbnailer + " " + Q(show) + " " + Q(out) + " 0 2>/dev/null").c_str()) >> 8,
        2);
    EXPECT_EQ(
        std::system((thumbnailer + " /nonexistent.pxg " + Q(out) + " 64 2>/dev/null").c_str()) >> 8,
        1);
    EXPECT_FALSE(fs::exists(out));
    // An FSEQ sequence of the same cells is drawn as its near-square grid: 24 cells, 5 x 5 of
    // 8 x 8 pixels, 44 x 44.
    const std::string sequence = (dir / "thumb.fseq").string();
    ASSERT_TRUE(test::Shell(Q(NEONPLAY_CLI_PATH) + " export " + Q(show) + " --out " + Q(sequence) +
                            " >/dev/null"));
    ASSERT_TRUE(test::Shell(thumbnailer + " " + Q(sequence) + " " + Q(out) + " 88"));
    const QImage drawn(QString::fromStdString(out));
    ASSERT_EQ(drawn.size(), QSize(88, 88));
    EXPECT_EQ(drawn.pixel(4, 4) | 0xFF000000u, ToArgb(test::NumberedCell(8, 0, 0)));
    const std::optional<std::string> entry =
        test::Shell("grep -x 'Exec=neonplay-thumbnailer %i %o %s' " +
                    Q((*prefix / "share/thumbnailers/neonplay.thumbnailer").string()));
    EXPECT_TRUE(entry);
}

// The package: its control data declares the libraries dpkg-shlibdeps found and the plugins
// the programs load; its files unpack into /usr and the programs there run.
TEST(DebianPackage, DeclaresItsDependenciesAndItsProgramsRun) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        if (!test::OnPath(tool)) GTEST_SKIP() << "needs " << tool;
    const fs::path dir = test::TempPath("deb");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::optional<std::string> made =
        test::Shell("cd " + Q(NEONPLAY_BUILD_DIR) + " && cpack -G DEB -B " + Q(dir.string()) +
                    " 2>&1 && echo packed");
    ASSERT_TRUE(made && made->find("packed") != std::string::npos) << made.value_or("");
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(deb.filename().string().rfind("neonplay_", 0), 0u) << deb;

    const std::optional<std::string> depends =
        test::Shell("dpkg-deb -f " + Q(deb.string()) + " Depends");
    ASSERT_TRUE(depends);
    for (const char* package :
         {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6multimedia6", "zlib1g",
          "qt6-qpa-plugins", "libavcodec", "libpulse0"})
        EXPECT_NE(depends->find(package), std::string::npos) << package << " in " << *depends;

    const fs::path root = dir / "root";
    ASSERT_TRUE(test::Shell("dpkg-deb -x " + Q(deb.string()) + " " + Q(root.string())));
    for (const char* file :
         {"usr/bin/neonplay", "usr/bin/neonplay-cli", "usr/share/applications/neonplay.desktop",
          "usr/share/icons/hicolor/256x256/apps/neonplay.png", "usr/share/doc/neonplay/copyright",
          "usr/share/doc/neonplay/README.md", "usr/share/man/man5/neonplay-outputs.5",
          "usr/lib/systemd/system/neonplay.service", "etc/neonplay/serve.json",
          "usr/lib/neonplay/libneonplay-media.so"})
        EXPECT_TRUE(fs::exists(root / file)) << file;
    // The service's user and folders are made by the package scripts; the config is kept
    // across upgrades.
    const fs::path control = dir / "control";
    ASSERT_TRUE(test::Shell("dpkg-deb -e " + Q(deb.string()) + " " + Q(control.string())));
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        EXPECT_TRUE((fs::status(control / script).permissions() & fs::perms::owner_exec) !=
                    fs::perms::none)
            << script;
        EXPECT_TRUE(test::Shell("sh -n " + Q((control / script).string()) + " && echo ok"))
            << script;
    }
    const std::string postinst =
        test::Shell("cat " + Q((control / "postinst").string())).value_or("");
    for (const char* made : {"useradd --system", "/var/lib/neonplay/shows"})
        EXPECT_NE(postinst.find(made), std::string::npos) << made;
    EXPECT_EQ(test::Shell("cat " + Q((control / "conffiles").string())),
              std::string("/etc/neonplay/serve.json"));
    EXPECT_EQ(test::Shell(Q((root / "usr/bin/neonplay-cli").string()) + " --version"),
              std::string("neonplay-cli " NEONPLAY_VERSION));
    // The stripped programs still lend the media module what it takes from them.
    const std::string show = (dir / "media.pxg").string();
    WriteWholeFile(show, WriteGridFile(test::NumberedGridShow(2, 2, 2, 4, 4)));
    EXPECT_TRUE(test::Shell(Q((root / "usr/bin/neonplay-cli").string()) + " export " + Q(show) +
                            " --out " + Q((dir / "media.mp4").string()) + " 2>&1"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace np
