#include "app/main_window.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "app/display_widget.h"
#include "app/lamp_output_controls.h"
#include "app/layout.h"
#include "app/look.h"
#include "app/position_bar.h"
#include "app/texts.h"
#include "app/video_mode.h"
#include "app/window_fit.h"
#include "core/app_icon.h"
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
            if (pattern.toLower() != pattern) patterns << pattern.toLower();
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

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
    Timer1->setTimerType(Qt::PreciseTimer);
    LoadTimer = new QTimer(this);
    LoadTimer->setInterval(15);
    BuildPanel1();
    BuildPanel2();
    BuildPanel3();
    BuildMenus();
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
    Connect();
    export_dialogs_ = std::make_unique<TExportDialogs>(this, *document_, IconPicture());
    if (TForm6* form = export_dialogs_->Form6())
        form->ShowFile = [this] { return opener_->ShownFile(); };
    // The folder of the file the output dialog was given is the save dialog's next start.
    if (TForm6* form = export_dialogs_->Form6())
        connect(form, &QDialog::finished, this, [this, form] {
            const QString chosen = form->LabeledEdit1->text().trimmed();
            if (!chosen.isEmpty()) memory_.export_folder = QFileInfo(chosen).absolutePath();
        });
    lamp_output_ = new TLampOutputControls(this, ToolsMenu, SeSkinStatusBar1, *document_);
    show_branch_->OnFrameShown = [this](std::int32_t frame) { lamp_output_->FrameShown(frame); };

    placement_->ResizeWindow(kStartClientSize);
    PlaybackChanged();
    SetShowOpen(false);
    placement_->CentreWindow();
    qApp->installEventFilter(this);
}

TMainFrm::~TMainFrm() {
    qApp->removeEventFilter(this);
    // FormDestroy: the show goes with the window.
    Timer1->stop();
    if (video_mode_) {
        controller_->SetVideoBranch(nullptr);
        video_mode_->Close();
    }
    document_->Clear();
}

// ---- building -------------------------------------------------------------------------------

QToolButton* TMainFrm::AddToolButton(const QString& name, const QString& hint, const QIcon& icon) {
    auto* button = new QToolButton(SeSkinToolBar1);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(28, 26);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    SeSkinToolBar1->addWidget(button);
    return button;
}

