// The window's lamp output: the dialog, the remembered choice, the status panel, and the frames
// the window shows arriving at a receiver on a loopback port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "app/hold_button.h"
#include "app/lamp_output_controls.h"
#include "app/lamp_output_dialog.h"
#include "app/lamp_test_dialog.h"
#include "app/main_window.h"
#include "app/outputs_editor.h"
#include "app/outputs_table_model.h"
#include "core/file_io.h"
#include "output/outputs_config_writer.h"
#include "show/show_document.h"
#include "support/fseq_fixture.h"
#include "support/grid_fixture.h"
#include "support/test_dns.h"
#include "support/udp_receiver.h"
#include "support/widget_tests_main.h"
#include "support/window_probe.h"

namespace np {
namespace {

using namespace std::chrono_literals;
using Packet = std::vector<std::uint8_t>;

// Fills the dialog with one E1.31 output to 127.0.0.1:port.
void FillSingle(TLampOutputDialog& d, std::uint16_t port, const QString& host = "127.0.0.1") {
    d.EnableBox->setChecked(true);
    d.SingleButton->setChecked(true);
    d.ProtocolBox->setCurrentIndex(0);  // E1.31
    d.HostEdit->setText(host);
    d.PortBox->setValue(port);
    d.UniverseBox->setValue(1);
    // FirstLamp undoes exactly this order, and the test of the kept choice looks for it in the
    // settings.
    d.OrderBox->setCurrentText("GRB");
    // Full brightness lets the tests compare the bytes received with the fixture's cell colours
    // one to one.
    d.BrightnessBox->setValue(100);
}

// Red, green and blue of the first lamp of an E1.31 packet, in GRB order on the wire.
TColor FirstLamp(const Packet& p) {
    // Channel data starts at byte 126, after the start code, so in GRB order green is at 126, red
    // at 127 and blue at 128.
    return MakeColor(p.at(127), p.at(126), p.at(128));
}

// An E1.31 data packet whose every channel is off.
bool IsBlack(const Packet& p) {
    // Byte 112 holds the E1.31 options: requiring 0 there leaves out the stream-terminated
    // packets, which may be all zero as well. The size check comes first so that p[112] exists and
    // at least one channel follows; all_of over an empty range would be true.
    return p.size() > 126 && p[112] == 0 &&
           std::all_of(p.begin() + 126, p.end(), [](auto v) { return v == 0; });
}

// Gives each test a new window that starts from empty settings, with the dialog answered by a hook
// instead of a user.
class LampOutputWindow : public testing::Test {
  protected:
    void SetUp() override {
        test::StayOnOneCpu();
        // Must come before the window is made: a new window takes up the stored lamp choice, so
        // one left by an earlier test would start with the output on.
        PlayerSettings()->clear();
        w = std::make_unique<TMainFrm>();
        w->MessageHook = [](const TMessage&) {};
        w->LampOutput().Link.SetRefreshInterval(50);
    }
    void TearDown() override { w.reset(); }

    // Takes the way a user takes, through the menu item. The hook reports success only if accept()
    // let the choice through, since a refused one leaves the result at something other than
    // Accepted. It captures port and host by reference, which holds because trigger() runs the
    // action before this method returns.
    void Choose(std::uint16_t port, const QString& host = "127.0.0.1") {
        w->LampOutput().DialogHook = [&](TLampOutputDialog& d) {
            FillSingle(d, port, host);
            d.accept();
            return d.result() == QDialog::Accepted;
        };
        w->LampOutput().MenuItem->trigger();
    }
    template <class Pred>
    bool WaitFor(Pred done) {
        return test::WaitUntil(done, 10);
    }
    QString Panel() const { return w->LampOutput().StatusPanel->toolTip(); }

