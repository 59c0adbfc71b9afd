// The window's 接收灯光数据…: packets sent to its sockets drawn as cells, a layout file, and a
// recording made with 录制.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "app/lamp_listen_dialog.h"
#include "app/main_window.h"
#include "core/file_io.h"
#include "show/fseq_info.h"
#include "support/grid_fixture.h"
#include "support/udp_receiver.h"
#include "support/widget_tests_main.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A DDP packet with the push flag: levels at the offset, shown at once.
Bytes Ddp(std::uint32_t offset, const Bytes& levels) {
    // Offset and length go high byte first: offset 42 becomes 0, 0, 0, 42, and three levels give
    // the length 0, 3. The length has to fit in 16 bits.
    Bytes p = {0x41,
               1,
               0x0B,
               1,
               std::uint8_t(offset >> 24),
               std::uint8_t(offset >> 16),
               std::uint8_t(offset >> 8),
               std::uint8_t(offset),
               std::uint8_t(levels.size() >> 8),
               std::uint8_t(levels.size())};
    p.insert(p.end(), levels.begin(), levels.end());
    return p;
}

// Each test gets a fresh dialog listening for DDP on a loopback port. A test sends to port_, waits
// in WaitForPackets, then looks at the picture, the labels or the collected warnings.
class ListenWindow : public testing::Test {
  protected:
    void SetUp() override {
        // The settings are in place before show(), with DDP the one protocol left on.
        dialog_.Settings.e131 = dialog_.Settings.artnet = false;
        dialog_.Settings.bind = "127.0.0.1";
        dialog_.Settings.ddp_port = port_;
        dialog_.WarningHook = [this](const QString& text) { warnings_ << text; };
        // 510 / 3 = 170 cells; 12 rows of 14 hold 168, so the last two need a 13th row.
        dialog_.CountBox->setValue(1);  // 510 channels: 170 cells, 14 × 13
        dialog_.show();
    }
    // Waits until the dialog has counted `packets` packets.
    void WaitForPackets(int packets) {
        // The number with its space and unit is matched from the start of the text, so waiting for
        // 1 doesn't accept 10 or 21.
        const QString want = QString::number(packets) + " 包";
        // Up to 200 rounds of 10 ms, about two seconds. qWait runs the event loop, and Refresh
        // brings the label up to date before the next look.
        for (int i = 0; i < 200 && !dialog_.Figures->text().startsWith(want); ++i) {
            QTest::qWait(10);
            dialog_.Refresh();
        }
        ASSERT_TRUE(dialog_.Figures->text().startsWith(want))
            << dialog_.Figures->text().toStdString();
    }
    std::uint16_t port_ = test::UnusedUdpPort();
    TLampListenDialog dialog_;
    QStringList warnings_;
    test::TempDir dir_;
};

TEST_F(ListenWindow, DrawsTheReceivedChannelsAsCells) {
    // Cell 0 red, cell 1 green, cell 14 (the second row) blue.
    test::SendUdpTo(port_, Ddp(0, {255, 0, 0, 0, 255, 0}));
    // Offset 42 is 14 cells of three channels, so these levels start the second row.
    test::SendUdpTo(port_, Ddp(42, {0, 0, 255}));
    WaitForPackets(2);
    const QImage& p = dialog_.Picture();
    const int pitch = p.width() / 14;
    // The pixel positions below are multiples of pitch, so the division must have left no
    // remainder.
    ASSERT_EQ(p.width(), 14 * pitch);
    ASSERT_EQ(p.height(), 13 * pitch);
    EXPECT_EQ(p.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(p.pixel(pitch, 0), qRgb(0, 255, 0));
    EXPECT_EQ(p.pixel(0, pitch), qRgb(0, 0, 255));
    EXPECT_EQ(p.pixel(pitch - 1, 0), qRgb(0, 0, 0)) << "the gap between cells";
    // Cell 2 was in neither packet and stays black.
    EXPECT_EQ(p.pixel(2 * pitch, 0), qRgb(0, 0, 0));
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join("\n").toStdString();
}

TEST_F(ListenWindow, ALayoutFileShapesTheCells) {
    // first_channel counts from 0: the three 1s sent below are skipped and the first cell starts
    // at 200.
    const std::string text = R"({"matrices": [{"first_channel": 3, "cols": 2, "rows": 1}]})";
    const std::string layout = dir_.Write("l.json", Bytes(text.begin(), text.end()));
    dialog_.ChooseLayoutHook = [&] { return QString::fromStdString(layout); };
    dialog_.LayoutButton->click();
    EXPECT_FALSE(dialog_.CountBox->isEnabled());
    test::SendUdpTo(port_, Ddp(0, {1, 1, 1, 200, 100, 50, 7, 8, 9}));
    WaitForPackets(1);
    const QImage& p = dialog_.Picture();
    // Two square cells side by side, so the height serves as the cell pitch below.
    EXPECT_EQ(p.width(), 2 * p.height());
    EXPECT_EQ(p.pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(p.pixel(p.height(), 0), qRgb(7, 8, 9));

    // An empty object is valid JSON but has no matrices.
    const std::string broken = dir_.Write("broken.json", {'{', '}'});
    dialog_.ChooseLayoutHook = [&] { return QString::fromStdString(broken); };
    dialog_.LayoutButton->click();
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_[0].contains(QString::fromStdString(broken)))
        << warnings_[0].toStdString();
}

TEST_F(ListenWindow, RecordMakesAnFseqOfWhatCame) {
    const std::string record = (dir_.path() / "rec.fseq").string();
    dialog_.ChooseRecordingHook = [&] { return QString::fromStdString(record); };
    // Sent before the recording starts: its first frame must hold the levels already received.
    test::SendUdpTo(port_, Ddp(0, {9, 8, 7}));
    WaitForPackets(1);
    dialog_.RecordButton->click();
    EXPECT_EQ(dialog_.RecordButton->text(), QStringLiteral("停止录制"));
    // Room for about eight frames of 25 ms; the test asks for just two, so a slow machine still
    // passes.
    QTest::qWait(200);
    dialog_.RecordButton->click();
    EXPECT_EQ(dialog_.RecordButton->text(), QStringLiteral("录制"));
    EXPECT_TRUE(dialog_.Figures->text().startsWith(QStringLiteral("录制已保存")))
        << dialog_.Figures->text().toStdString();
    // The reader's callback appends each piece in turn, so the first frame's channels lead.
    Bytes data;
    const TFseqInfo info =
        ReadFseqInfo(ReadWholeFile(record), {.data = [&](std::span<const std::uint8_t> d) {
                         data.insert(data.end(), d.begin(), d.end());
                     }});
    // All the channels set in CountBox are recorded, not just the three that were sent.
    EXPECT_EQ(info.channels, 510u);
    EXPECT_EQ(info.step_ms, 25);
    ASSERT_GE(info.frame_count, 2u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), Bytes({9, 8, 7}));
}

// The menu item opens the dialog; it is not triggered here, since it listens on the standard
// ports.
TEST(ListenMenu, ToolsHasTheItem) {
    TMainFrm w;
    QAction* item = nullptr;
    for (QAction* a : w.ToolsMenu->actions())
        if (a->text() == QStringLiteral("接收灯光数据…")) item = a;
    // Ends the test before a null item is used.
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
}

}  // namespace
}  // namespace np

int main(int argc, char** argv) {
    return np::test::RunWidgetTestsWithOwnSettings(argc, argv, "listen");
}