void TMainFrm::BuildPanel1() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    SeSkinMenuBar1 = new QMenuBar(Panel1);
    SeSkinMenuBar1->setObjectName(QStringLiteral("SeSkinMenuBar1"));
    SeSkinMenuBar1->setFixedHeight(24);
    SeSkinMenuBar1->setNativeMenuBar(false);
    column->addWidget(SeSkinMenuBar1);

    SeSkinToolBar1 = new QToolBar(Panel1);
    SeSkinToolBar1->setObjectName(QStringLiteral("SeSkinToolBar1"));
    SeSkinToolBar1->setFixedHeight(32);
    SeSkinToolBar1->setMovable(false);
    SeSkinToolBar1->setFloatable(false);
    SeSkinToolBar1->setContentsMargins(4, 0, 4, 0);
    open = AddToolButton(QStringLiteral("open"), QStringLiteral("打开动画"),
                         ToolIcon(TToolGlyph::Open));
    SeSkinSpeedButton3 = AddToolButton(QStringLiteral("SeSkinSpeedButton3"),
                                       QStringLiteral("制作AVI文件"), ToolIcon(TToolGlyph::Export));
    Play =
        AddToolButton(QStringLiteral("Play"), QStringLiteral("播放"), ToolIcon(TToolGlyph::Play));
    Stop =
        AddToolButton(QStringLiteral("Stop"), QStringLiteral("停止"), ToolIcon(TToolGlyph::Stop));
    Xunhuan = AddToolButton(QStringLiteral("Xunhuan"), QStringLiteral("循环开关"),
                            ToolIcon(TToolGlyph::Loop));
    Xunhuan->setCheckable(true);
    Frist =
        AddToolButton(QStringLiteral("Frist"), QStringLiteral("开始"), ToolIcon(TToolGlyph::First));
    Next =
        AddToolButton(QStringLiteral("Next"), QStringLiteral("快进"), ToolIcon(TToolGlyph::Next));
    prior =
        AddToolButton(QStringLiteral("prior"), QStringLiteral("快退"), ToolIcon(TToolGlyph::Prior));
    last =
        AddToolButton(QStringLiteral("last"), QStringLiteral("结束"), ToolIcon(TToolGlyph::Last));

    SeSkinSpinEdit1 = new QSpinBox(SeSkinToolBar1);
    SeSkinSpinEdit1->setObjectName(QStringLiteral("SeSkinSpinEdit1"));
    SeSkinSpinEdit1->setRange(kMinMultiplier, kMaxMultiplier);
    SeSkinSpinEdit1->setFocusPolicy(Qt::ClickFocus);
    SeSkinSpinEdit1->setFixedWidth(44);
    SeSkinSpinEdit1->setAcceptDrops(false);
    SeSkinToolBar1->addWidget(SeSkinSpinEdit1);
    SeSkinLabel3 = new QLabel(QStringLiteral(" 倍速   "), SeSkinToolBar1);
    SeSkinLabel3->setObjectName(QStringLiteral("SeSkinLabel3"));
    SeSkinToolBar1->addWidget(SeSkinLabel3);
    SeSkinButton2 =
        new QPushButton(ToolIcon(TToolGlyph::FullScreen), QStringLiteral("全屏"), SeSkinToolBar1);
    SeSkinButton2->setObjectName(QStringLiteral("SeSkinButton2"));
    SeSkinButton2->setFocusPolicy(Qt::NoFocus);
    SeSkinToolBar1->addWidget(SeSkinButton2);
    column->addWidget(SeSkinToolBar1);

    Panel4 = new QWidget(Panel1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setAttribute(Qt::WA_StyledBackground);
    Panel4->setFixedHeight(kPanel1Height - 24 - 32);
    auto* row = new QHBoxLayout(Panel4);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto label = [this](const QString& name, const QString& text, int width) {
        auto* l = new QLabel(text, Panel4);
        l->setObjectName(name);
        if (width > 0) l->setFixedWidth(width);
        return l;
    };
    auto slider = [](auto* s, const QString& name) {
        s->setObjectName(name);
        s->setFocusPolicy(Qt::NoFocus);
        return s;
    };
    SeSkinLabel4 = label(QStringLiteral("SeSkinLabel4"), QStringLiteral("影像"), 0);
    SeSkinTrackBar1 =
        slider(new TPositionBar(Qt::Horizontal, Panel4), QStringLiteral("SeSkinTrackBar1"));
    SeSkinLabel2 = label(QStringLiteral("SeSkinLabel2"), QString(), 70);
    auto* divider = new QFrame(Panel4);
    divider->setObjectName(QStringLiteral("Divider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    SeSkinLabel5 = label(QStringLiteral("SeSkinLabel5"), QStringLiteral("速度"), 0);
    SeSkinTrackBar2 =
        slider(new QSlider(Qt::Horizontal, Panel4), QStringLiteral("SeSkinTrackBar2"));
    SeSkinTrackBar2->setFixedWidth(100);
    SeSkinLabel1 = label(QStringLiteral("SeSkinLabel1"), QString(), 56);
    row->addWidget(SeSkinLabel4);
    row->addWidget(SeSkinTrackBar1, 1);
    row->addWidget(SeSkinLabel2);
    row->addWidget(divider);
    row->addWidget(SeSkinLabel5);
    row->addWidget(SeSkinTrackBar2);
    row->addWidget(SeSkinLabel1);
    column->addWidget(Panel4);
    Panel1->setFixedHeight(kPanel1Height);
}

void TMainFrm::BuildPanel2() {
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAttribute(Qt::WA_StyledBackground);

    DXDraw1->setParent(Panel2);
    DXDraw1->setObjectName(QStringLiteral("DXDraw1"));
    DXDraw1->setGeometry(0, 0, 1, 1);

    Panel5 = new QWidget(Panel2);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setAttribute(Qt::WA_StyledBackground);
    Panel5->setGeometry(0, 0, 185, 81);
    Panel5->hide();

    Image2 = new QLabel(Panel2);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QPixmap::fromImage(AppIcon()));
    Image2->setScaledContents(true);
    Image2->setAttribute(Qt::WA_TranslucentBackground);
    Image2->resize(kImage2Size);
    Image2->hide();

    EmptyHint =
        new QLabel(QStringLiteral("按 Ctrl+O 打开文件\n或把动画文件、AVI文件拖到这里"), Panel2);
    EmptyHint->setObjectName(QStringLiteral("EmptyHint"));
    EmptyHint->setAlignment(Qt::AlignCenter);
    EmptyHint->setStyleSheet(QStringLiteral("color: #a0a0a0; background: transparent;"));
    EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMainFrm::BuildPanel3() {
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(Panel3);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);

    SeSkinStatusBar1 = new QWidget(Panel3);
    SeSkinStatusBar1->setObjectName(QStringLiteral("SeSkinStatusBar1"));
    auto* panels = new QHBoxLayout(SeSkinStatusBar1);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    const int widths[2] = {50, 85};
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(SeSkinStatusBar1);
        StatusPanels[i]->setFixedWidth(widths[i]);
        panels->addWidget(StatusPanels[i]);
    }
    StatusPanels[0]->setText(kReadyText);
    row->addWidget(SeSkinStatusBar1);
    row->addStretch(1);

    SeSkinButton3 =
        new QPushButton(QStringLiteral(NEONPLAY_MAKER_NAME "  " NEONPLAY_MAKER_URL), Panel3);
    SeSkinButton3->setObjectName(QStringLiteral("SeSkinButton3"));
    SeSkinButton3->setCursor(Qt::PointingHandCursor);
    SeSkinButton3->setFocusPolicy(Qt::NoFocus);
    SeSkinButton3->setFlat(true);
    row->addWidget(SeSkinButton3);
}