    test::TempDir dir;
    std::unique_ptr<TMainFrm> w;
};

TEST_F(LampOutputWindow, TheMenuItemAndTheDialogTexts) {
    QStringList items;
    for (const QAction* a : w->ToolsMenu->actions()) items << a->text();
    EXPECT_TRUE(items.contains(QStringLiteral("灯光输出…"))) << items.join(",").toStdString();
    // The switch gates all the fields, then the two radio buttons decide which of host and file
    // can be edited. A default choice starts on the single output, so the file field stays
    // disabled until its button is checked.
    TLampOutputDialog d(TLampOutputChoice{});
    EXPECT_EQ(d.windowTitle(), QStringLiteral("灯光输出"));
    EXPECT_FALSE(d.EnableBox->isChecked());
    EXPECT_FALSE(d.HostEdit->isEnabled()) << "everything waits for the switch";
    d.EnableBox->setChecked(true);
    EXPECT_TRUE(d.HostEdit->isEnabled());
    EXPECT_FALSE(d.FileEdit->isEnabled());
    d.FileButton->setChecked(true);
    EXPECT_TRUE(d.FileEdit->isEnabled());
    EXPECT_FALSE(d.HostEdit->isEnabled());
    EXPECT_TRUE(w->LampOutput().StatusPanel->isHidden()) << "no panel while off";
}

TEST_F(LampOutputWindow, BadChoicesStayInTheDialogWithTheReason) {
    const std::string zero = dir.Write("zero.json", [] {
        const std::string t =
            R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", "universe": 0}]})";
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }());
    const struct {
        std::function<void(TLampOutputDialog&)> fill;
        QString warning;
    } cases[] = {
        {[](TLampOutputDialog& d) { FillSingle(d, 0, ""); },
         QStringLiteral("灯光输出设置有误：\ne131输出：缺少“host”")},
        {[](TLampOutputDialog& d) {
             FillSingle(d, 0);
             d.UniverseBox->setValue(0);
         },
         QStringLiteral("灯光输出设置有误：\ne131输出：“universe”的0不是E1.31宇宙（1到63999）")},
        {[&](TLampOutputDialog& d) {
             d.EnableBox->setChecked(true);
             d.FileButton->setChecked(true);
             d.FileEdit->setText(QString::fromStdString(zero));
         },
         QStringLiteral("灯光输出设置有误：\n") + QString::fromStdString(zero) +
             "：第1个输出：“universe”的0不是E1.31宇宙（1到63999）"},
    };
    for (const auto& c : cases) {
        TLampOutputDialog d(TLampOutputChoice{});
        QString warned;
        d.WarningHook = [&](const QString& text) { warned = text; };
        c.fill(d);
        d.accept();
        EXPECT_EQ(warned, c.warning);
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
}

TEST_F(LampOutputWindow, ShownFramesGoOutStopSendsBlackAndTheChoiceIsKept) {
    test::UdpReceiver receiver;
    Choose(receiver.port());
    EXPECT_FALSE(w->LampOutput().StatusPanel->isHidden());
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(40, 3, 4)))));
    // The first tick shows frame 1 (0-based), the next frame 2: each on the lamps as well (the
    // flush keeps the mailbox from replacing the first by the second).
    TLampSender& sender = w->LampOutput().Link.Sender();
    w->Controller().Timer1Timer();
    sender.Flush();
    w->Controller().Timer1Timer();
    auto packets = receiver.Receive(2, 1s);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(FirstLamp(packets[0]), test::FixtureCellColor(1, 0, 0));
    EXPECT_EQ(FirstLamp(packets[1]), test::FixtureCellColor(2, 0, 0));
    // A drag and a step are sent too.
    w->SeSkinTrackBar1->setValue(30);
    sender.Flush();
    w->Controller().NextClick();
    packets = receiver.Receive(2, 1s);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(FirstLamp(packets[0]), test::FixtureCellColor(29, 0, 0));
    EXPECT_EQ(FirstLamp(packets[1]), test::FixtureCellColor(39, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return Panel().contains(QStringLiteral("帧/秒")); }));
    EXPECT_TRUE(Panel().endsWith(QStringLiteral("帧/秒：E1.31 127.0.0.1:") +
                                 QString::number(receiver.port()) + QStringLiteral(" 域1")))
        << Panel().toStdString();

    // Stop: the lamps go black (after the frames the timer showed meanwhile).
    w->Stop->click();
    packets = receiver.ReceiveThrough(IsBlack, 20s);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(std::count(packets.back().begin() + 126, packets.back().end(), 0), 36);
    EXPECT_TRUE(receiver.Receive(1, 200ms).empty()) << "nothing after the black frame";

    // The real timer plays on the lamps while the window plays. Every frame the sender says it
    // sent arrives; one the mailbox replaced on a busy machine counts as skipped instead.
    const TOutputCounters before = sender.Status().at(0).counters;
    w->Play->click();
    ASSERT_TRUE(WaitFor([&] { return w->SeSkinTrackBar1->value() >= 6; }));
    w->Stop->click();
    packets = receiver.ReceiveThrough(IsBlack, 20s);
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(IsBlack(packets.back()));
    sender.Flush();
    const TOutputCounters after = sender.Status().at(0).counters;
    EXPECT_EQ(packets.size(), after.frames - before.frames);
    EXPECT_GE(packets.size() + (after.skipped_frames - before.skipped_frames), 5u + 1u)
        << "five ticks at least, then black";

    // Remembered: the next window starts with the same choice.
    w.reset();
    const TLampOutputChoice kept = TLampOutputChoice::Load(*PlayerSettings());
    EXPECT_TRUE(kept.enabled);
    EXPECT_FALSE(kept.use_file);
    EXPECT_EQ(kept.single.host, "127.0.0.1");
    EXPECT_EQ(kept.single.port, receiver.port());
    EXPECT_EQ(kept.single.map.order, TColorOrder::GRB);
    w = std::make_unique<TMainFrm>();
    EXPECT_TRUE(w->LampOutput().Link.Choice().enabled);
    EXPECT_FALSE(w->LampOutput().StatusPanel->isHidden());
}

