/*
 * Takes the user from a frame range to a written file. TExportDialogs owns both dialogs, links
 * them to each other and gives the output dialog access to the show. The range dialog checks its
 * fields on OK and then shows the output dialog, which reads those fields again on Start, picks
 * the kind of export from the file name and builds a plan. RunWithGauge runs each planned export
 * on the window's own thread, handling events whenever the export asks about cancelling, while
 * TExportInputGuard holds back other input. The outcome, good or bad, ends in one message.
 */
#include "export/dialogs/export_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <filesystem>

#include "app/file_dialogs.h"
#include "audio/show_music.h"
#include "core/app_icon.h"
#include "core/error_wording.h"
#include "core/errors.h"
#include "core/replacing_file.h"
#include "core/ui_text.h"
#include "export/dialogs/frame_rate_spin_box.h"
#include "export/export_kind.h"
#include "export/export_loop.h"
#include "export/export_speed.h"
#include "export/fseq_export.h"
#include "export/fseq_recode.h"
#include "export/video_export.h"
#include "export/video_music.h"
#include "show/fseq_sequence.h"
#include "show/show_document.h"

namespace np {
namespace {

// The save dialog's kinds; the first one is the AVI file of old.
constexpr struct {
    // Also the key by which the filterSelected handler finds the kind, so it has to match the
    // dialog's filter text exactly.
    const char* filter;
    const char* suffix;
    TExportKind kind;
} kSaveKinds[] = {{Chinese(Msg::SaveKindAvi), "avi", TExportKind::Avi},
                  {Chinese(Msg::SaveKindMp4), "mp4", TExportKind::Mp4},
                  {Chinese(Msg::SaveKindWebM), "webm", TExportKind::WebM},
                  {Chinese(Msg::SaveKindGif), "gif", TExportKind::Gif},
                  {Chinese(Msg::SaveKindFseq), "fseq", TExportKind::Fseq}};

// The size choice: what it shows and the size it asks for.
constexpr struct {
    // Entries go into the combo box in this order, and ChosenSize uses the box's index to look
    // them up here.
    const char* item;
    const char* size;
} kSizeChoices[] = {
    {Chinese(Msg::ExportSizeOriginal), ""}, {"720p", "720p"}, {"1080p", "1080p"}, {"4K", "2160p"}};

// What the dialog says of the kind being written: its title, the file name's label, the
// gauge's and the save dialog's title. An AVI file keeps the texts it has always had.
struct TKindTexts {
    QString title, file_name, progress, save_title;
};

TKindTexts TextsFor(TExportKind kind) {
    // MP4 is the starting value, so its case only has to leave the switch; AVI returns early with
    // fixed texts.
    Msg word = Msg::ExportKindMp4;
    switch (kind) {
        case TExportKind::Avi:
            return {UiText(Msg::ExportOutputTitle), UiText(Msg::ExportFileName),
                    UiText(Msg::ExportProgress), UiText(Msg::ExportSaveTitle)};
        case TExportKind::Mp4:
            break;
        case TExportKind::WebM:
            word = Msg::ExportKindWebM;
            break;
        case TExportKind::Gif:
            word = Msg::ExportKindGif;
            break;
        case TExportKind::PngSequence:
            word = Msg::ExportKindPng;
            break;
        case TExportKind::Fseq:
            word = Msg::ExportKindFseq;
            break;
    }
    const QString name = UiText(word);
    return {UiText(Msg::ExportOutputTitleOf).arg(name), UiText(Msg::ExportFileNameOf),
            UiText(Msg::ExportProgressOf).arg(name), UiText(Msg::ExportSaveTitleOf).arg(name)};
}

// Any name that is not of another kind is an AVI file, as it has always been.
TExportKind KindOfEntered(const QString& name) {
    return ExportKindOfName(name.toStdString()).value_or(TExportKind::Avi);
}

QString CancelledText(std::int64_t frames_kept) {
    if (frames_kept == 0) return UiText(Msg::ExportCancelledEmpty);
    return UiText(Msg::ExportCancelledKept).arg(frames_kept);
}

bool IsVideoName(const QString& name) {
    const std::optional<TExportKind> kind = ExportKindOfName(name.toStdString());
    return kind && IsVideoKind(*kind);
}

// While an export runs, only its cancel button takes input: the export holds the show, and
// nothing else may start, close or change it until the export ends.
class TExportInputGuard : public QObject {
  public:
    explicit TExportInputGuard(QWidget* allowed) : allowed_(allowed) {
        // Installed on the application, the filter sees events before their receivers do, dialogs
        // and main window alike.
        qApp->installEventFilter(this);
    }
    ~TExportInputGuard() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Input reaches a window first and is passed on to its widget: judge it there.
        auto* widget = qobject_cast<QWidget*>(watched);
        // False lets the event through. Objects that are not widgets pass too, as their input is
        // judged when it reaches the widget.
        if (!widget || widget == allowed_) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::DragEnter:
            case QEvent::Drop:
            case QEvent::Close:
                event->ignore();  // a close event left accepted would still close
                return true;
            // Painting and timers go on, so the gauge and figures still show up.
            default:
                return false;
        }
    }