void TMainFrm::BuildMenus() {
    FileMenu = SeSkinMenuBar1->addMenu(QStringLiteral("  文件  "));
    CustomItemOpen = FileMenu->addAction(QStringLiteral("打开动画"));
    CustomItemOpen->setShortcut(QKeySequence::Open);
    RecentMenu = FileMenu->addMenu(QStringLiteral("最近打开"));
    RebuildRecentMenu();
    FileMenu->addSeparator();
    CustomItem7 = FileMenu->addAction(QStringLiteral("退出"));
    CustomItem7->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    ControlMenu = SeSkinMenuBar1->addMenu(QStringLiteral("  控制  "));
    CustomItemPlay = ControlMenu->addAction(QStringLiteral("播放"));
    CustomItemPlay->setShortcut(KeyOf(TKeyCommand::PlayStop));
    CustomItemStop = ControlMenu->addAction(QStringLiteral("停止"));
    CustomItemStop->setShortcut(KeyOf(TKeyCommand::PlayStop));
    ControlMenu->addSeparator();
    CustomItem12 = ControlMenu->addMenu(QStringLiteral("快放倍数"));
    for (int tag = 1; tag <= kMaxMultiplier; ++tag) {
        QAction* item = CustomItem12->addAction(QStringLiteral("%1X").arg(tag));
        item->setCheckable(true);
        item->setData(tag);
        item->setShortcut(KeyOf(TKeyCommand::Multiplier, tag));
        CustomItem12Items[tag - 1] = item;
    }
    ControlMenu->addSeparator();
    CustomItem1next = ControlMenu->addAction(QStringLiteral("前进"));
    CustomItem1next->setShortcut(KeyOf(TKeyCommand::TenForward));
    CustomItem1Prior = ControlMenu->addAction(QStringLiteral("后退"));
    CustomItem1Prior->setShortcut(KeyOf(TKeyCommand::TenBack));
    ControlMenu->addSeparator();
    OriginalSizeItem = ControlMenu->addAction(QStringLiteral("全屏时按原尺寸"));
    OriginalSizeItem->setCheckable(true);

    ToolsMenu = SeSkinMenuBar1->addMenu(QStringLiteral("  工具  "));
    CustomItemExport = ToolsMenu->addAction(QStringLiteral("制作AVI文件"));
    CustomItemExport->setShortcut(KeyOf(TKeyCommand::Export));

    HelpMenu = SeSkinMenuBar1->addMenu(QStringLiteral("  帮助  "));
    CustomItemAbout = HelpMenu->addAction(QStringLiteral("关于"));

    // Shortcuts work while the menu bar is hidden as well.
    addAction(CustomItemOpen);
    addAction(CustomItem7);
}

