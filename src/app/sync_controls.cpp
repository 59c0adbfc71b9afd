/*
 * Turns the choice made in the sync dialog into a live master and feeds it what the window plays.
 * Apply creates and drops that master: the constructor calls it with the stored settings,
 * ShowDialog with the accepted ones. While a master exists, FrameShown passes on playing frames
 * and PlaybackChanged the stop. They share playing_, set by a frame passed on and cleared by the
 * stop, so one run ends in one stop however often the controller reports a change.
 */
#include "app/sync_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QVBoxLayout>

#include "app/dialog_parts.h"
#include "app/lamp_output_choice.h"
#include "app/playback_controller.h"
#include "core/ui_text.h"
#include "sync/sync_master.h"

namespace np {

namespace {

constexpr const char* kOnKey = "sync/master";
constexpr const char* kToKey = "sync/to";

}  // namespace

TSyncDialog::TSyncDialog(bool on, const QString& destinations, QWidget* parent) : QDialog(parent) {
    setWindowTitle(UiText(Msg::SyncDialogTitle));
    auto* layout = new QVBoxLayout(this);
    Master = new QCheckBox(UiText(Msg::SyncBeMaster), this);
    Master->setChecked(on);
    layout->addWidget(Master);
    layout->addWidget(new QLabel(UiText(Msg::SyncSendTo), this));
    To = new QLineEdit(destinations, this);
    To->setPlaceholderText(UiText(Msg::SyncSendToHint));
    To->setMinimumWidth(320);
    layout->addWidget(To);
    Problem = new QLabel(this);
    Problem->setVisible(false);
    layout->addWidget(Problem);
    AddOkCancel(this, layout);
}

bool TSyncDialog::On() const {
    return Master->isChecked();
}

QString TSyncDialog::Destinations() const {
    return To->text().trimmed();
}

// Text that does not parse returns before the base accept(), so the dialog stays open for
// correction.
void TSyncDialog::accept() {
    TSyncDestinations parsed;
    if (const auto wrong = ParseSyncDestinations(Destinations().toStdString(), kSyncPort, parsed)) {
        Problem->setText(UiText(Msg::SyncWrongDestination).arg(QString::fromStdString(*wrong)));
        Problem->setVisible(true);
        return;
    }
    QDialog::accept();
}

TSyncControls::TSyncControls(QWidget* window, QMenu* tools_menu)
    : QObject(window), window_(window) {
    MenuItem = tools_menu->addAction(UiText(Msg::MenuSync));
    connect(MenuItem, &QAction::triggered, this, &TSyncControls::ShowDialog);
    const auto settings = PlayerSettings();
    Apply(settings->value(kOnKey, false).toBool(), settings->value(kToKey).toString());
}

TSyncControls::~TSyncControls() = default;

// The text is kept before anything can fail, so the dialog shows it again even when it was
// unusable. The old master is told of the stop while it still exists, and is gone before a new one
// is built; each failure below therefore leaves On() false.
bool TSyncControls::Apply(bool on, const QString& destinations) {
    destinations_ = destinations;
    if (master_ && playing_) master_->Stopped();
    master_.reset();
    playing_ = false;
    if (!on) return true;
    TSyncDestinations parsed;
    if (ParseSyncDestinations(destinations.toStdString(), kSyncPort, parsed)) return false;
    try {
        master_ = std::make_unique<TSyncMaster>(std::move(parsed));
    } catch (const Error&) {
        return false;  // no socket: the window plays on alone
    }
    return true;
}

void TSyncControls::FrameShown(const QString& file, int interval_ms, std::int32_t frame,
                               bool playing) {
    if (!master_ || !playing || file.isEmpty()) return;
    playing_ = true;
    // The master counts frames from 1: frame 0 goes out as 1.
    master_->Playing(QFile::encodeName(file).toStdString(), interval_ms, frame + 1);
}

void TSyncControls::PlaybackChanged(const TPlaybackController& c) {
    // Stopped means Play is possible and Stop is not; with both enabled the run goes on.
    const bool stopped = c.PlayEnabled && !c.StopEnabled;
    if (!stopped || !master_ || !playing_) return;
    playing_ = false;
    master_->Stopped();
}

void TSyncControls::ShowDialog() {
    TSyncDialog dialog(On(), destinations_, window_);
    const bool accepted = DialogHook ? DialogHook(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted) return;
    // Stored before Apply and whatever it returns, so a choice that fails now is tried again at
    // the next start.
    const auto settings = PlayerSettings();
    settings->setValue(kOnKey, dialog.On());
    settings->setValue(kToKey, dialog.Destinations());
    Apply(dialog.On(), dialog.Destinations());
}

}  // namespace np