  private:
    QObject* allowed_;
};

// The sink keeps the bare owner pointer, so it must not be used after the owner is gone; both
// dialogs store it as their own member. The call blocks until the box is closed.
TMessageSink BoxSink(QWidget* owner) {
    return [owner](QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
        box.exec();
    };
}

void CentreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = w->frameGeometry().size();
    // The area's origin counts as well: a 400 × 300 dialog in a 1920 × 1040 area starting at (0,
    // 40) goes to x = 760 and y = 40 + 370 = 410.
    w->move(area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A field as an integer, or a warning naming the text.
std::optional<std::int32_t> FrameField(const QLineEdit* edit, const TMessageSink& messages) {
    const std::string text = edit->text().toStdString();
    std::optional<std::int32_t> value = ParseFrameNumber(text);
    // The user is told here, so callers only have to stop when the result is empty.
    if (!value) messages(QMessageBox::Warning, kWarningTitle, Q(NotAnIntegerText(text)));
    return value;
}

}  // namespace

// --- TExportAviSelStepRangeDlg ---------------------------------------------------------------

TExportAviSelStepRangeDlg::TExportAviSelStepRangeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(UiText(Msg::ExportRangeTitle));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Messages = BoxSink(this);

    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Label4 = new QLabel(this);
    auto* fields = new QFormLayout;
    fields->addRow(UiText(Msg::ExportStartFrame), Edit1);
    fields->addRow(UiText(Msg::ExportEndFrame), Edit2);
    fields->addRow(UiText(Msg::ExportFrameCount), Label4);

    RadioGroup1 = new QGroupBox(UiText(Msg::ExportQuality), this);
    RadioGroup1Item0 = new QRadioButton(UiText(Msg::ExportQuality256), RadioGroup1);
    RadioGroup1Item1 = new QRadioButton(UiText(Msg::ExportQuality24), RadioGroup1);
    // 256 colours is the initial choice; Quality looks at the other button alone, which works
    // because the two exclude each other.
    RadioGroup1Item0->setChecked(true);
    auto* items = new QVBoxLayout(RadioGroup1);
    items->addWidget(RadioGroup1Item0);
    items->addWidget(RadioGroup1Item1);

    CheckBox1 = new QCheckBox(UiText(Msg::ExportSplit), this);

    OKBtn = new QPushButton(UiText(Msg::ExportConfirm), this);
    CancelBtn = new QPushButton(UiText(Msg::LabelCancel), this);
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(RadioGroup1);
    layout->addWidget(CheckBox1);
    layout->addLayout(buttons);
    // The layout sets the dialog's size from its contents, so it follows text changes and cannot
    // be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, &TExportAviSelStepRangeDlg::OKBtnClick);
    // Esc closes with the Cancel result (QDialog's reject), as the Cancel button does.
    connect(CancelBtn, &QPushButton::clicked, this, &TExportAviSelStepRangeDlg::CancelBtnClick);
}

// Call before each exec. The range goes back to the whole show and the count is kept for the check
// on OK, while quality and split stay as last chosen.
void TExportAviSelStepRangeDlg::Prepare(std::int32_t frame_count) {
    FrameCount = frame_count;
    Edit1->setText("1");
    Edit2->setText(QString::number(frame_count));
    Label4->setText(UiText(Msg::ExportFrameCountValue).arg(frame_count));
}

