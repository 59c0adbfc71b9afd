// The show's music in the window: the menu items, which music goes with a show, the status
// panel, the remembered offset and music switch, and a show that plays on without sound.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/lamp_output_choice.h"
#include "app/main_window.h"
#include "app/music_room.h"
#include "app/player_memory.h"
#include "core/file_io.h"
#include "support/grid_fixture.h"
#include "support/window_probe.h"

namespace np {
namespace {

QStringList MenuTexts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// A sine tone made by the ffmpeg program.
void WriteTone(const std::filesystem::path& path, double seconds) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" +
                                std::to_string(seconds) + " '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class MusicWindow : public testing::Test {
  protected:
    void SetUp() override {
        PlayerSettings()->clear();
        w = std::make_unique<TMainFrm>();
        w->MessageHook = [this](const TMessage& m) { messages << m.text; };
    }
    std::string Show(const std::string& name, int frames = 50) {
        return dir.Write(name, test::FixtureGridFile(frames, 2, 3));
    }
    QString Status() const { return w->Music().StatusPanel->text(); }

    test::TempDir dir;
    std::unique_ptr<TMainFrm> w;
    QStringList messages;
};

TEST_F(MusicWindow, MenusOfferTheMusicAndItsOffset) {
    const QStringList file = MenuTexts(w->FileMenu);
    ASSERT_GE(file.size(), 2);
    EXPECT_EQ(file[0], w->CustomItemOpen->text());
    EXPECT_EQ(file[1], QStringLiteral("打开音乐…"));
    const QStringList control = MenuTexts(w->ControlMenu);
    EXPECT_TRUE(control.contains(QStringLiteral("音乐")));
    EXPECT_TRUE(control.contains(QStringLiteral("音乐偏移…")));
    EXPECT_TRUE(w->Music().MusicItem->isCheckable());
    EXPECT_TRUE(w->Music().MusicItem->isChecked());
    // Nothing open, nothing to name.
    EXPECT_TRUE(w->Music().StatusPanel->isHidden());
}

TEST_F(MusicWindow, TheMusicBesideTheShowIsFoundAndNamed) {
    const std::string show = Show("夜景.pxg");
    WriteTone(dir.path() / "夜景.flac", 1);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(show)));
    EXPECT_TRUE(w->Music().MusicFile().endsWith(QStringLiteral("夜景.flac")));
    EXPECT_FALSE(w->Music().StatusPanel->isHidden());
    EXPECT_TRUE(Status().contains(QStringLiteral("夜景.flac"))) << Status().toStdString();
    EXPECT_TRUE(messages.isEmpty());

    // A show without music of its own has none: the one before does not stay.
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("silent.pxg"))));
    EXPECT_TRUE(w->Music().MusicFile().isEmpty());
    EXPECT_TRUE(w->Music().StatusPanel->isHidden());
}

TEST_F(MusicWindow, ChosenMusicReplacesTheFoundOneAndBadMusicLeavesTheShowPlaying) {
    const std::string show = Show("a.pxg", 500);
    WriteTone(dir.path() / "a.wav", 1);
    WriteTone(dir.path() / "other.ogg", 1);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(show)));

    const QString other = QString::fromStdString((dir.path() / "other.ogg").string());
    w->Music().MusicDialogHook = [&] { return std::optional<QString>(other); };
    w->Music().OpenMusicItem->trigger();
    EXPECT_EQ(w->Music().MusicFile(), other);
    EXPECT_TRUE(Status().contains(QStringLiteral("other.ogg"))) << Status().toStdString();

    // Cancelling the dialog keeps the music.
    w->Music().MusicDialogHook = [] { return std::optional<QString>(); };
    w->Music().OpenMusicItem->trigger();
    EXPECT_EQ(w->Music().MusicFile(), other);

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"empty.mp3", {}},
        {"words.ogg", {'n', 'o', ' ', 's', 'o', 'u', 'n', 'd', '\n'}},
        {"missing.wav", {}},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        const std::filesystem::path path = dir.path() / b.name;
        if (std::string(b.name) != "missing.wav") dir.Write(b.name, b.bytes);
        w->Music().MusicDialogHook = [&] {
            return std::optional<QString>(QString::fromStdString(path.string()));
        };
        w->Music().OpenMusicItem->trigger();
        // One sentence in the status bar, no message box; the show goes on in silence.
        EXPECT_TRUE(Status().startsWith(QStringLiteral("音乐无法播放"))) << Status().toStdString();
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(test::IsPlaying(*w));
    }
}

TEST_F(MusicWindow, TheSwitchAndTheOffsetAreRemembered) {
    WriteTone(dir.path() / "song.mp3", 1);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("song.pxg"))));
    TMusicRoom& music = w->Music();

    int offered = -1;
    music.OffsetDialogHook = [&](int current) {
        offered = current;
        return std::optional<int>(300);
    };
    music.OffsetItem->trigger();
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(music.OffsetMs(), 300);
    // The offset is named beside the music unless there is something more pressing to say.
    if (Status().startsWith(QStringLiteral("音乐："))) {
        EXPECT_TRUE(Status().contains(QStringLiteral("300"))) << Status().toStdString();
    }

    music.MusicItem->trigger();
    EXPECT_FALSE(music.MusicOn());
    EXPECT_EQ(Status(), QStringLiteral("音乐：关"));

    const TPlayerMemory memory = w->Memory();
    EXPECT_FALSE(memory.music_on);
    EXPECT_EQ(memory.audio_offset_ms, 300);

    TMainFrm next;
    next.ApplyMemory(memory);
    EXPECT_EQ(next.Music().OffsetMs(), 300);
    EXPECT_FALSE(next.Music().MusicItem->isChecked());
    EXPECT_FALSE(next.Music().MusicOn());

    // Out of range is brought into it, as the dialog's bounds do.
    for (const auto& [asked, kept] : {std::pair{5000, 1000}, {-1001, -1000}, {-250, -250}}) {
        music.OffsetDialogHook = [asked = asked](int) { return std::optional<int>(asked); };
        music.OffsetItem->trigger();
        EXPECT_EQ(music.OffsetMs(), kept) << asked;
    }
}

TEST_F(MusicWindow, WithoutASoundServerTheShowPlaysOnItsTimer) {
    // A sound server that is not there.
    qputenv("PULSE_SERVER", QByteArray("unix:") +
                                QByteArray::fromStdString((dir.path() / "no-server").string()));
    w = std::make_unique<TMainFrm>();
    WriteTone(dir.path() / "short.wav", 1);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("short.pxg", 12))));
    EXPECT_TRUE(Status().startsWith(QStringLiteral("没有声音设备"))) << Status().toStdString();
    EXPECT_FALSE(w->Music().Sounding());
    EXPECT_EQ(w->Timer1->interval(), w->Controller().Timer1.Interval);
    EXPECT_TRUE(test::WaitUntil([&] { return !test::IsPlaying(*w); }));
    EXPECT_EQ(w->Controller().SeSkinTrackBar1.Position(), 12);
    qunsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace np

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char folder[] = "/tmp/neonplay-music-XXXXXX";
    if (::mkdtemp(folder)) ::setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return status;
}
