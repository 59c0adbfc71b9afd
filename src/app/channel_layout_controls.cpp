/*
 * Links the layout menu item, the dialog and the settings kept for each sequence. ShowOpened
 * records which sequence is open, ShowDialog edits and saves its choice and then calls reopen_,
 * and LookFor supplies the saved look for a file.
 */
#include "app/channel_layout_controls.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

#include "app/channel_layout_dialog.h"
#include "app/lamp_output_choice.h"
#include "core/ui_text.h"

namespace np {

TChannelLayoutControls::TChannelLayoutControls(QWidget* window, QMenu* tools_menu,
                                               std::function<void(const QString&)> reopen)
    : QObject(window), window_(window), reopen_(std::move(reopen)) {
    MenuItem = tools_menu->addAction(UiText(Msg::MenuChannelLayout));
    MenuItem->setObjectName(QStringLiteral("ChannelLayoutItem"));
    MenuItem->setEnabled(false);
    connect(MenuItem, &QAction::triggered, this, &TChannelLayoutControls::ShowDialog);
}

ChannelShowLook TChannelLayoutControls::LookFor(const QString& file) const {
    TChannelLayoutChoice choice = TChannelLayoutChoice::Load(*PlayerSettings(), file);
    try {
        return choice.Look();
    } catch (const Error& e) {
        qWarning("%s", e.Text(Language::English).c_str());
        // Only the kind changes, so order and cell size still apply, and this second Look reads no
        // layout file. The stored choice is left alone.
        choice.kind = TChannelLayoutChoice::Kind::NearSquare;
        return choice.Look();
    }
}

void TChannelLayoutControls::ShowOpened(const QString& file, bool sequence) {
    file_ = sequence ? file : QString();
    MenuItem->setEnabled(sequence);
}

void TChannelLayoutControls::ShowDialog() {
    if (file_.isEmpty()) return;
    // A copy, because the dialog runs an event loop in which ShowOpened could change file_; saving
    // and reopening must concern the same file.
    const QString file = file_;
    TChannelLayoutDialog dialog(TChannelLayoutChoice::Load(*PlayerSettings(), file), window_);
    const bool accepted = DialogHook ? DialogHook(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted) return;
    dialog.Choice().Save(*PlayerSettings(), file);
    reopen_(file);
}

}  // namespace np