TExportQuality TExportAviSelStepRangeDlg::Quality() const {
    return RadioGroup1Item1->isChecked() ? TExportQuality::TrueColor : TExportQuality::Colors256;
}

void TExportAviSelStepRangeDlg::OKBtnClick() {
    // OK closes the dialog in every case; the checks decide whether the output dialog opens.
    const std::optional<std::int32_t> s = FrameField(Edit1, Messages);
    // The end is parsed only after a valid start, so two bad fields give one warning, not two.
    const std::optional<std::int32_t> e = s ? FrameField(Edit2, Messages) : std::nullopt;
    if (s && e) {
        if (auto warning = CheckExportRange(*s, *e, FrameCount)) {
            Messages(QMessageBox::Warning, kWarningTitle, Q(*warning));
        } else if (Form6) {
            // show, not exec: the output dialog is not modal and stays open after this one has
            // closed.
            Form6->show();
            Form6->raise();
        }
    }
    accept();
}

void TExportAviSelStepRangeDlg::CancelBtnClick() {
    reject();
}

void TExportAviSelStepRangeDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

// --- TForm6 ------------------------------------------------------------------------------------

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
    setWindowTitle(UiText(Msg::ExportOutputTitle));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Not modal, so the main window still takes input while it is open, until an export starts.
    setModal(false);
    Messages = BoxSink(this);
    IconImage = IconPicture();

    FileNameLabel = new QLabel(this);
    LabeledEdit1 = new QLineEdit(this);
    LabeledEdit1->setMinimumWidth(280);
    // Qt sends mouse moves without a pressed button only to widgets that track the mouse;
    // eventFilter needs them to refresh the hint.
    LabeledEdit1->setMouseTracking(true);
    LabeledEdit1->installEventFilter(this);
    Button1 = new QPushButton(UiText(Msg::ExportBrowse), this);
    SpinEdit1 = new TFrameRateSpinBox(this);
    // Limits for AVI; UpdateFormatControls sets the maximum again when the name changes.
    SpinEdit1->setRange(1, 50);
    SpinEdit1->setValue(20);
    ComboBox1 = new QComboBox(this);
    for (const auto& choice : kSizeChoices) ComboBox1->addItem(choice.item);
    ProgressLabel = new QLabel(this);
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setOrientation(Qt::Horizontal);
    Gauge1->setStyleSheet("QProgressBar::chunk { background-color: #00c000; }");
    Button4 = new QPushButton(UiText(Msg::LabelCancel), this);
    // Enabled only inside RunWithGauge, as there is nothing to cancel otherwise.
    Button4->setEnabled(false);
    FiguresLabel = new QLabel(this);
    // Reserves one line while the label is empty, so the fixed-size dialog does not grow when the
    // first figures appear.
    FiguresLabel->setMinimumHeight(FiguresLabel->fontMetrics().height());
    Button2 = new QPushButton(UiText(Msg::ExportStart), this);
    Button3 = new QPushButton(UiText(Msg::LabelQuit), this);

    SaveDialog1 = new QFileDialog(this, UiText(Msg::ExportSaveTitle), QString());
    QStringList filters;
    for (const auto& kind : kSaveKinds) filters << kind.filter;
    SaveDialog1->setNameFilters(filters);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    PrepareFileDialog(*SaveDialog1);
    SaveDialog1->setLabelText(QFileDialog::Accept, UiText(Msg::FileDialogSave));
    // Goes with the first filter, AVI, until another is picked.
    SaveDialog1->setDefaultSuffix("avi");
    // A name typed without an extension gets the one of the chosen kind.
    connect(SaveDialog1, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        for (const auto& kind : kSaveKinds)
            if (filter == kind.filter) {
                SaveDialog1->setDefaultSuffix(kind.suffix);
                SaveDialog1->setWindowTitle(TextsFor(kind.kind).save_title);
            }
    });
    // Yields no value when the dialog is cancelled, so Button1Click sees either a path or nothing.
    RunSaveDialog = [](QFileDialog& dialog) -> std::optional<QString> {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front();
    };
    // No is the default button, so a stray Enter keeps the existing file.
    ConfirmReplace = [this](const QString& question) {
        return QMessageBox::question(this, UiText(Msg::ExportConfirm), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    auto* grid = new QGridLayout;
    grid->addWidget(FileNameLabel, 0, 0, 1, 2);
    grid->addWidget(LabeledEdit1, 1, 0);
    grid->addWidget(Button1, 1, 1);
    auto* rate = new QHBoxLayout;
    rate->addWidget(new QLabel(UiText(Msg::ExportFrameRate), this));
    rate->addWidget(SpinEdit1);
    rate->addSpacing(12);
    rate->addWidget(new QLabel(UiText(Msg::ExportVideoSize), this));
    rate->addWidget(ComboBox1);
    rate->addStretch();
    grid->addLayout(rate, 2, 0, 1, 2);
    grid->addWidget(ProgressLabel, 3, 0, 1, 2);
    grid->addWidget(Gauge1, 4, 0);
    grid->addWidget(Button4, 4, 1);
    grid->addWidget(FiguresLabel, 5, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    grid->addLayout(buttons, 6, 0, 1, 2);
    setLayout(grid);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm6::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm6::Button4Click);
    // textChanged also fires for setText, so a name from the save dialog updates the controls as a
    // typed one does.
    connect(LabeledEdit1, &QLineEdit::textChanged, this, &TForm6::UpdateFormatControls);
    UpdateFormatControls();
}

void TForm6::UpdateFormatControls() {
    const bool video = IsVideoName(LabeledEdit1->text());
    ComboBox1->setEnabled(video);
    // The spin box clamps its value to a new maximum: 50 is the highest rate left once the name
    // stops being a video's.
    SpinEdit1->setMaximum(video ? kMaxVideoFramesPerSecond : 50);
    const TKindTexts texts = TextsFor(KindOfEntered(LabeledEdit1->text()));
    setWindowTitle(texts.title);
    FileNameLabel->setText(texts.file_name);
    ProgressLabel->setText(texts.progress);
}

std::string TForm6::ChosenSize() const {
    const int i = ComboBox1->currentIndex();
    // currentIndex is -1 when nothing is selected, hence the lower bound.
    return i >= 0 && i < int(std::size(kSizeChoices)) ? kSizeChoices[i].size : "";
}

void TForm6::Button4Click() {
    // Only a flag: the running export polls it through cancel_requested and ends by throwing
    // ExportCancelled.
    cancel_requested_ = true;
}

// The hint repeats the whole name, since a long path does not fit the field.
void TForm6::UpdateHint() {
    if (!LabeledEdit1->text().isEmpty())
        LabeledEdit1->setToolTip(LabeledEdit1->text());
    else
        LabeledEdit1->setToolTip(QString());
}

void TForm6::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(this);
    UpdateHint();
}

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LabeledEdit1 && event->type() == QEvent::MouseMove) UpdateHint();
    // The move is passed on, so the field still handles it for selecting text.
    return QDialog::eventFilter(watched, event);
}

