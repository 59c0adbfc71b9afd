/*
 * The player's main window: it builds the controls and the parts behind them, passes user commands
 * on and keeps the widgets in step with the playback controller. Commands run inside Guard and go
 * to the controller, the opener, the placement or the input part; PlaybackChanged copies the
 * controller's state back into the widgets and the Qt timer. Each frame the show branch reports
 * goes on to the lamp output and the sync controls. The open dialog, recent list, drops and
 * command line all end in the one opener. The parts hold references to one another, so the order
 * in the constructor matters.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <exception>

#include "app/channel_layout_controls.h"
#include "app/display_widget.h"
#include "app/elided_widgets.h"
#include "app/file_dialogs.h"
#include "app/lamp_listen_dialog.h"
#include "app/lamp_output_controls.h"
#include "app/look.h"
#include "app/music_room.h"
#include "app/sync_controls.h"
#include "app/texts.h"
#include "app/video_mode.h"
#include "core/app_icon.h"
#include "core/error_wording.h"
#include "core/errors.h"
#include "export/dialogs/export_dialogs.h"
#include "show/file_kind.h"
#include "show/show_document.h"

namespace np {

QStringList OpenDialogNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
            patterns << pattern;
            // A pattern with capitals gets a lower-case twin for file systems that tell case
            // apart; one already in lower case is not listed twice.
            if (pattern.toLower() != pattern) patterns << pattern.toLower();
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QStringList ShowOpenDialogFilters() {
    QStringList filters = OpenDialogNameFilters(kOpenDialogFilter + QLatin1Char('|') +
                                                UiText(Msg::OpenSequenceFilter));
    // The label of all show files stays as it always was; the dialog does not show patterns.
    filters.front().insert(filters.front().size() - 1, QStringLiteral(" *.FSEQ *.fseq"));
    return filters;
}

// Each part is built after those it is handed: the controls before the placement, the placement
// before the opener. The lamp output, music and sync parts come last, and PlaybackChanged checks
// them for null because it can be asked for before they exist.
TMainFrm::TMainFrm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TMainFrm"));
    setWindowIcon(QIcon(QPixmap::fromImage(AppIcon())));
    setAcceptDrops(true);
    setStyleSheet(NeonplayStyleSheet());

    // Owned objects first: the controls below mirror the controller.
    document_ = std::make_unique<TShowDocument>();
    DXDraw1 = new TDisplaySurfaceWidget();
    show_branch_ = std::make_unique<TShowBranch>(*document_, *DXDraw1);
    TPlaybackHost& host = *this;
    controller_ = std::make_unique<TPlaybackController>(host, *show_branch_);

    Timer1 = new QTimer(this);
    // Qt's default coarse timers may be off by about 5 percent, which would show as uneven frames.
    Timer1->setTimerType(Qt::PreciseTimer);
    LoadTimer = new QTimer(this);
    LoadTimer->setInterval(15);
    BuildControls(this);
    memory_ = std::make_unique<TWindowMemory>(*RecentMenu, [this](const QString& file) {
        // Taken before the open starts, because opening may stop the timer and the old state would
        // then be lost.
        const bool was_running = controller_->Timer1.Enabled;
        Guard([this, file, was_running] { OpenChosenFile(file, was_running); });
    });
    TOpenHost& open_host = *this;
    placement_ = std::make_unique<TWindowPlacement>(
        *this,
        TWindowAreas{Panel1, Panel2, Panel3, DXDraw1, Panel5, Image2, EmptyHint, OriginalSizeItem},
        *document_, *controller_, open_host);
    placement_->SetCaption(kStartCaption);
    opener_ = std::make_unique<TShowOpener>(
        TOpenParts{*document_, *controller_, *show_branch_, *DXDraw1, *placement_, *SeSkinTrackBar1,
                   StatusPanels, *LoadTimer, GridLoading},
        open_host);
    input_ = std::make_unique<TWindowInput>(
        *this, TInputControls{Panel2, SeSkinSpinEdit1, SeSkinTrackBar2, CustomItemExport},
        *controller_, static_cast<TInputHost&>(*this));
    Connect();
    export_dialogs_ = std::make_unique<TExportDialogs>(this, *document_, IconPicture());
    if (TForm6* form = export_dialogs_->Form6())
        form->ShowFile = [this] { return opener_->ShownFile(); };
    // Exports carry the music the window plays with the show, a chosen one too.
    if (TForm6* form = export_dialogs_->Form6())
        form->ShowMusic = [this]() -> std::optional<std::string> {
            // music_ is set only further down; this works because the lambda reads it when it is
            // called. No music gives an empty option, not an empty path.
            if (!music_->HasMusic()) return std::nullopt;
            return QFile::encodeName(music_->MusicFile()).toStdString();
        };
    // The folder of the file the output dialog was given is the save dialog's next start.
    if (TForm6* form = export_dialogs_->Form6())
        connect(form, &QDialog::finished, this, [this, form] {
            memory_->RememberExportFile(form->LabeledEdit1->text().trimmed());
        });
    lamp_output_ = new TLampOutputControls(this, ToolsMenu, SeSkinStatusBar1, *document_);
    connect(ToolsMenu->addAction(UiText(Msg::MenuLampListen)), &QAction::triggered, this,
            [this] { ShowListenDialog(); });
    // The callback uses lamp_output_ and sync_ unchecked, and sync_ is made a few lines below, so
    // no frame may be shown before the constructor gets there.
    show_branch_->OnFrameShown = [this](std::int32_t frame) {
        lamp_output_->FrameShown(frame);
        sync_->FrameShown(opener_->ShownFile(), controller_->Timer1.Interval, frame,
                          controller_->Timer1.Enabled);
    };
    channel_layout_ = new TChannelLayoutControls(this, ToolsMenu, [this](const QString& file) {
        const bool was_running = controller_->Timer1.Enabled;
        Guard([this, file, was_running] { OpenChosenFile(file, was_running); });
    });
    music_ = new TMusicRoom(this, FileMenu, CustomItemOpen, ControlMenu, SeSkinStatusBar1);
    sync_ = new TSyncControls(this, ToolsMenu);
    show_branch_->Timekeeper = music_;

    // The size is set before CentreWindow below, so that the centring starts from the size the
    // window will have.
    placement_->ResizeWindow(kStartClientSize);
    // A first mirroring by hand, so that the widgets start with the controller's values and not
    // with their own.
    PlaybackChanged();
    SetShowOpen(false);
    placement_->CentreWindow();
    // The filter sees the events of the whole application and eventFilter uses input_ unchecked,
    // so it goes in only when everything is built.
    qApp->installEventFilter(this);
}

TMainFrm::~TMainFrm() {
    // Taken out first: events sent while the members go down would otherwise still reach input_.
    qApp->removeEventFilter(this);
    // FormDestroy: the show goes with the window.
    Timer1->stop();
    // The controller lets go of the video branch before it is closed, so it cannot call into a
    // closed one.
    if (video_mode_) {
        controller_->SetVideoBranch(nullptr);
        video_mode_->Close();
    }
    document_->Clear();
}

TLampListenDialog& TMainFrm::ShowListenDialog() {
    // Made at the first call with the window as parent, then shown again on later calls, so
    // repeated menu choices do not open more dialogs.
    if (!listen_dialog_) listen_dialog_ = new TLampListenDialog(this);
    listen_dialog_->show();
    listen_dialog_->raise();
    return *listen_dialog_;
}

void TMainFrm::Connect() {
    TPlaybackController* c = controller_.get();
    // Wraps a handler in Guard and ties the connection to the window's lifetime. The handlers keep
    // the plain pointer c, so controller_ must not be replaced after this.
    auto command = [this](auto* sender, auto signal, auto fn) {
        connect(sender, signal, this, [this, fn] { Guard(fn); });
    };
    command(open, &QToolButton::clicked, [this] { openClick(); });
    command(CustomItemOpen, &QAction::triggered, [this] { openClick(); });
    command(CustomItem7, &QAction::triggered, [this] { CustomItem7Click(); });
    command(Play, &QToolButton::clicked, [c] { c->PlayClick(); });
    command(CustomItemPlay, &QAction::triggered, [c] { c->PlayClick(); });
    command(Stop, &QToolButton::clicked, [c] { c->StopClick(); });
    command(CustomItemStop, &QAction::triggered, [c] { c->StopClick(); });
    command(Xunhuan, &QToolButton::clicked, [c] { c->XunhuanClick(); });
    command(Frist, &QToolButton::clicked, [c] { c->FristClick(); });
    command(last, &QToolButton::clicked, [c] { c->lastClick(); });
    command(Next, &QToolButton::clicked, [c] { c->NextClick(); });
    command(CustomItem1next, &QAction::triggered, [c] { c->NextClick(); });
    command(prior, &QToolButton::clicked, [c] { c->priorClick(); });
    command(CustomItem1Prior, &QAction::triggered, [c] { c->priorClick(); });
    command(SeSkinSpeedButton3, &QToolButton::clicked, [this] { SeSkinSpeedButton3Click(); });
    command(CustomItemExport, &QAction::triggered, [this] { SeSkinSpeedButton3Click(); });
    command(SeSkinButton2, &QPushButton::clicked, [this] { SeSkinButton2Click(); });
    command(SeSkinButton3, &QPushButton::clicked, [this] { SeSkinButton3Click(); });
    for (const auto& [item, key] : KeyItems) {
        // These menu entries take the same route as the keys, through RunKeyAction, so both do the
        // same thing.
        const TKeyCommand what = key;
        command(item, &QAction::triggered, [this, what] { RunKeyAction({what}); });
    }
    command(CustomItemAbout, &QAction::triggered, [this] { ShowAbout(); });
    for (QAction* item : CustomItem12Items) {
        const int tag = item->data().toInt();
        command(item, &QAction::triggered, [c, tag] { c->CustomItem18Click(tag); });
    }
    // valueChanged also fires when code sets the slider. PlaybackChanged therefore blocks the
    // signals while it mirrors, and only other changes arrive here as commands.
    connect(SeSkinTrackBar1, &QSlider::valueChanged, this,
            [this, c](int v) { Guard([c, v] { c->MovePosition(v); }); });
    connect(SeSkinTrackBar1, &QSlider::sliderPressed, this,
            [this, c] { Guard([c] { c->PositionPressed(); }); });
    connect(SeSkinTrackBar1, &QSlider::sliderReleased, this,
            [this, c] { Guard([c] { c->PositionReleased(); }); });
    connect(SeSkinTrackBar2, &QSlider::valueChanged, this,
            [this, c](int v) { Guard([c, v] { c->ChooseSpeed(v); }); });
    connect(SeSkinSpinEdit1, &QSpinBox::valueChanged, this,
            [this, c](int v) { Guard([c, v] { c->SetMultiplier(v); }); });
    // Not wrapped here, because Timer1Timer calls Guard itself, inside its own check against
    // nested ticks.
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(LoadTimer, &QTimer::timeout, this, [this] { LoadTimerTimer(); });
    // Once a number is entered, the keys are the player's again.
    connect(SeSkinSpinEdit1, &QSpinBox::editingFinished, this,
            [this] { SeSkinSpinEdit1->clearFocus(); });
}

// ---- mirroring ------------------------------------------------------------------------------

void TMainFrm::PlaybackChanged() {
    const TPlaybackController& c = *controller_;
    if (lamp_output_) lamp_output_->PlaybackChanged(c);
    if (sync_) sync_->PlaybackChanged(c);
    if (music_) music_->PlaybackChanged(c);
    {
        // Without the blockers, setting the range or value would come back as MovePosition,
        // ChooseSpeed or SetMultiplier, and copying the state would change it.
        const QSignalBlocker block1(SeSkinTrackBar1);
        const QSignalBlocker block2(SeSkinTrackBar2);
        const QSignalBlocker block3(SeSkinSpinEdit1);
        // The range goes before the value, because setValue clamps to the range in force: with an
        // old range of 0 to 100, a new position of 300 would end up at 100.
        SeSkinTrackBar1->setRange(c.SeSkinTrackBar1.Min(), c.SeSkinTrackBar1.Max());
        SeSkinTrackBar1->setValue(c.SeSkinTrackBar1.Position());
        SeSkinTrackBar2->setRange(c.SeSkinTrackBar2.Min(), c.SeSkinTrackBar2.Max());
        SeSkinTrackBar2->setValue(c.SeSkinTrackBar2.Position());
        SeSkinSpinEdit1->setValue(c.SeSkinSpinEdit1);
    }
    // Texts are written only when they differ, which saves the label a needless update on each
    // call.
    if (SeSkinLabel2->text() != c.SeSkinLabel2) SeSkinLabel2->setText(c.SeSkinLabel2);
    if (SeSkinLabel1->text() != c.SeSkinLabel1) SeSkinLabel1->setText(c.SeSkinLabel1);
    for (int i = 0; i < kMaxMultiplier; ++i)
        CustomItem12Items[i]->setChecked(c.CustomItem12Checked[i]);
    Play->setEnabled(c.PlayEnabled);
    CustomItemPlay->setEnabled(c.PlayEnabled);
    Stop->setEnabled(c.StopEnabled);
    CustomItemStop->setEnabled(c.StopEnabled);
    Xunhuan->setEnabled(c.XunhuanEnabled);
    Xunhuan->setChecked(c.LoopMode);
    LoopItem->setChecked(c.LoopMode);
    ShowTime();
    // The music part may ask for another tick than the controller's interval; until it exists the
    // interval is used as it is.
    const int tick = music_ ? music_->TickInterval(c.Timer1.Interval) : c.Timer1.Interval;
    // setInterval restarts a running QTimer, so writing the same value on each call would keep
    // pushing the next tick away. start() restarts as well, hence the isActive check below.
    if (Timer1->interval() != tick) Timer1->setInterval(tick);
    if (c.Timer1.Enabled && !Timer1->isActive()) Timer1->start();
    if (!c.Timer1.Enabled && Timer1->isActive()) Timer1->stop();
}

QString TMainFrm::StatusPanelText(int panel) const {
    return StatusPanels.at(panel)->text();
}

void TMainFrm::ShowTime() {
    // The time belongs to an open show only; in video mode the panel is hidden and its text left
    // alone.
    const bool shown = show_open_ && !controller_->VideoMode();
    if (shown) {
        const QString text = ShowTimeText(*controller_, document_->FrameCount);
        if (TimePanel->text() != text) TimePanel->setText(text);
    }
    // isHidden tells the panel's own flag, not whether it is on the screen, so the test also holds
    // before the window is shown. The call is made only when the flag has to change.
    if (TimePanel->isHidden() == shown) TimePanel->setVisible(shown);
}

QString AboutText() {
    // One arg call with both values fills the places in a single pass, so a percent sign in the
    // first value is not taken for a place of the second.
    return UiText(Msg::AboutText)
        .arg(QStringLiteral(NEONPLAY_VERSION), QStringLiteral(NEONPLAY_DOC_DIR));
}

void TMainFrm::ShowAbout() {
    ShowMessage({AboutText(), UiText(Msg::AboutCaption), QMessageBox::NoIcon});
}

// ---- start-up and opening -------------------------------------------------------------------

void TMainFrm::FormCreate(const TPlayerOptions& options) {
    TPlaybackController& c = *controller_;
    // Rounds to the nearest ten before dividing: 33 gives 3 and 35 gives 4.
    if (options.interval) Guard([&c, &options] { c.ChooseSpeed((*options.interval + 5) / 10); });
    if (!options.file.isEmpty()) {
        const TFileKind kind = CommandLineKind(
            options.file, ContentKindOfFile(QFile::encodeName(options.file).toStdString()));
        // Loop and start frame apply to the opened file, so they are skipped when the open fails.
        if (OpenFileAs(options.file, kind)) {
            Guard([&] {
                if (options.loop) c.XunhuanClick();
                if (options.frame) c.MovePosition(*options.frame);
            });
        }
    }
    if (options.full_screen) {
        // main shows the window only after FormCreate returns, so it has to be shown here before
        // it can go full screen.
        show();
        Guard([this] { SeSkinButton2Click(); });
    }
}

void TMainFrm::openClick() {
    // Read before the timer is switched off, since that changes the flag. The dialog runs its own
    // event loop, in which ticks would otherwise go on.
    const bool was_running = controller_->Timer1.Enabled;
    controller_->SetTimerEnabled(false);
    std::optional<QString> name;
    // A hook, when set, answers in place of the dialog; an empty result counts as cancelled in
    // both cases.
    if (OpenDialogHook) {
        name = OpenDialogHook();
    } else {
        const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(this, memory_->OpenFolder());
        if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            name = dialog->selectedFiles().front();
    }
    if (!name) {
        // Cancelling leaves things as they were: playback goes on only if it was running.
        // Otherwise the opener gets the flag and deals with it.
        if (was_running) controller_->SetTimerEnabled(true);
        return;
    }
    OpenChosenFile(*name, was_running);
}

void TMainFrm::OpenChosenFile(const QString& file_name, bool resume) {
    opener_->OpenChosen(file_name, resume);
}

bool TMainFrm::OpenFile(const QString& file_name) {
    // Only sequences are told by their content here, the rest by name; a command-line file goes by
    // its content first for each known kind.
    return OpenFileAs(file_name, ChosenFileKind(file_name));
}

bool TMainFrm::OpenFileAs(const QString& file_name, TFileKind kind) {
    return opener_->Open(file_name, kind);
}

void TMainFrm::LoadTimerTimer() {
    // Runs every 15 ms while LoadTimer is active, so a load is followed without holding up the
    // window.
    opener_->FollowLoad();
}

bool TMainFrm::LoadingShow() const {
    return opener_->Loading();
}

// ---- size and place -------------------------------------------------------------------------

void TMainFrm::LayoutShow() {
    placement_->LayoutShow();
}

void TMainFrm::LayoutVideo() {
    placement_->LayoutVideo();
}

void TMainFrm::SetWindowSize(int w, int h) {
    placement_->SetWindowSize({w, h});
}

void TMainFrm::ShowDisplaySurface() {
    placement_->ShowDisplaySurface();
}

void TMainFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placement_->Shown();
}

void TMainFrm::resizeEvent(QResizeEvent*) {
    placement_->Resized();
}

bool TMainFrm::FullScreen() const {
    return placement_->FullScreen();
}

double TMainFrm::PictureScale() const {
    return placement_->PictureScale();
}

bool TMainFrm::UserSized() const {
    return placement_->UserSized();
}

void TMainFrm::SetSpeedControlsVisible(bool visible) {
    ShowSpeedControls(visible);
}

void TMainFrm::SetExportEnabled(bool enabled) {
    EnableExport(enabled);
}

void TMainFrm::SetShowOpen(bool open) {
    // Set before ShowTime, which reads it to decide whether the time panel is seen.
    show_open_ = open;
    ShowTime();
    // An empty name tells the music part that no show is open. The opener must know the shown file
    // before SetShowOpen(true) is called.
    if (music_) music_->ShowChanged(open ? opener_->ShownFile() : QString());
    EmptyHint->setVisible(!open);
    SetExportEnabled(open);
}

// ---- full screen ----------------------------------------------------------------------------

void TMainFrm::SeSkinButton2Click() {
    placement_->EnterFullScreen();
}

void TMainFrm::LeaveFullScreen() {
    placement_->LeaveFullScreen();
}

void TMainFrm::FormKeyDown() {
    LeaveFullScreen();
}

void TMainFrm::ToggleFullScreen() {
    if (FullScreen())
        LeaveFullScreen();
    else
        SeSkinButton2Click();
}

void TMainFrm::RunKeyAction(const TKeyAction& action) {
    input_->RunKeyAction(action);
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the event for its receiver, whichever widget that is, so Filter must
    // claim only what is the player's.
    if (input_->Filter(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

// ---- other commands -------------------------------------------------------------------------

void TMainFrm::CustomItem7Click() {
    close();
}

void TMainFrm::SeSkinButton3Click() {
    QDesktopServices::openUrl(QUrl(QStringLiteral(NEONPLAY_MAKER_URL)));
}

void TMainFrm::SeSkinSpeedButton3Click() {
    // Playback is held while the export dialogs are up; the state is noted first so that it can be
    // taken up again.
    const bool was_running = Timer1->isActive();
    controller_->SetTimerEnabled(false);
    if (TForm6* form = export_dialogs_->Form6())
        form->SaveDialog1->setDirectory(memory_->ExportFolder());
    export_dialogs_->ShowRangeDialog();
    if (!was_running) return;
    // The buttons still say "playing": carry on as they say once the export dialogs are closed
    // (退出, Esc or the window's X: each finishes the dialog), unless Stop was pressed meanwhile.
    auto resume = [this] {
        if (controller_->StopEnabled) controller_->SetTimerEnabled(true);
    };
    TForm6* output = export_dialogs_->Form6();
    // The output dialog can still be open when ShowRangeDialog returns, and then playback waits
    // for it to finish. The connection is single-shot, or each export would leave another resume
    // on the same form.
    if (output && output->isVisible())
        connect(output, &QDialog::finished, this, resume, Qt::SingleShotConnection);
    else
        resume();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    opener_->Abandon();  // the worker stops with the window
    // Controller and Qt timer both stop before the surface is finalized, so no tick finds it gone.
    controller_->SetTimerEnabled(false);
    Timer1->stop();
    DXDraw1->Finalize();
    event->accept();
}

void TMainFrm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only the step from minimized to not minimized counts; going to maximized or full screen
        // from a normal window does not rebuild the surface.
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            ApplicationEvents1Restore();
    }
    QWidget::changeEvent(event);
}

void TMainFrm::ApplicationEvents1Restore() {
    // The surface is torn down and set up again around show(), so drawing starts on a fresh one
    // after a restore.
    DXDraw1->Finalize();
    show();
    DXDraw1->Initialize();
}

void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
    // An enter that is not accepted keeps Qt from delivering the drop, so the cursor already tells
    // that the data is no use.
    if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* event) {
    const std::optional<QString> name = DroppedFile(event->mimeData());
    if (!name) return;
    event->acceptProposedAction();
    OpenDropped(*name);
}

void TMainFrm::OpenDropped(const QString& name) {
    // Noted at the drop and carried along, because the open itself runs later from the event loop.
    const bool was_running = controller_->Timer1.Enabled;
    // Leave the drop handler before a message box can come up.
    QTimer::singleShot(0, this, [this, name, was_running] { OpenChosenFile(name, was_running); });
}

// ---- timer and errors -----------------------------------------------------------------------

void TMainFrm::Timer1Timer() {
    if (in_tick_) return;  // a message box inside a tick runs its own event loop
    in_tick_ = true;
    // in_tick_ is cleared by a plain assignment, so an exception that got out of Guard would leave
    // it set and all later ticks would return at once.
    Guard([this] { controller_->Timer1Timer(); });
    in_tick_ = false;
}

// Stops playback and reports the error; main's application object also sends exceptions here that
// escape an event handler. Playback ends first because the message box runs an event loop, in
// which further ticks could fail and stack up more boxes.
void TMainFrm::ApplicationEvents1Exception(const std::exception& error) {
    controller_->EndPlayback();
    Timer1->stop();
    // The message must not hide behind a full-screen show.
    try {
        // Leaving full screen may fail as well; that second error is dropped so that the first one
        // still gets reported.
        LeaveFullScreen();
    } catch (const std::exception&) {
    }
    const QString detail = QString::fromStdString(ChineseErrorText(error));
    if (dynamic_cast<const OutOfMemoryError*>(&error)) {
        // Without memory the show cannot go on: release it, keep the program.
        opener_->ReleaseAll();
        ShowMessage({kOutOfMemoryText.arg(detail), kErrorCaption, QMessageBox::Critical});
        return;
    }
    ShowMessage({kPlaybackErrorText.arg(detail), kErrorCaption, QMessageBox::Critical});
}

void TMainFrm::ShowMessage(const TMessage& message) {
    // A hook, when set, takes the message and no box appears, so the call returns without waiting
    // for the user.
    if (MessageHook) {
        MessageHook(message);
        return;
    }
    QMessageBox box(message.icon, message.caption, message.text, QMessageBox::Ok, this);
    box.exec();
}

// Takes ownership of the mode, which must not be null. The others get plain pointers first, since
// mode is empty after the move; the object itself stays where it is, so the pointers hold. A mode
// installed earlier is destroyed only by the last line, when all of them have the new one.
void TMainFrm::InstallVideoMode(std::unique_ptr<TVideoMode> mode) {
    controller_->SetVideoBranch(mode.get());
    mode->SetHost(placement_.get());
    placement_->SetVideoMode(mode.get());
    opener_->SetVideoMode(mode.get());
    video_mode_ = std::move(mode);
}

// ---- remembered choices ---------------------------------------------------------------------

void TMainFrm::ApplyMemory(const TPlayerMemory& memory) {
    // Brings back the stored choices, and main calls it before FormCreate so that the command line
    // can override them. A speed or position that was not stored leaves the present one alone.
    memory_->Apply(memory);
    TPlaybackController& c = *controller_;
    Guard([&] {
        if (memory.speed) c.ChooseSpeed(*memory.speed);
        // The stored number may lie outside the range, so it is clamped before it takes the same
        // way as a menu choice.
        c.CustomItem18Click(std::clamp(memory.multiplier, kMinMultiplier, kMaxMultiplier));
    });
    OriginalSizeItem->setChecked(memory.original_size_full_screen);
    music_->SetMusicOn(memory.music_on);
    music_->SetOffsetMs(memory.audio_offset_ms);
    if (memory.window_position) placement_->MoveTo(*memory.window_position);
}

TPlayerMemory TMainFrm::Memory() const {
    // Starts from what the memory part holds and overwrites the values that live in the controls
    // and the controller. It reads them from the widgets, so it has to be called while the window
    // exists.
    TPlayerMemory m = memory_->Stored();
    m.speed = controller_->ChosenSpeed();
    m.multiplier = controller_->SeSkinSpinEdit1;
    m.original_size_full_screen = OriginalSizeItem->isChecked();
    m.music_on = music_->MusicOn();
    m.audio_offset_ms = music_->OffsetMs();
    // Where the normal window stands, also while it is full screen.
    m.window_position = placement_->NormalPosition();
    return m;
}

void TMainFrm::Remember(const QString& opened_file) {
    memory_->Remember(opened_file);
    // Whether it was a channel show is asked of the document, so the file must be loaded before
    // this is called.
    channel_layout_->ShowOpened(opened_file, document_->ChannelShow() != nullptr);
}

ChannelShowLook TMainFrm::ChannelLookFor(const QString& file) {
    return channel_layout_->LookFor(file);
}

}  // namespace np