// A sequence's channels go out as the file places them in the channel space, not the cells its
// layout draws of them (here five cells of all fifteen stored channels).
TEST_F(LampOutputWindow, AnOpenSequenceSendsItsStoredChannels) {
    test::UdpReceiver receiver;
    w->LampOutput().DialogHook = [&](TLampOutputDialog& d) {
        FillSingle(d, receiver.port());
        d.OrderBox->setCurrentText("RGB");
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    w->LampOutput().MenuItem->trigger();
    test::RawFseq raw;
    raw.channels = 15;
    raw.frames = 6;
    raw.ranges = {{0, 6}, {30, 9}};
    ASSERT_TRUE(
        w->OpenFile(QString::fromStdString(dir.Write("lights.fseq", test::WriteRawFseq(raw)))));
    ASSERT_NE(w->Document().ChannelShow(), nullptr);
    TLampSender& sender = w->LampOutput().Link.Sender();
    w->Controller().Timer1Timer();
    sender.Flush();
    w->SeSkinTrackBar1->setValue(5);
    const auto packets = receiver.Receive(2, 1s);
    ASSERT_EQ(packets.size(), 2u);
    // Universe 1 starts at channel 0: the output takes the range holding it, as stored.
    for (const auto& [packet, frame] : {std::pair{packets[0], 1u}, std::pair{packets[1], 4u}}) {
        const std::vector<std::uint8_t> spread = test::RawFseqSpreadFrame(raw, frame);
        EXPECT_EQ(Packet(packet.begin() + 126, packet.end()),
                  Packet(spread.begin(), spread.begin() + 6))
            << "frame " << frame;
    }

    // A grid show after it is sent as cells again.
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(40, 3, 4)))));
    sender.Flush();
    w->Controller().Timer1Timer();
    const auto cells =
        receiver.ReceiveThrough([](const Packet& p) { return p.size() == 126u + 36u; }, 2s);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.back().size(), 126u + 36u);
}

TEST_F(LampOutputWindow, AReceiverThatIsNotThereShowsInThePanelAndThePlayerPlaysOn) {
    const std::uint16_t port = test::UnusedUdpPort();
    Choose(port);
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(500, 2, 2)))));
    ASSERT_TRUE(WaitFor([&] { return Panel().startsWith(QStringLiteral("灯光发送错误：")); }))
        << Panel().toStdString();
    EXPECT_EQ(Panel(), QStringLiteral("灯光发送错误：连接被拒绝（没有程序在该端口接收）"
                                      "（E1.31 127.0.0.1:%1 域1）")
                           .arg(port))
        << Panel().toStdString();
    const int before = w->SeSkinTrackBar1->value();
    ASSERT_TRUE(WaitFor([&] { return w->SeSkinTrackBar1->value() > before + 3; }))
        << "the window keeps playing";
}