void TForm6::Button1Click() {
    // The dialog opens on the kind of file already entered.
    const TExportKind entered = KindOfEntered(LabeledEdit1->text());
    // Kinds without an entry in the table, such as a PNG sequence, leave the filter and suffix as
    // they were.
    for (const auto& kind : kSaveKinds)
        if (kind.kind == entered) {
            SaveDialog1->selectNameFilter(kind.filter);
            SaveDialog1->setDefaultSuffix(kind.suffix);
        }
    SaveDialog1->setWindowTitle(TextsFor(entered).save_title);
    if (std::optional<QString> path = RunSaveDialog(*SaveDialog1)) {
        LabeledEdit1->setText(*path);
        // Lets Button2Click skip its question; editing the name afterwards makes the two differ
        // and brings it back.
        confirmed_name_ = *path;
    }
}

void TForm6::Button3Click() {
    // Hidden as a closed dialog is, so whoever waits for it to finish hears of it.
    reject();
}

// Each check returns before an export starts, so a refusal leaves the dialog ready for another
// try. The empty name goes first because the later checks depend on a name.
void TForm6::Button2Click() {
    if (LabeledEdit1->text().isEmpty()) {
        Messages(QMessageBox::Warning, kWarningTitle, kNoAviFileChosen);
        return;
    }
    // Comparing files rather than names also catches a link to the show.
    if (ShowFile && IsSameFile(QFile::encodeName(ShowFile()).toStdString(),
                               QFile::encodeName(LabeledEdit1->text()).toStdString())) {
        Messages(QMessageBox::Warning, kWarningTitle, kExportOntoShow);
        return;
    }
    if (!RangeDialog) return;
    // The range as it is now: it passed the checks only if the last OK opened this dialog.
    const std::optional<std::int32_t> s = FrameField(RangeDialog->Edit1, Messages);
    if (!s) return;
    const std::optional<std::int32_t> e = FrameField(RangeDialog->Edit2, Messages);
    if (!e) return;
    SpinEdit1->interpretText();  // a rate still being typed counts as it will on focus loss
    // A typed name has not been asked about as one chosen in the save dialog has.
    const QString name = LabeledEdit1->text();
    const TExportKind kind = KindOfEntered(name);
    // The export may start with a file other than the entered name, so the question is about the
    // one written first.
    const QString first_file =
        QFile::decodeName(FirstFileWritten(QFile::encodeName(name).toStdString(), kind).c_str());
    if (name != confirmed_name_ && QFileInfo::exists(first_file) &&
        !ConfirmReplace(UiText(Msg::ExportReplaceQuestion).arg(first_file)))
        return;
    // Remembered, so a second start with the same name does not ask again.
    confirmed_name_ = name;
    switch (kind) {
        case TExportKind::Fseq:
            return StartFseq(*s, *e);
        case TExportKind::Mp4:
        case TExportKind::WebM:
        case TExportKind::Gif:
        case TExportKind::PngSequence:
            return StartVideo(*s, *e);
        default:
            return StartAvi(*s, *e);
    }
}