void TMainFrm::Connect() {
    TPlaybackController* c = controller_.get();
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
    for (QAction* item : CustomItem12Items) {
        const int tag = item->data().toInt();
        command(item, &QAction::triggered, [c, tag] { c->CustomItem18Click(tag); });
    }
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
    {
        const QSignalBlocker block1(SeSkinTrackBar1);
        const QSignalBlocker block2(SeSkinTrackBar2);
        const QSignalBlocker block3(SeSkinSpinEdit1);
        SeSkinTrackBar1->setRange(c.SeSkinTrackBar1.Min(), c.SeSkinTrackBar1.Max());
        SeSkinTrackBar1->setValue(c.SeSkinTrackBar1.Position());
        SeSkinTrackBar2->setRange(c.SeSkinTrackBar2.Min(), c.SeSkinTrackBar2.Max());
        SeSkinTrackBar2->setValue(c.SeSkinTrackBar2.Position());
        SeSkinSpinEdit1->setValue(c.SeSkinSpinEdit1);
    }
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
    if (Timer1->interval() != c.Timer1.Interval) Timer1->setInterval(c.Timer1.Interval);
    if (c.Timer1.Enabled && !Timer1->isActive()) Timer1->start();
    if (!c.Timer1.Enabled && Timer1->isActive()) Timer1->stop();
}

QString TMainFrm::StatusPanelText(int panel) const {
    return StatusPanels.at(panel)->text();
}

// ---- start-up and opening -------------------------------------------------------------------

void TMainFrm::FormCreate(const TPlayerOptions& options) {
    TPlaybackController& c = *controller_;
    if (options.interval) Guard([&c, &options] { c.ChooseSpeed((*options.interval + 5) / 10); });
    if (!options.file.isEmpty()) {
        const TFileKind kind = CommandLineKind(
            options.file, ContentKindOfFile(QFile::encodeName(options.file).toStdString()));
        if (OpenFileAs(options.file, kind)) {
            Guard([&] {
                if (options.loop) c.XunhuanClick();
                if (options.frame) c.MovePosition(*options.frame);
            });
        }
    }
    if (options.full_screen) {
        show();
        Guard([this] { SeSkinButton2Click(); });
    }
}

void TMainFrm::openClick() {
    const bool was_running = controller_->Timer1.Enabled;
    controller_->SetTimerEnabled(false);
    std::optional<QString> name;
    if (OpenDialogHook) {
        name = OpenDialogHook();
    } else {
        QFileDialog dialog(this, QStringLiteral("打开动画"));
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(OpenDialogNameFilters());
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setDirectory(DialogFolder(memory_.open_folder));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().front();
    }
    if (!name) {
        if (was_running) controller_->SetTimerEnabled(true);
        return;
    }
    OpenChosenFile(*name, was_running);
}

void TMainFrm::OpenChosenFile(const QString& file_name, bool resume) {
    opener_->OpenChosen(file_name, resume);
}

bool TMainFrm::OpenFile(const QString& file_name) {
    return OpenFileAs(file_name, FileKindOf(file_name));
}

bool TMainFrm::OpenFileAs(const QString& file_name, TFileKind kind) {
    return opener_->Open(file_name, kind);
}

