/*
 * Ties the lamp link to the window: menu items open the dialogs, the link's status text goes to a
 * panel, and playback changes turn the lamps black. The choice is loaded and applied once at
 * construction, then again after each accepted dialog. The last frame shown is remembered so that
 * a test held in the dialog can give it back.
 */
#include "app/lamp_output_controls.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSettings>

#include "app/elided_widgets.h"
#include "app/lamp_output_dialog.h"
#include "app/lamp_test_dialog.h"
#include "app/outputs_editor.h"
#include "app/playback_controller.h"
#include "core/ui_text.h"
#include "show/show_document.h"

namespace np {

TLampOutputControls::TLampOutputControls(QWidget* window, QMenu* tools_menu, QWidget* status_bar,
                                         const TShowDocument& document)
    : QObject(window), window_(window), document_(document) {
    MenuItem = tools_menu->addAction(UiText(Msg::MenuLampOutput));
    connect(MenuItem, &QAction::triggered, this, &TLampOutputControls::ShowDialog);
    TestMenuItem = tools_menu->addAction(UiText(Msg::MenuLampTest));
    connect(TestMenuItem, &QAction::triggered, this, &TLampOutputControls::ShowTestDialog);
    StatusPanel = new TElidedLabel(status_bar);
    StatusPanel->setObjectName(QStringLiteral("LampStatusPanel"));
    if (QLayout* panels = status_bar->layout()) panels->addWidget(StatusPanel);
    connect(&Link, &TLampOutputLink::StatusChanged, this, &TLampOutputControls::ShowStatus);
    const auto settings = PlayerSettings();
    Link.Apply(TLampOutputChoice::Load(*settings));
    // Asked for outright because the link signals only a changed text: with the output off, Apply
    // leaves the text as it was and no signal comes.
    ShowStatus(Link.StatusText());
}

void TLampOutputControls::PlaybackChanged(const TPlaybackController& c) {
    const bool stopped = c.PlayEnabled && !c.StopEnabled;
    // Acts only on entering the stopped state, so repeated calls while stopped send black once.
    // stopped_ starts true, which keeps the first call of an idle player from sending anything.
    if (stopped && !stopped_ && !c.VideoMode()) {
        Link.Stopped();
        last_frame_ = -1;
    }
    stopped_ = stopped;
    // A video sends nothing: no lamp rate to show beside it.
    if (video_mode_ != c.VideoMode()) {
        video_mode_ = c.VideoMode();
        ShowStatus(Link.StatusText());
    }
}

void TLampOutputControls::ShowDialog() {
    const std::int32_t cells = document_.RowCount * document_.ColCount;
    TLampOutputDialog dialog(Link.Choice(), window_, cells);
    // Without a frame on the lamps an empty span is passed, and the lamps outside the tested
    // output are then black. The range check guards against a frame number left from a longer
    // show.
    dialog.Editor->HoldTest = [this, cells](const TOutputSettings& output) {
        return Link.HoldTest(output, cells > 0 ? cells : kDefaultTestLamps,
                             last_frame_ >= 0 && last_frame_ < document_.FrameCount
                                 ? document_.StoredCells(last_frame_)
                                 : std::span<const TColor>());
    };
    dialog.Editor->ReleaseTest = [this] { Link.ReleaseHeldTest(&document_, last_frame_); };
    const bool accepted = DialogHook ? DialogHook(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted) return;
    // Reached only on OK; after a cancel neither the settings nor the link's choice changes.
    const TLampOutputChoice choice = dialog.Choice();
    const auto settings = PlayerSettings();
    choice.Save(*settings);
    Link.Apply(choice);
}

void TLampOutputControls::ShowTestDialog() {
    const std::int32_t cells = document_.RowCount * document_.ColCount;
    TLampTestDialog dialog(Link, cells > 0 ? cells : kDefaultTestLamps, window_);
    if (TestDialogHook)
        TestDialogHook(dialog);
    else
        dialog.exec();
}

void TLampOutputControls::ShowStatus(const QString& text) {
    StatusPanel->setToolTip(text);
    StatusPanel->setText(text);
    // Depends on video_mode_ as well as the text, so PlaybackChanged calls this again when the
    // mode changes.
    StatusPanel->setVisible(Link.Choice().enabled && !video_mode_);
}

}  // namespace np