void TForm6::StartAvi(std::int32_t start, std::int32_t end) {
    // Asked for anew at each start. Without a source the plan is made for an empty size and 0
    // frames.
    TExportFrameSource* source = FrameSource ? FrameSource() : nullptr;
    TExportRequest request;
    request.file_name = LabeledEdit1->text().toStdString();
    request.start = start;
    request.end = end;
    request.quality = RangeDialog->Quality();
    request.split = RangeDialog->CheckBox1->isChecked();
    request.frames_per_second = SpinEdit1->value();
    TExportPlan plan;
    try {
        // Planning comes before RunWithGauge, so a warning appears without the controls having
        // been locked.
        plan = PlanExport(request, source ? source->FrameSize() : QSize(),
                          source ? source->FrameCount() : 0);
    } catch (const ExportWarning& warning) {
        Messages(QMessageBox::Warning, kWarningTitle, Q(warning.what()));
        return;
    }
    // No failure text is given: ExportErrorText then supplies the wording. The lambda may capture
    // locals by reference because RunWithGauge returns only after the export has ended.
    RunWithGauge(
        [&](const TExportCallbacks& callbacks) { RunExport(plan, *source, IconImage, callbacks); },
        Msg::AviFileDone, std::nullopt);
}

void TForm6::StartFseq(std::int32_t start, std::int32_t end) {
    // An opened sequence is recoded from its own file; the document's cells are exported only when
    // there is none.
    if (TFseqSequence* sequence = Sequence ? Sequence() : nullptr)
        return StartFseqRecode(start, end, *sequence);
    // The cells go out as they are: quality and split have no meaning for a sequence.
    TShowDocument* show = Cells ? Cells() : nullptr;
    TFseqExportRequest request;
    request.file_name = LabeledEdit1->text().toStdString();
    request.start = start;
    request.end = end;
    request.step_ms = StepOfFramesPerSecond(SpinEdit1->value());
    // Only the file name is stored, without its folder: /music/song.mp3 becomes song.mp3.
    if (const std::optional<std::string> music = Music())
        request.media = std::filesystem::path(*music).filename().string();
    TFseqExportPlan plan;
    try {
        plan = PlanFseqExport(request, show ? show->FrameCount : 0,
                              show ? show->RowCount * show->ColCount : 0);
    } catch (const ExportWarning& warning) {
        Messages(QMessageBox::Warning, kWarningTitle, Q(warning.what()));
        return;
    }
    RunWithGauge(
        [&](const TExportCallbacks& callbacks) {
            // Cells are fetched frame by frame from the live document, which is why input that
            // could change it is blocked during the run.
            RunFseqExport(
                plan, show->FrameCount, std::size_t(show->RowCount) * std::size_t(show->ColCount),
                [&](std::int32_t frame) { return show->FrameCells(frame); }, callbacks);
        },
        Msg::FseqFileDone, Msg::FseqExportFailed);
}