void TMainFrm::LoadTimerTimer() {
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

void TMainFrm::ShowVideoPanel() {
    placement_->ShowVideoPanel();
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
    for (QWidget* w : {static_cast<QWidget*>(SeSkinSpinEdit1), static_cast<QWidget*>(SeSkinLabel3),
                       static_cast<QWidget*>(SeSkinLabel5), static_cast<QWidget*>(SeSkinTrackBar2),
                       static_cast<QWidget*>(SeSkinLabel1)})
        w->setVisible(visible);
    // The tool bar holds its widgets through actions.
    for (QAction* a : SeSkinToolBar1->actions()) {
        QWidget* w = SeSkinToolBar1->widgetForAction(a);
        if (w == SeSkinSpinEdit1 || w == SeSkinLabel3) a->setVisible(visible);
    }
}

void TMainFrm::SetExportEnabled(bool enabled) {
    SeSkinSpeedButton3->setEnabled(enabled);
    CustomItemExport->setEnabled(enabled);
}

void TMainFrm::SetShowOpen(bool open) {
    show_open_ = open;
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
    TPlaybackController& c = *controller_;
    switch (action.command) {
        case TKeyCommand::PlayStop:
            if (c.Timer1.Enabled)
                c.StopClick();
            else
                c.PlayClick();
            break;
        case TKeyCommand::FrameBack:
            c.StepFrames(-1);
            break;
        case TKeyCommand::FrameForward:
            c.StepFrames(1);
            break;
        case TKeyCommand::TenBack:
            c.priorClick();
            break;
        case TKeyCommand::TenForward:
            c.NextClick();
            break;
        case TKeyCommand::First:
            c.FristClick();
            break;
        case TKeyCommand::Last:
            c.lastClick();
            break;
        case TKeyCommand::ToggleFullScreen:
            ToggleFullScreen();
            break;
        // A shorter interval is a lower speed-bar position.
        case TKeyCommand::Faster:
            if (!SeSkinTrackBar2->isHidden()) c.ChooseSpeed(c.SeSkinTrackBar2.Position() - 1);
            break;
        case TKeyCommand::Slower:
            if (!SeSkinTrackBar2->isHidden()) c.ChooseSpeed(c.SeSkinTrackBar2.Position() + 1);
            break;
        case TKeyCommand::Loop:
            c.XunhuanClick();
            break;
        case TKeyCommand::Export:
            if (CustomItemExport->isEnabled()) SeSkinSpeedButton3Click();
            break;
        case TKeyCommand::Multiplier:
            c.CustomItem18Click(action.multiplier);
            break;
    }
}

namespace {

bool EditingKey(const TKeyAction& action, int key) {
    switch (action.command) {
        case TKeyCommand::Multiplier:
        case TKeyCommand::FrameBack:
        case TKeyCommand::FrameForward:
        case TKeyCommand::First:
        case TKeyCommand::Last:
            return true;
        case TKeyCommand::ToggleFullScreen:
            return key != Qt::Key_F11;
        default:
            return false;
    }
}

}  // namespace

bool TMainFrm::IsInThisWindow(QObject* watched) const {
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == this;
    // The video picture may live in a window of its own inside ours.
    for (auto* w = qobject_cast<QWindow*>(watched); w; w = w->parent())
        if (w == windowHandle()) return true;
    return false;
}

bool TMainFrm::FilterWindowInput(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const std::optional<TKeyAction> action = KeyActionOf(key->key(), key->modifiers());
            if (!action) return false;
            // Typing into the multiplier keeps its digits, cursor keys and Enter.
            if (focusWidget() == SeSkinSpinEdit1 && EditingKey(*action, key->key())) return false;
            // Our keys run here, never as the menus' shortcuts.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                Guard([this, &action] { RunKeyAction(*action); });
            return true;
        }
        case QEvent::MouseButtonPress:
            swallow_double_click_ = false;
            return false;
        case QEvent::MouseButtonDblClick: {
            if (std::exchange(swallow_double_click_, false)) return true;
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget != Panel2 && !Panel2->isAncestorOf(widget)) return false;
            Guard([this] { SeSkinButton2Click(); });
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!DroppedFile(drag->mimeData())) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::optional<QString> name = DroppedFile(drop->mimeData());
            if (!name) return false;
            drop->acceptProposedAction();
            OpenDropped(*name);
            return true;
        }
        default:
            return false;
    }
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    if (!IsInThisWindow(watched)) return QWidget::eventFilter(watched, event);
    if (!FullScreen()) {
        if (FilterWindowInput(watched, event)) return true;
        return QWidget::eventFilter(watched, event);
    }
    // Only input to this window; a message box over it keeps its keys.
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Keys leave full screen instead of running shortcuts.
            event->accept();
            return true;
        case QEvent::KeyPress:
            Guard([this] { FormKeyDown(); });
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            swallow_double_click_ = event->type() == QEvent::MouseButtonPress;
            Guard([this] { LeaveFullScreen(); });
            return true;
        default:
            break;
    }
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
    const bool was_running = Timer1->isActive();
    controller_->SetTimerEnabled(false);
    if (TForm6* form = export_dialogs_->Form6())
        form->SaveDialog1->setDirectory(DialogFolder(memory_.export_folder));
    export_dialogs_->ShowRangeDialog();
    if (!was_running) return;
    // The buttons still say "playing": carry on as they say once the export dialogs are closed
    // (退出, Esc or the window's X: each finishes the dialog), unless Stop was pressed meanwhile.
    auto resume = [this] {
        if (controller_->StopEnabled) controller_->SetTimerEnabled(true);
    };
    TForm6* output = export_dialogs_->Form6();
    if (output && output->isVisible())
        connect(output, &QDialog::finished, this, resume, Qt::SingleShotConnection);
    else
        resume();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    opener_->Abandon();  // the worker stops with the window
    controller_->SetTimerEnabled(false);
    Timer1->stop();
    DXDraw1->Finalize();
    event->accept();
}

void TMainFrm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            ApplicationEvents1Restore();
    }
    QWidget::changeEvent(event);
}

void TMainFrm::ApplicationEvents1Restore() {
    DXDraw1->Finalize();
    show();
    DXDraw1->Initialize();
}

std::optional<QString> DroppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty() || !mime->urls().front().isLocalFile())
        return std::nullopt;
    return mime->urls().front().toLocalFile();
}

