#include "app/lamp_output_controls.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSettings>

#include "app/lamp_output_dialog.h"
#include "app/lamp_test_dialog.h"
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
    StatusPanel = new QLabel(status_bar);
    StatusPanel->setObjectName(QStringLiteral("LampStatusPanel"));
    StatusPanel->setMaximumWidth(320);
    if (auto* panels = qobject_cast<QBoxLayout*>(status_bar->layout()))
        panels->addWidget(StatusPanel);
    connect(&Link, &TLampOutputLink::StatusChanged, this, &TLampOutputControls::ShowStatus);
    const auto settings = PlayerSettings();
    Link.Apply(TLampOutputChoice::Load(*settings));
    ShowStatus(Link.StatusText());
}

void TLampOutputControls::PlaybackChanged(const TPlaybackController& c) {
    const bool stopped = c.PlayEnabled && !c.StopEnabled;
    if (stopped && !stopped_ && !c.VideoMode()) Link.Stopped();
    stopped_ = stopped;
}

void TLampOutputControls::ShowDialog() {
    TLampOutputDialog dialog(Link.Choice(), window_);
    const bool accepted = DialogHook ? DialogHook(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted) return;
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
    // The frame on the screen goes out again, unless the show is stopped (black then).
    if (!stopped_ && document_.FrameCount > 0) Link.FrameShown(document_, shown_frame_);
}

void TLampOutputControls::ShowStatus(const QString& text) {
    StatusPanel->setToolTip(text);
    StatusPanel->setText(
        StatusPanel->fontMetrics().elidedText(text, Qt::ElideRight, StatusPanel->maximumWidth()));
    StatusPanel->setVisible(Link.Choice().enabled);
}

}  // namespace np