void TForm6::StartFseqRecode(std::int32_t start, std::int32_t end, TFseqSequence& sequence) {
    // Frame by frame from the file: a sequence's frames are never all in memory. Its step,
    // channels, ranges and headers stay as they are; the rate field is for drawn frames.
    TFseqRecodeRequest request;
    request.file_name = LabeledEdit1->text().toStdString();
    request.start = start;
    request.end = end;
    TFseqRecodePlan plan;
    try {
        plan = PlanFseqRecode(request, sequence.Info());
    } catch (const ExportWarning& warning) {
        Messages(QMessageBox::Warning, kWarningTitle, Q(warning.what()));
        return;
    }
    RunWithGauge(
        [&](const TExportCallbacks& callbacks) { RunFseqRecode(plan, sequence, callbacks); },
        Msg::FseqFileDone, Msg::FseqExportFailed);
}

void TForm6::StartVideo(std::int32_t start, std::int32_t end) {
    TExportFrameSource* source = FrameSource ? FrameSource() : nullptr;
    TVideoRequest request;
    request.file_name = LabeledEdit1->text().toStdString();
    request.start = start;
    request.end = end;
    request.size = ChosenSize();
    request.frames_per_second = SpinEdit1->value();
    request.audio_path = Music();
    TVideoPlan plan;
    try {
        plan = PlanVideoExport(request, source ? source->FrameSize() : QSize(),
                               source ? source->FrameCount() : 0);
    } catch (const ExportWarning& warning) {
        Messages(QMessageBox::Warning, kWarningTitle, Q(warning.what()));
        return;
    }
    RunWithGauge(
        [&](const TExportCallbacks& callbacks) {
            TVideoCallbacks video;
            // Copies the gauge, cancel and frame callbacks into the base part; only the two about
            // sound are added here.
            static_cast<TExportCallbacks&>(video) = callbacks;
            // The note waits in sound_note_ for the final message instead of opening a box in
            // mid-run; if both callbacks come, the later one replaces the first.
            video.without_sound = [this](const Error& cause) {
                sound_note_ = QString::fromStdString(WithoutSoundText(cause, Language::Chinese));
            };
            video.music_cut_short = [this](const Error& failure) {
                sound_note_ = QString::fromStdString(failure.Text(Language::Chinese));
            };
            RunVideoExport(plan, *source, IconImage, video);
        },
        Msg::VideoFileDone, Msg::VideoExportFailed);
}