void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* event) {
    const std::optional<QString> name = DroppedFile(event->mimeData());
    if (!name) return;
    event->acceptProposedAction();
    OpenDropped(*name);
}

void TMainFrm::OpenDropped(const QString& name) {
    const bool was_running = controller_->Timer1.Enabled;
    // Leave the drop handler before a message box can come up.
    QTimer::singleShot(0, this, [this, name, was_running] { OpenChosenFile(name, was_running); });
}

// ---- timer and errors -----------------------------------------------------------------------

void TMainFrm::Timer1Timer() {
    if (in_tick_) return;  // a message box inside a tick runs its own event loop
    in_tick_ = true;
    Guard([this] { controller_->Timer1Timer(); });
    in_tick_ = false;
}

void TMainFrm::ApplicationEvents1Exception(const std::exception& error) {
    controller_->EndPlayback();
    Timer1->stop();
    // The message must not hide behind a full-screen show.
    try {
        LeaveFullScreen();
    } catch (const std::exception&) {
    }
    const QString detail = QString::fromStdString(ErrorText(error));
    if (dynamic_cast<const OutOfMemoryError*>(&error)) {
        // Without memory the show cannot go on: release it, keep the program.
        opener_->ReleaseAll();
        ShowMessage({kOutOfMemoryText.arg(detail), kErrorCaption, QMessageBox::Critical});
        return;
    }
    ShowMessage({kPlaybackErrorText.arg(detail), kErrorCaption, QMessageBox::Critical});
}

void TMainFrm::ShowMessage(const TMessage& message) {
    if (MessageHook) {
        MessageHook(message);
        return;
    }
    QMessageBox box(message.icon, message.caption, message.text, QMessageBox::Ok, this);
    box.exec();
}

void TMainFrm::InstallVideoMode(std::unique_ptr<TVideoMode> mode) {
    controller_->SetVideoBranch(mode.get());
    mode->SetHost(placement_.get());
    placement_->SetVideoMode(mode.get());
    opener_->SetVideoMode(mode.get());
    video_mode_ = std::move(mode);
}

// ---- remembered choices ---------------------------------------------------------------------

void TMainFrm::ApplyMemory(const TPlayerMemory& memory) {
    memory_ = memory;
    TPlaybackController& c = *controller_;
    Guard([&] {
        c.ChooseSpeed(memory.speed);
        c.CustomItem18Click(std::clamp(memory.multiplier, kMinMultiplier, kMaxMultiplier));
    });
    OriginalSizeItem->setChecked(memory.original_size_full_screen);
    RebuildRecentMenu();
    if (memory.window_position) placement_->MoveTo(*memory.window_position);
}

TPlayerMemory TMainFrm::Memory() const {
    TPlayerMemory m = memory_;
    m.speed = controller_->PlaySpeed;
    m.multiplier = controller_->SeSkinSpinEdit1;
    m.original_size_full_screen = OriginalSizeItem->isChecked();
    // Where the normal window stands, also while it is full screen.
    m.window_position = placement_->NormalPosition();
    return m;
}

void TMainFrm::Remember(const QString& opened_file) {
    memory_.recent = AddRecentFile(memory_.recent, opened_file);
    memory_.open_folder = QFileInfo(opened_file).absolutePath();
    RebuildRecentMenu();
}

QString TMainFrm::DialogFolder(const QString& remembered) const {
    // The last folder used, else the open show's own folder.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    if (!memory_.recent.isEmpty()) return QFileInfo(memory_.recent.front()).absolutePath();
    return QString();
}

void TMainFrm::RebuildRecentMenu() {
    // An entry may be rebuilt away while its own triggered signal runs.
    for (QAction* item : RecentMenu->actions()) {
        RecentMenu->removeAction(item);
        item->deleteLater();
    }
    for (const QString& file : memory_.recent) {
        QAction* item = RecentMenu->addAction(QFileInfo(file).fileName());
        item->setToolTip(file);
        item->setData(file);
        connect(item, &QAction::triggered, this, [this, file] {
            const bool was_running = controller_->Timer1.Enabled;
            if (!QFileInfo::exists(file)) {
                // A file that is gone leaves the list.
                memory_.recent.removeAll(file);
                RebuildRecentMenu();
            }
            Guard([this, file, was_running] { OpenChosenFile(file, was_running); });
        });
    }
    RecentMenu->setEnabled(!memory_.recent.isEmpty());
}

}  // namespace np