// A lamp host by name under a name server that answers nothing: choosing it and playing never
// wait for the lookup on the window's thread, and the panel says why the lamp stays dark.
TEST_F(LampOutputWindow, ANameServerThatDoesNotAnswerHoldsUpNeitherTheWindowNorItsPlay) {
    if (!test::InDnsNamespace()) return;
    test::TestDnsServer dns(std::map<std::string, std::string>{});
    QElapsedTimer clock;
    clock.start();
    Choose(4048, "dark.test");
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(2000, 2, 2)))));
    EXPECT_LT(clock.elapsed(), 1000) << "choosing and opening look nothing up";
    const int before = w->SeSkinTrackBar1->value();
    ASSERT_TRUE(WaitFor([&] {
        return Panel() ==
               QStringLiteral("灯光主机 dark.test 的名称查询 3 秒内无应答，暂不发送到它");
    })) << Panel().toStdString();
    EXPECT_GT(w->SeSkinTrackBar1->value(), before + 20) << "the window played on meanwhile";
    const TOutputCounters c = w->LampOutput().Link.Sender().Status().at(0).counters;
    EXPECT_EQ(c.frames, 0u);
    EXPECT_GT(c.skipped_frames, 20u);
}

TEST_F(LampOutputWindow, TurningItOffSendsBlackAndThenNothing) {
    test::UdpReceiver receiver;
    Choose(receiver.port());
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(40, 2, 2)))));
    w->Controller().Timer1Timer();
    // Also takes the played frame off the socket, so that the next receive starts with the black
    // one.
    ASSERT_EQ(receiver.Receive(1, 1s).size(), 1u);
    // Replaces the hook set by Choose, which would switch the output on again.
    w->LampOutput().DialogHook = [](TLampOutputDialog& d) {
        d.EnableBox->setChecked(false);
        d.accept();
        return true;
    };
    w->LampOutput().MenuItem->trigger();
    // Asks for more packets than the four expected, so that a surplus one would be noticed.
    const auto last = receiver.Receive(10, 300ms);
    ASSERT_EQ(last.size(), 4u) << "black and three stream-terminated packets";
    // 2 × 2 lamps of 3 colours make 12 channels, all off.
    EXPECT_EQ(std::count(last[0].begin() + 126, last[0].end(), 0), 12);
    // 0x40 is the Stream_Terminated bit of the options byte, which tells a receiver that this
    // source has ended.
    EXPECT_EQ(last[3][112], 0x40);
    // The show moves on, but with the output off its frame must not reach the receiver.
    w->Controller().Timer1Timer();
    EXPECT_TRUE(receiver.Receive(1, 200ms).empty());
    EXPECT_TRUE(w->LampOutput().StatusPanel->isHidden());
}

