// The window as a MultiSync master: 工具 › 同步…, the remembered choice, and what the window
// plays heard as control packets on a loopback port.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>
#include <algorithm>

#include "app/lamp_output_choice.h"
#include "app/main_window.h"
#include "app/sync_controls.h"
#include "support/grid_fixture.h"
#include "support/sync_layout.h"
#include "support/udp_receiver.h"
#include "support/widget_tests_main.h"
#include "support/window_probe.h"

namespace np {
namespace {

using namespace std::chrono_literals;
// The values do not follow the order of sending: a run is expected as 3, 0, 2 and further 2s, then
// 1.
constexpr int kStart = 0, kStop = 1, kSync = 2, kOpen = 3;

class SyncWindow : public testing::Test {
  protected:
    void SetUp() override {
        PlayerSettings()->clear();
        w = std::make_unique<TMainFrm>();
        w->MessageHook = [](const TMessage&) {};
    }
    // Fills the dialog; true when it was accepted.
    bool Choose(bool on, const QString& to) {
        // The hook takes the place of showing the dialog. accept() runs the dialog's own check and
        // may refuse, so the result is read back afterwards, and the reason is copied out for the
        // test. The hook refers to this call's locals, so the menu item must be triggered through
        // here, which sets a new hook first.
        bool accepted = false;
        w->Sync().DialogHook = [&](TSyncDialog& d) {
            d.Master->setChecked(on);
            d.To->setText(to);
            d.accept();
            accepted = d.result() == QDialog::Accepted;
            if (!accepted) problem = d.Problem->text();
            return accepted;
        };
        w->Sync().MenuItem->trigger();
        return accepted;
    }
    std::unique_ptr<TMainFrm> w;
    test::TempDir dir;
    QString problem;
};

TEST_F(SyncWindow, AWrongDestinationStaysInTheDialogWithTheReason) {
    EXPECT_EQ(w->Sync().MenuItem->text(), QStringLiteral("同步…"));
    // The first address is fine and the second is not: one bad entry refuses the whole list, and
    // the reason names that entry.
    EXPECT_FALSE(Choose(true, "10.0.0.2, box.local"));
    EXPECT_EQ(problem, QStringLiteral("“box.local”不是 IPv4 地址[:端口]"));
    EXPECT_FALSE(w->Sync().On());
}

TEST_F(SyncWindow, WhatThePlayerPlaysIsToldToTheRemotesAndTheChoiceIsKept) {
    test::UdpReceiver remote;
    const QString to = "127.0.0.1:" + QString::number(remote.port());
    ASSERT_TRUE(Choose(true, to));
    ASSERT_TRUE(w->OpenFile(
        QString::fromStdString(dir.Write("street.pxg", test::FixtureGridFile(400, 2, 2)))));
    w->Play->click();
    ASSERT_TRUE(test::WaitUntil([&] { return w->SeSkinTrackBar1->value() >= 12; }, 10));
    w->Stop->click();
    std::vector<test::Decoded> heard;
    for (const auto& p : remote.ReceiveThrough(
             [](const auto& p) { return test::Decode(p).sync_type == kStop; }, 20s))
        heard.push_back(test::Decode(p));
    // Open, start, at least one sync and stop; the fixed indexes below rely on it.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0].sync_type, kOpen);
    EXPECT_EQ(heard[1].sync_type, kStart);
    EXPECT_EQ(heard[2].sync_type, kSync);
    EXPECT_EQ(heard.back().sync_type, kStop);
    // The remotes are told the show's name with the extension fseq, although the file played is a
    // pxg.
    for (const test::Decoded& d : heard) EXPECT_EQ(d.name, "street.fseq");
    // The syncs name the frames played, each later than the one before.
    for (std::size_t i = 3; i + 1 < heard.size(); ++i)
        EXPECT_GT(heard[i].frame, heard[i - 1].frame);

    // Kept for the next start; off sends nothing more.
    w = std::make_unique<TMainFrm>();
    // The new window is built before the old one is destroyed, so the choice has to be stored when
    // the dialog is accepted, not when a window closes.
    EXPECT_TRUE(w->Sync().On());
    EXPECT_EQ(w->Sync().Destinations(), to);
    ASSERT_TRUE(Choose(false, to));
    ASSERT_TRUE(w->OpenFile(QString::fromStdString(dir.path().string() + "/street.pxg")));
    w->Play->click();
    ASSERT_TRUE(test::WaitUntil([&] { return w->SeSkinTrackBar1->value() >= 6; }, 10));
    // Everything up to the stop was read above, so a packet found here would have been sent after
    // it.
    EXPECT_TRUE(remote.Receive(1, 200ms).empty());
}

}  // namespace
}  // namespace np

// The settings name differs from that of the status bar tests, as both programs clear their
// settings.
int main(int argc, char** argv) {
    return np::test::RunWidgetTestsWithOwnSettings(argc, argv, "sync");
}
