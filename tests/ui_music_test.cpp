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
#include "audio/audio_player.h"
#include "core/ui_text.h"
#include "support/grid_fixture.h"
#include "support/sound_server.h"
#include "support/widget_tests_main.h"
#include "support/window_probe.h"

namespace np {
namespace {

QStringList MenuTexts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Music made by the ffmpeg program: a tone with a click every second.
void WriteTone(const std::filesystem::path& path, double seconds) {
    ASSERT_EQ(test::MakeClickMusic(path, seconds, 1.0), "");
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
    // The whole text; the panel may shorten it.
    QString Status() const { return w->Music().StatusText(); }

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
        EXPECT_TRUE(Status().endsWith(UiText(Msg::MusicPlaysInSilence).arg(QString())))
            << Status().toStdString();
        EXPECT_TRUE(Status().contains(QString::fromUtf8(b.name))) << Status().toStdString();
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
    qputenv("PULSE_SERVER",
            QByteArray("unix:") + QByteArray::fromStdString((dir.path() / "no-server").string()));
    w = std::make_unique<TMainFrm>();
    WriteTone(dir.path() / "short.wav", 1);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("short.pxg", 12))));
    EXPECT_TRUE(Status().startsWith(QStringLiteral("音乐：short.wav"))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("没有声音设备"))) << Status().toStdString();
    EXPECT_FALSE(w->Music().Sounding());
    EXPECT_EQ(w->Timer1->interval(), w->Controller().Timer1.Interval);
    EXPECT_TRUE(test::WaitUntil([&] { return !test::IsPlaying(*w); }));
    EXPECT_EQ(w->Controller().SeSkinTrackBar1.Position(), 12);
    qunsetenv("PULSE_SERVER");
}

// With a sound server of the test's own: the sound starts with Play, the shown frame is the one
// due at the point heard, a move of the position moves the music, and another speed mutes it.
class MusicWindowWithSound : public MusicWindow {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        MusicWindow::SetUp();
    }
    // The heard point as a 1-based position at the window's interval.
    int HeardPosition() const {
        const std::optional<double> heard = w->Music().Player()->HeardSeconds();
        return heard ? int(*heard * 1000 / w->Controller().Timer1.Interval) + 1 : 0;
    }
    bool Hearing() const { return w->Music().Player() && w->Music().Player()->HeardSeconds(); }

    test::SoundServer server;
};

TEST_F(MusicWindowWithSound, PlayStartsTheSoundAndTheShowFollowsTheHeardPoint) {
    WriteTone(dir.path() / "song.wav", 20);
    test::MonitorRecording monitor;
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("song.pxg", 500))));  // 20 s at 40 ms
    ASSERT_TRUE(w->Music().Sounding());
    EXPECT_EQ(Status(), QStringLiteral("音乐：song.wav"));
    // The timer looks at the music more often than frames change.
    EXPECT_LT(w->Timer1->interval(), w->Controller().Timer1.Interval);
    ASSERT_TRUE(test::WaitUntil([&] { return HeardPosition() > 25; }));
    EXPECT_GT(monitor.Peak(), 0.5f);  // the clicks reached the sink
    // The position shown is the heard one (a tick or two behind at most).
    EXPECT_NEAR(w->Controller().SeSkinTrackBar1.Position(), HeardPosition(), 3);
    EXPECT_NEAR(test::ShownFrameOf(*w) + 1, HeardPosition(), 3);

    // Moving the bar moves the music.
    w->SeSkinTrackBar1->setValue(400);
    ASSERT_TRUE(test::WaitUntil([&] { return HeardPosition() >= 400; }));
    EXPECT_LT(HeardPosition(), 420);
    w->Frist->click();
    ASSERT_TRUE(test::WaitUntil([&] { return Hearing() && HeardPosition() < 20; }));
    EXPECT_NEAR(w->Controller().SeSkinTrackBar1.Position(), HeardPosition(), 3);

    w->Stop->click();
    EXPECT_FALSE(w->Music().Sounding());
    EXPECT_FALSE(Hearing());
}

TEST_F(MusicWindowWithSound, AnotherSpeedMutesTheMusicAndTheStatusSaysSo) {
    WriteTone(dir.path() / "song.ogg", 20);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("song.pxg", 500))));
    ASSERT_TRUE(w->Music().Sounding());

    w->Controller().CustomItem18Click(2);
    EXPECT_FALSE(w->Music().Sounding());
    EXPECT_EQ(w->Music().Mute(), TMusicMute::Multiplier);
    EXPECT_TRUE(Status().startsWith(QStringLiteral("音乐静音（倍速不是1X）")))
        << Status().toStdString();
    EXPECT_EQ(w->Timer1->interval(), w->Controller().Timer1.Interval);
    EXPECT_TRUE(test::IsPlaying(*w));  // the show goes on on its timer

    // Back at 1X the music comes in again where the show is.
    w->Controller().CustomItem18Click(1);
    ASSERT_TRUE(w->Music().Sounding());
    EXPECT_EQ(Status(), QStringLiteral("音乐：song.ogg"));
    ASSERT_TRUE(test::WaitUntil([&] { return Hearing(); }));
    EXPECT_NEAR(HeardPosition(), w->Controller().SeSkinTrackBar1.Position(), 3);

    w->SeSkinTrackBar2->setValue(w->SeSkinTrackBar2->value() + 1);  // 10 ms slower
    EXPECT_FALSE(w->Music().Sounding());
    EXPECT_EQ(w->Music().Mute(), TMusicMute::Interval);
    EXPECT_TRUE(Status().contains(QStringLiteral("间隔不是动画的 40ms"))) << Status().toStdString();

    // The next Play is in step at the interval it starts with.
    w->Stop->click();
    w->Play->click();
    EXPECT_TRUE(w->Music().Sounding());
    EXPECT_EQ(w->Music().Mute(), TMusicMute::None);

    // Music off is silence at any speed.
    w->Music().MusicItem->trigger();
    EXPECT_FALSE(w->Music().Sounding());
    EXPECT_EQ(Status(), QStringLiteral("音乐：关"));
}

TEST_F(MusicWindowWithSound, AShowLongerThanItsMusicGoesOnAndTheOffsetIsNamed) {
    WriteTone(dir.path() / "short.wav", 0.5);
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(Show("short.pxg", 40))));  // 1.6 s
    w->Music().SetOffsetMs(-200);
    EXPECT_EQ(Status(), QStringLiteral("音乐：short.wav（偏移 -200 毫秒）"));
    // Past the music's end the show plays on to its last frame.
    ASSERT_TRUE(test::WaitUntil([&] { return !test::IsPlaying(*w); }));
    EXPECT_EQ(w->Controller().SeSkinTrackBar1.Position(), 40);
    EXPECT_FALSE(w->Music().Sounding());
}

}  // namespace
}  // namespace np

int main(int argc, char** argv) {
    return np::test::RunWidgetTestsWithOwnSettings(argc, argv, "music");
}