// 工具 › 灯光测试…: the pattern's steps reach the lamps in place of the show's frames; closing
// the dialog sends black and the show's frames go out again.
TEST_F(LampOutputWindow, TheLampTestStepsThroughItsPatternAndClosingGivesTheShowBack) {
    test::UdpReceiver receiver;
    Choose(receiver.port());
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(40, 3, 4)))));
    const auto channels = [](const Packet& p) { return Packet(p.begin() + 126, p.end()); };
    const auto every = [](std::array<std::uint8_t, 3> wire) {
        Packet out;
        for (int i = 0; i < 12; ++i) out.insert(out.end(), wire.begin(), wire.end());
        return out;
    };
    // Red, green, blue and white at 50 %, on the wire in GRB order.
    const std::vector<Packet> steps = {every({0, 128, 0}), every({128, 0, 0}), every({0, 0, 128}),
                                       every({128, 128, 128})};
    std::vector<Packet> seen;
    bool idle_before = false, stopped_after = false;
    w->LampOutput().TestDialogHook = [&](TLampTestDialog& d) {
        idle_before = !d.StopButton->isEnabled() && d.StartButton->isEnabled();
        ASSERT_EQ(d.OutputBox->count(), 2) << "all, and the one output";
        d.PatternBox->setCurrentIndex(1);  // 红绿蓝白
        d.LevelBox->setValue(50);
        d.IntervalBox->setValue(150);
        d.StartButton->click();
        EXPECT_EQ(d.StateLabel->text(), QStringLiteral("测试中：红绿蓝白"));
        // A step of the show meanwhile: nothing of it goes out.
        w->Controller().Timer1Timer();
        ASSERT_TRUE(test::WaitUntil([&] {
            for (const Packet& p : receiver.Receive(100, 10ms))
                if (seen.empty() || seen.back() != channels(p)) seen.push_back(channels(p));
            return seen.size() >= 4;
        }));
        d.reject();
        stopped_after = !w->LampOutput().Link.Testing();
    };
    w->LampOutput().TestMenuItem->trigger();
    EXPECT_TRUE(idle_before);
    EXPECT_TRUE(stopped_after);
    ASSERT_GE(seen.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(seen[i] == steps[i]) << "step " << i;
    const auto rest = receiver.ReceiveThrough(IsBlack, 5s);
    ASSERT_FALSE(rest.empty());
    EXPECT_TRUE(IsBlack(rest.back())) << "black when the dialog closes";

    // A step of the show goes out again.
    w->Controller().Timer1Timer();
    const auto after = receiver.Receive(1, 1s);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(FirstLamp(after[0]), test::FixtureCellColor(w->SeSkinTrackBar1->value() - 1, 0, 0))
        << "the show again";
}