void TForm6::RunWithGauge(const std::function<void(const TExportCallbacks&)>& run, Msg done,
                          std::optional<Msg> failed) {
    Gauge1->setRange(0, 100);
    // A cancel clicked during the previous run would otherwise stop this one at its first poll.
    cancel_requested_ = false;
    sound_note_.clear();
    TExportCallbacks callbacks;
    callbacks.gauge = [this](std::int32_t percent) {
        // Repainting happens at once and costs time, so repeated percentages are dropped.
        if (Gauge1->value() == percent) return;
        Gauge1->setValue(percent);
        Gauge1->repaint();  // the export holds the thread: paint now
    };
    callbacks.cancel_requested = [this] {
        // Events run nested inside the export here, so slots can be called in mid-run; the guard
        // limits which.
        QCoreApplication::processEvents();  // the cancel button's click, repaints
        return cancel_requested_;
    };
    TExportSpeed speed;
    FiguresLabel->clear();
    // done is the number of frames here and hides the message id of the outer function. Due gives
    // a text only when the figures are to be refreshed.
    callbacks.frames = [this, &speed](std::int64_t done, std::int64_t total) {
        if (const auto figures = speed.Due(done, total, Language::Chinese)) {
            FiguresLabel->setText(QString::fromStdString(*figures));
            FiguresLabel->repaint();
        }
    };
    QMessageBox::Icon icon = QMessageBox::Information;
    QString text = UiText(done);
    {
        // The block ends before the final message, since the guard would swallow the clicks on
        // that box's OK button.
        TExportInputGuard guard(Button4);
        // Only 取消 works while the export runs, and the others look it.
        const std::vector<QWidget*> held = {Button1,      Button2,   Button3,
                                            LabeledEdit1, SpinEdit1, ComboBox1};
        // Earlier states are recorded because some of these may already be disabled, as the size
        // box is for AVI.
        std::vector<bool> enabled;
        for (QWidget* w : held) {
            enabled.push_back(w->isEnabled());
            w->setEnabled(false);
        }
        Button4->setEnabled(true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            run(callbacks);
        } catch (const ExportCancelled& cancelled) {
            // Cancelling is no error: the icon stays Information, and only the text changes.
            text = CancelledText(cancelled.frames_kept());
        } catch (const ReadOnlyFolderError& error) {
            // Caught ahead of std::exception, whose handler words it differently; AVI, which
            // passes no failure text, gets a default one here.
            icon = QMessageBox::Critical;
            text = UiText(failed.value_or(Msg::AviExportFailed)) +
                   QString::fromStdString(error.Text(Language::Chinese));
        } catch (const std::exception& error) {
            icon = QMessageBox::Critical;
            text = Q(failed ? Chinese(*failed) + ChineseErrorText(error) : ExportErrorText(error));
        }
        // Reached after success and after the handled exceptions alike, so cursor and controls
        // come back either way.
        QApplication::restoreOverrideCursor();
        Button4->setEnabled(false);
        for (std::size_t i = 0; i < held.size(); ++i) held[i]->setEnabled(enabled[i]);
    }
    if (!sound_note_.isEmpty()) text += "\n" + sound_note_;
    // The icon also records the outcome: Critical picks the error caption, a finished or cancelled
    // export the information one.
    Messages(icon,
             UiText(icon == QMessageBox::Critical ? Msg::CaptionError : Msg::CaptionInformation),
             text);
}

std::optional<std::string> TForm6::Music() const {
    // When ShowMusic is set its answer is final: no value from it does not start a search by the
    // show's name.
    if (ShowMusic) return ShowMusic();
    const QString show = ShowFile ? ShowFile() : QString();
    // A show without a file name gives nothing to search by.
    if (show.isEmpty()) return std::nullopt;
    return FindShowMusic(QFile::encodeName(show).toStdString());
}

// --- TExportDialogs ----------------------------------------------------------------------------

TExportDialogs::TExportDialogs(QWidget* parent, TShowDocument& document, const QImage& icon_picture)
    : document_(document),
      range_(new TExportAviSelStepRangeDlg(parent)),
      output_(new TForm6(parent)) {
    // Each dialog points to the other: OK opens the output dialog, and Start reads the range
    // fields back.
    range_->Form6 = output_;
    output_->RangeDialog = range_;
    output_->IconImage = icon_picture;
    output_->FrameSource = [this]() -> TExportFrameSource* {
        // source_ keeps the new source alive after the call. The pointer handed out stays valid
        // until the next request replaces it.
        source_ = MakeExportSource(document_);
        return source_.get();
    };
    output_->Cells = [this] { return &document_; };
    // When this gives null, StartFseq exports the cells instead.
    output_->Sequence = [this] { return document_.ChannelShow(); };
}

TExportDialogs::~TExportDialogs() {
    // A parent that is already gone took its dialogs with it.
    delete output_.data();
    // Deleting a null pointer does nothing, so a dialog its parent already deleted needs no check.
    delete range_.data();
}

void TExportDialogs::ShowRangeDialog() {
    // Prepare first, so fields and check use the document's present frame count; exec returns once
    // the dialog is closed.
    range_->Prepare(document_.FrameCount);
    range_->exec();
}

}  // namespace np
