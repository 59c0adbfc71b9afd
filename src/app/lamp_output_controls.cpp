#include "app/lamp_output_controls.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSettings>

#include "app/lamp_output_dialog.h"
#include "app/playback_controller.h"
#include "core/ui_text.h"

namespace np {

TLampOutputControls::TLampOutputControls(QWidget* window, QMenu* tools_menu, QWidget* status_bar,
                                         const TShowDocument& document)
    : QObject(window), window_(window), document_(document) {
    MenuItem = tools_menu->addAction(UiText(Msg::MenuLampOutput));
    connect(MenuItem, &QAction::triggered, this, &TLampOutputControls::ShowDialog);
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

void TLampOutputControls::ShowStatus(const QString& text) {
    StatusPanel->setToolTip(text);
    StatusPanel->setText(
        StatusPanel->fontMetrics().elidedText(text, Qt::ElideRight, StatusPanel->maximumWidth()));
    StatusPanel->setVisible(Link.Choice().enabled);
}

}  // namespace np