// The table of an outputs file: rows filled in, laid over the show, saved and opened again as
// they were; a row the player cannot use is not saved; a file that cannot be read is named.
TEST_F(LampOutputWindow, TheOutputsTableSavesAndOpensItsRows) {
    const std::string file = (dir.path() / "three.json").string();
    std::vector<TOutputsFileEntry> saved;
    {
        TLampOutputDialog d(TLampOutputChoice{}, nullptr, 1000);
        QStringList warnings;
        d.WarningHook = [&](const QString& text) { warnings << text; };
        d.SaveHook = [&] { return QString::fromStdString(file); };
        d.EnableBox->setChecked(true);
        d.FileButton->setChecked(true);
        TOutputsEditor& e = *d.Editor;
        TOutputsTableModel& m = *e.Model;
        ASSERT_EQ(m.rowCount(), 1) << "the one output to go on from";
        const auto set = [&](int row, int column, const QVariant& value) {
            ASSERT_TRUE(m.setData(m.index(row, column), value)) << row << "," << column;
        };
        set(0, TOutputsTableModel::kHost, "127.0.0.1");
        set(0, TOutputsTableModel::kOrder, int(TColorOrder::GRB));
        e.SelectRow(0);
        e.AddButton->click();
        e.AddButton->click();
        ASSERT_EQ(m.rowCount(), 3);
        EXPECT_EQ(e.CurrentRow(), 2);
        EXPECT_EQ(m.Entry(2).settings.map.order, TColorOrder::GRB) << "goes on from the row above";
        set(1, TOutputsTableModel::kProtocol, 1);  // Art-Net
        set(1, TOutputsTableModel::kHost, "::1");
        set(1, TOutputsTableModel::kChannels, 300);
        set(2, TOutputsTableModel::kProtocol, 2);  // DDP
        set(2, TOutputsTableModel::kHost, "lamps.local");
        set(2, TOutputsTableModel::kBrightness, 40);
        EXPECT_EQ(m.index(2, TOutputsTableModel::kUniverse).data().toString(), "—");
        e.SelectRow(1);
        e.PortBox->setValue(6455);
        e.SyncBox->setChecked(true);
        e.GammaBox->setValue(2.2);
        EXPECT_FALSE(e.PriorityBox->isEnabled()) << "E1.31 only";
        e.SelectRow(2);
        e.FirstChannelBox->setValue(900);
        EXPECT_FALSE(e.SyncBox->isEnabled()) << "Art-Net only";
        // Move the Art-Net row to the end and back.
        e.SelectRow(1);
        e.DownButton->click();
        EXPECT_EQ(m.Entry(2).settings.protocol, TLampProtocol::ArtNet);
        EXPECT_EQ(e.CurrentRow(), 2);
        e.UpButton->click();
        EXPECT_EQ(m.Entry(1).settings.protocol, TLampProtocol::ArtNet);

        ASSERT_TRUE(e.FillButton->isEnabled());
        EXPECT_TRUE(e.FillButton->toolTip().contains(QStringLiteral("1000格")));
        e.FillButton->click();
        const std::int32_t want[][2] = {{0, 340}, {340, 400}, {740, 260}};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(m.Entry(row).settings.map.first_cell, want[row][0]) << row;
            EXPECT_EQ(m.Entry(row).settings.map.cell_count, want[row][1]) << row;
        }

        // A wrong universe on an enabled row keeps the file unwritten.
        set(0, TOutputsTableModel::kUniverse, 0);
        d.SaveButton->click();
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0],
                  QStringLiteral(
                      "灯光输出设置有误：\n第1个输出：“universe”的0不是E1.31宇宙（1到63999）"));
        EXPECT_FALSE(std::filesystem::exists(file));
        set(0, TOutputsTableModel::kUniverse, 2);
        // Disabled, the next row may be half filled in.
        e.SelectRow(2);
        e.EnabledBox->setChecked(false);
        set(2, TOutputsTableModel::kHost, "");
        d.SaveButton->click();
        EXPECT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(d.FileEdit->text(), QString::fromStdString(file));
        EXPECT_FALSE(m.Changed());
        saved = m.Entries();
        EXPECT_TRUE(saved == ReadOutputsFileEntries(file));
        EXPECT_TRUE(saved[1].settings.artnet_sync);
        EXPECT_EQ(saved[1].settings.port, 6455);
        EXPECT_DOUBLE_EQ(saved[1].settings.map.gamma, 2.2);
        EXPECT_EQ(saved[2].settings.first_channel, 900u);
        EXPECT_FALSE(saved[2].enabled);
        d.accept();
        ASSERT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.Choice().use_file);
    }
    const std::vector<std::uint8_t> bytes = ReadWholeFile(file);

    // Opened again: the same rows; OK without an edit leaves the file as it was.
    TLampOutputChoice choice;
    choice.enabled = choice.use_file = true;
    choice.file = QString::fromStdString(file);
    {
        TLampOutputDialog d(choice);
        EXPECT_TRUE(d.Editor->Model->Entries() == saved);
        EXPECT_EQ(d.Editor->CurrentRow(), 0);
        d.Editor->SelectRow(1);
        EXPECT_DOUBLE_EQ(d.Editor->GammaBox->value(), 2.2);
        d.accept();
        EXPECT_EQ(ReadWholeFile(file), bytes);
    }
    // An edit goes to the file with OK.
    {
        TLampOutputDialog d(choice);
        TOutputsTableModel& m = *d.Editor->Model;
        d.Editor->SelectRow(0);
        d.Editor->RemoveButton->click();
        ASSERT_TRUE(m.setData(m.index(0, TOutputsTableModel::kBrightness), 55));
        d.accept();
        ASSERT_EQ(d.result(), QDialog::Accepted);
        const auto back = ReadOutputsFileEntries(file);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].settings.protocol, TLampProtocol::ArtNet);
        EXPECT_EQ(back[0].settings.map.brightness, 55);
    }
    // A file that cannot be read: its name and the reason in Chinese, an empty table.
    {
        const std::string bad = dir.Write("bad.json", {'[', ']'});
        TLampOutputDialog d(choice);
        d.FileEdit->setText(QString::fromStdString(bad));
        emit d.FileEdit->editingFinished();
        EXPECT_EQ(d.Editor->Model->rowCount(), 0);
        EXPECT_EQ(d.FileLabel->text(),
                  QString::fromStdString(bad) + QStringLiteral("：文件必须是含有“outputs”的对象"));
    }
}

namespace {

// The channels of an E1.31 data packet.
Packet Channels(const Packet& p) {
    return Packet(p.begin() + 126, p.end());
}

// E1.31 stream-terminated packets and nothing else.
bool OnlyStreamEnds(const std::vector<Packet>& packets) {
    return std::all_of(packets.begin(), packets.end(),
                       [](const Packet& p) { return p.size() > 112 && (p[112] & 0x40) != 0; });
}

// The channels of cells [first, first + count) of a frame of the 3 × 4 fixture, in RGB.
Packet FrameChannels(std::int32_t frame, std::int32_t first, std::int32_t count) {
    Packet out;
    for (std::int32_t i = first; i < first + count; ++i) {
        const TColor c = test::FixtureCellColor(frame, i / 4, i % 4);
        out.insert(out.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
    return out;
}

}  // namespace

// A row's 测试 held down: that output's lamps white at 20 %, the other output keeps the frame
// it showed (a row edited and not applied has the sender to itself: the others' streams end
// meanwhile); let go (off the button, by closing the dialog, by the window losing focus): the
// frame shown now, or black after Stop.
TEST_F(LampOutputWindow, ATestButtonLightsItsOutputWhileHeld) {
    test::UdpReceiver a, b, c;
    TOutputsFileEntry first, second;
    first.settings.host = second.settings.host = "127.0.0.1";
    first.settings.port = a.port();
    second.settings.port = b.port();
    first.settings.map.cell_count = second.settings.map.cell_count = 6;
    second.settings.map.first_cell = 6;
    const std::string file = (dir.path() / "two.json").string();
    WriteOutputsFile(file, {first, second});
    w->LampOutput().DialogHook = [&](TLampOutputDialog& d) {
        d.EnableBox->setChecked(true);
        d.FileButton->setChecked(true);
        d.FileEdit->setText(QString::fromStdString(file));
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    w->LampOutput().MenuItem->trigger();
    const TLampOutputChoice kept = TLampOutputChoice::Load(*PlayerSettings());
    EXPECT_TRUE(kept.enabled && kept.use_file);
    EXPECT_EQ(kept.file, QString::fromStdString(file));
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("show.pxg", test::FixtureGridFile(40, 3, 4)))));
    w->Stop->click();
    w->Controller().NextClick();
    const auto shown_frame = [&] { return w->SeSkinTrackBar1->value() - 1; };
    const auto shows = [&](std::int32_t frame, std::int32_t from) {
        return [=](const Packet& p) { return Channels(p) == FrameChannels(frame, from, 6); };
    };
    ASSERT_FALSE(b.ReceiveThrough(shows(shown_frame(), 6), 5s).empty());
    ASSERT_FALSE(a.ReceiveThrough(shows(shown_frame(), 0), 5s).empty());
    const Packet white(18, 51);
    const auto lit_at = [&](test::UdpReceiver& r) {
        const auto got =
            r.ReceiveThrough([&](const Packet& p) { return Channels(p) == white; }, 5s);
        return !got.empty() && Channels(got.back()) == white;
    };
    const auto release_off = [](TLampOutputDialog&, THoldButton& button) {
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
    };
    const struct {
        const char* how;
        std::function<void(TLampOutputDialog&, THoldButton&)> let_go;
        bool edited;  // the row's port changed to c's in the table, not applied
    } ways[] = {
        {"released off the button", release_off, false},
        {"the dialog closed", [](TLampOutputDialog& d, THoldButton&) { d.reject(); }, false},
        {"the window lost focus",
         [](TLampOutputDialog& d, THoldButton&) {
             QWidget other;
             other.show();
             QApplication::setActiveWindow(&other);
             QEvent change(QEvent::ActivationChange);
             QApplication::sendEvent(&d, &change);
         },
         false},
        {"an edited row", release_off, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        test::UdpReceiver& tested = way.edited ? c : b;
        bool lit = false, others = false, ended = false;
        w->LampOutput().DialogHook = [&](TLampOutputDialog& d) {
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            QApplication::setActiveWindow(&d);
            if (way.edited) {
                d.Editor->SelectRow(1);
                d.Editor->PortBox->setValue(c.port());
            }
            THoldButton* button = d.Editor->TestButton(1);
            if (!button) return false;
            const std::int32_t before = shown_frame();
            QTest::mousePress(button, Qt::LeftButton);
            lit = button->IsHeld() && lit_at(tested);
            EXPECT_EQ(d.Editor->TestLabel->text(),
                      QStringLiteral("测试中：第2个输出亮白色（20%）"));
            // A step of the show meanwhile goes to neither output.
            w->Controller().NextClick();
            const auto to_a = a.Receive(10, 200ms);
            others = way.edited
                         ? OnlyStreamEnds(to_a)
                         : !to_a.empty() && std::all_of(to_a.begin(), to_a.end(), shows(before, 0));
            way.let_go(d, *button);
            ended = !button->IsHeld() && !w->LampOutput().Link.Testing();
            return false;
        };
        w->LampOutput().MenuItem->trigger();
        EXPECT_TRUE(lit);
        EXPECT_TRUE(others);
        EXPECT_TRUE(ended);
        // Both outputs show the frame the window shows now.
        const auto back_b = b.ReceiveThrough(shows(shown_frame(), 6), 5s);
        ASSERT_FALSE(back_b.empty());
        EXPECT_EQ(Channels(back_b.back()), FrameChannels(shown_frame(), 6, 6));
        const auto back_a = a.ReceiveThrough(shows(shown_frame(), 0), 5s);
        ASSERT_FALSE(back_a.empty());
        EXPECT_EQ(Channels(back_a.back()), FrameChannels(shown_frame(), 0, 6));
        if (way.edited) {
            const auto back_c = c.ReceiveThrough(IsBlack, 5s);
            ASSERT_FALSE(back_c.empty());
            EXPECT_TRUE(IsBlack(back_c.back())) << "the edited row's lamps go black";
        }
    }

    // Stopped: let go, the tested lamps are black and stay so; the other stays black.
    w->Play->click();
    w->Stop->click();
    ASSERT_FALSE(b.ReceiveThrough(IsBlack, 5s).empty());
    ASSERT_FALSE(a.ReceiveThrough(IsBlack, 5s).empty());
    bool lit = false;
    w->LampOutput().DialogHook = [&](TLampOutputDialog& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        QApplication::setActiveWindow(&d);
        THoldButton* button = d.Editor->TestButton(1);
        if (!button) return false;
        QTest::mousePress(button, Qt::LeftButton);
        lit = lit_at(b);
        QTest::mouseRelease(button, Qt::LeftButton);
        return false;
    };
    w->LampOutput().MenuItem->trigger();
    EXPECT_TRUE(lit);
    const auto after = b.Receive(20, 300ms);
    const auto black = std::find_if(after.begin(), after.end(), IsBlack);
    ASSERT_NE(black, after.end());
    for (auto p = black; p != after.end(); ++p)
        EXPECT_EQ(std::count(p->begin() + 126, p->end(), 0), 18) << "nothing but black after";
    for (const Packet& p : a.Receive(10, 100ms)) EXPECT_TRUE(IsBlack(p));
}

TEST_F(LampOutputWindow, TheLampTestWaitsForTheOutputToBeOn) {
    QStringList items;
    for (const QAction* a : w->ToolsMenu->actions()) items << a->text();
    EXPECT_TRUE(items.contains(QStringLiteral("灯光测试…"))) << items.join(",").toStdString();
    bool checked = false;
    w->LampOutput().TestDialogHook = [&](TLampTestDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("灯光测试"));
        EXPECT_FALSE(d.StartButton->isEnabled());
        EXPECT_EQ(d.StateLabel->text(), QStringLiteral("请先在 工具 › 灯光输出… 中开启灯光输出"));
        d.StartButton->click();
        EXPECT_FALSE(w->LampOutput().Link.Testing());
        checked = true;
    };
    w->LampOutput().TestMenuItem->trigger();
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace np

int main(int argc, char** argv) {
    return np::test::RunWidgetTestsWithOwnSettings(argc, argv, "lamps");
}
