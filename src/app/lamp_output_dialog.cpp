/*
 * Lets the user edit a table of outputs kept in a file, or fill in one output, and hands the
 * result out as a TLampOutputChoice. The widgets hold the state; loaded_file_ names the file the
 * table was last read from or saved to, and comparing it with the name typed tells whether to read
 * again. OK runs in a fixed order: end a lamp test, save or load the table, read the choice, check
 * it, close. Each failure on that path warns and leaves the dialog open.
 */
#include "app/lamp_output_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "app/dialog_parts.h"
#include "app/file_dialogs.h"
#include "app/outputs_editor.h"
#include "app/outputs_table_model.h"
#include "core/error_wording.h"
#include "core/ui_text.h"
#include "output/outputs_config_writer.h"

namespace np {
namespace {

// The position in this list is the protocol box's index. The constructor and Choice both rely on
// it, so the box must be filled in this same order.
constexpr const auto& kProtocols = TOutputsTableModel::kProtocols;

}  // namespace

TLampOutputDialog::TLampOutputDialog(const TLampOutputChoice& choice, QWidget* parent,
                                     std::int32_t show_cells)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LampOutputDialog"));
    setWindowTitle(UiText(Msg::LampOutputTitle));
    auto* outer = new QVBoxLayout(this);
    // On a small screen (or at scale 2) the settings scroll; 确认 and 取消 stay in sight.
    auto* scroll = new QScrollArea(this);
    // Lets the page grow with the scroll area; without it the page would keep its own size and
    // leave the rest blank.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    page_ = page;

    EnableBox = new QCheckBox(UiText(Msg::LampSendWhilePlaying), this);
    layout->addWidget(EnableBox);

    FileButton = new QRadioButton(UiText(Msg::LampUseOutputsFile), this);
    layout->addWidget(FileButton);
    const TFileRow file_row = AddFileRow(layout, UiText(Msg::LampOutputsFileHint), this);
    FileEdit = file_row.edit;
    BrowseButton = file_row.browse;
    BrowseButton->setText(UiText(Msg::LampOpenOutputs));
    SaveButton = new QPushButton(UiText(Msg::LampSaveOutputs), this);
    file_row.line->addWidget(SaveButton);
    FileLabel = new QLabel(this);
    FileLabel->setWordWrap(true);
    FileLabel->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(FileLabel);
    Editor = new TOutputsEditor(show_cells, this);
    Editor->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(Editor, 1);

    SingleButton = new QRadioButton(UiText(Msg::LampSingleOutput), this);
    layout->addWidget(SingleButton);
    single_form_ = new QWidget(this);
    auto* form = new QFormLayout(single_form_);
    form->setContentsMargins(20, 0, 0, 0);
    ProtocolBox = new QComboBox(single_form_);
    for (TLampProtocol p : kProtocols) ProtocolBox->addItem(TOutputsTableModel::ProtocolLabel(p));
    HostEdit = new QLineEdit(single_form_);
    HostEdit->setPlaceholderText(UiText(Msg::LampHostHint));
    PortBox = new QSpinBox(single_form_);
    // 0 is the lowest value, and the special text is shown in place of it, so 0 reads as the
    // default port.
    PortBox->setRange(0, 65535);
    PortBox->setSpecialValueText(UiText(Msg::LampDefaultPort));
    UniverseBox = new QSpinBox(single_form_);
    UniverseBox->setRange(0, kE131MaxUniverse);
    OrderBox = MakeColorOrderBox(single_form_);
    BrightnessBox = new QSpinBox(single_form_);
    BrightnessBox->setRange(0, 100);
    BrightnessBox->setSuffix(QStringLiteral(" %"));
    form->addRow(UiText(Msg::LampProtocol), ProtocolBox);
    form->addRow(UiText(Msg::LampHost), HostEdit);
    form->addRow(UiText(Msg::LampPort), PortBox);
    form->addRow(UiText(Msg::LampFirstUniverse), UniverseBox);
    form->addRow(UiText(Msg::LampColourOrder), OrderBox);
    form->addRow(UiText(Msg::LampBrightness), BrightnessBox);
    layout->addWidget(single_form_);

    AddOkCancel(this, outer);
    connect(BrowseButton, &QPushButton::clicked, this, &TLampOutputDialog::Browse);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveTable(); });
    connect(Editor, &TOutputsEditor::SizeChanged, this, &TLampOutputDialog::FitToScreen);
    // A name typed in: the table shows that file, unless it holds edits, which then go there.
    connect(FileEdit, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the field merely loses focus. The comparison with
        // loaded_file_ keeps that from reading the file again.
        const QString name = FileEdit->text().trimmed();
        if (name == loaded_file_) return;
        if (TableUnsaved())
            FileLabel->setText(UiText(Msg::OutputsWillSaveTo).arg(name));
        else
            LoadFile(name);
    });
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(EnableBox), static_cast<QAbstractButton*>(FileButton),
          static_cast<QAbstractButton*>(SingleButton)})
        connect(b, &QAbstractButton::toggled, this, &TLampOutputDialog::UpdateEnabled);

    // The signals are connected by now, so setting these buttons may already run UpdateEnabled.
    EnableBox->setChecked(choice.enabled);
    (choice.use_file ? FileButton : SingleButton)->setChecked(true);
    FileEdit->setText(choice.file);
    const TOutputSettings& s = choice.single;
    ProtocolBox->setCurrentIndex(
        int(std::find(std::begin(kProtocols), std::end(kProtocols), s.protocol) -
            std::begin(kProtocols)));
    HostEdit->setText(s.multicast ? QStringLiteral("multicast") : QString::fromStdString(s.host));
    PortBox->setValue(s.port);
    UniverseBox->setValue(s.universe);
    // The index is the enum's own value, and Choice casts it back; the order box must list the
    // colour orders in the enum's order.
    OrderBox->setCurrentIndex(int(s.map.order));
    BrightnessBox->setValue(s.map.brightness);
    if (!choice.file.isEmpty()) {
        LoadFile(choice.file);
    } else {
        // No file yet: the one output is the table's first row, to go on from.
        Editor->Model->SetEntries({TOutputsFileEntry{.settings = s}});
        FileLabel->setText(UiText(Msg::OutputsNotSaved));
    }
    // Needed even after the setChecked calls above: toggled comes only on a change, and a box left
    // unchecked sends none.
    UpdateEnabled();
}

// Reads both forms whichever is chosen, so the single output's values survive while a file is in
// use, and the file name while it is not.
TLampOutputChoice TLampOutputDialog::Choice() const {
    TLampOutputChoice c;
    c.enabled = EnableBox->isChecked();
    c.use_file = FileButton->isChecked();
    c.file = FileEdit->text().trimmed();
    TOutputSettings& s = c.single;
    // A box with nothing selected has index −1, which is taken as the first protocol.
    s.protocol = kProtocols[std::max(0, ProtocolBox->currentIndex())];
    s.host = HostEdit->text().trimmed().toStdString();
    // The same rule as in TLampOutputChoice::Load: the word means multicast only for E1.31, and
    // the flag then replaces the host.
    s.multicast = s.protocol == TLampProtocol::E131 && s.host == "multicast";
    if (s.multicast) s.host.clear();
    s.port = std::uint16_t(PortBox->value());
    s.universe = UniverseBox->value();
    s.map.order = TColorOrder(OrderBox->currentIndex());
    s.map.brightness = BrightnessBox->value();
    return c;
}

// The name is noted before reading, so a file that cannot be read is not tried again each time the
// field loses focus. On failure the table is emptied, so rows of an earlier file never stand under
// the new name.
void TLampOutputDialog::LoadFile(const QString& name) {
    loaded_file_ = name;
    if (name.isEmpty()) {
        Editor->Model->SetEntries({});
        FileLabel->setText(UiText(Msg::OutputsNotSaved));
        return;
    }
    try {
        Editor->Model->SetEntries(ReadOutputsFileEntries(name.toStdString()));
        FileLabel->setText(UiText(Msg::OutputsFileLoaded).arg(Editor->Model->rowCount()));
    } catch (const std::exception& e) {
        Editor->Model->SetEntries({});
        FileLabel->setText(QString::fromStdString(ChineseErrorText(e)));
    }
}

// Asks for a name if needed, checks the rows, writes them, and only then takes over the name. A
// false result leaves the table's unsaved state as it was.
bool TLampOutputDialog::SaveTable(QString name) {
    if (name.isEmpty()) {
        const QString start = FileEdit->text().trimmed();
        name = SaveHook ? SaveHook()
                        : ChooseFileName(this, TFileChoice::Save, UiText(Msg::OutputsSaveTitle),
                                         start.isEmpty() ? QStringLiteral("outputs.json") : start,
                                         UiText(Msg::LampOutputsFileFilter));
        // The user cancelled the file dialog, so no warning is shown.
        if (name.isEmpty()) return false;
    }
    const std::vector<TOutputsFileEntry>& entries = Editor->Model->Entries();
    if (entries.empty()) {
        Warn(UiText(Msg::OutputsNothingToSave));
        return false;
    }
    try {
        // The player could not use a file with a wrong output in it.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].enabled)
                CheckOutputSettings(entries[i].settings,
                                    Error(Msg::OutputNumbered, {std::to_string(i + 1)}),
                                    {.resolve_hosts = false});
    } catch (const std::exception& e) {
        Warn(UiText(Msg::LampSettingsWrong).arg(QString::fromStdString(ChineseErrorText(e))));
        return false;
    }
    try {
        WriteOutputsFile(name.toStdString(), entries);
    } catch (const std::exception& e) {
        Warn(UiText(Msg::OutputsSaveFailed).arg(QString::fromStdString(ChineseErrorText(e))));
        return false;
    }
    // Field and loaded_file_ are set together, otherwise the next editingFinished would take the
    // saved file for a new one and read it.
    FileEdit->setText(name);
    loaded_file_ = name;
    Editor->Model->MarkSaved();
    FileLabel->setText(UiText(Msg::OutputsSaved).arg(name));
    return true;
}

bool TLampOutputDialog::TableUnsaved() const {
    return Editor->Model->Changed();
}

// The table is dealt with even when sending is off, so edits are not lost on OK; the check of the
// outputs is made only when sending is on.
void TLampOutputDialog::accept() {
    Editor->EndTest();
    if (FileButton->isChecked()) {
        const QString name = FileEdit->text().trimmed();
        // Rows without a file: their file is asked for.
        if (TableUnsaved() ||
            (EnableBox->isChecked() && name.isEmpty() && Editor->Model->rowCount() > 0)) {
            if (!SaveTable(name)) return;
        } else if (name != loaded_file_) {
            LoadFile(name);
        }
    }
    // Read only now, because SaveTable may just have put a new name into the field.
    const TLampOutputChoice c = Choice();
    if (c.enabled) {
        try {
            (void)c.Outputs();
        } catch (const std::exception& e) {
            Warn(UiText(Msg::LampSettingsWrong).arg(QString::fromStdString(e.what())));
            return;
        }
    }
    // This goes on to done, so EndTest is called a second time and must bear being called with no
    // test running.
    QDialog::accept();
}

// Cancel, Escape and closing the window come here without accept, so a held test must end here as
// well.
void TLampOutputDialog::done(int result) {
    Editor->EndTest();
    QDialog::done(result);
}

void TLampOutputDialog::changeEvent(QEvent* event) {
    // When another window takes over while the mouse is down, the button's release may never
    // arrive here.
    QDialog::changeEvent(event);
    // The lamps are lit only while the button is surely held.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Editor->EndTest();
}

void TLampOutputDialog::Warn(const QString& text) {
    if (WarningHook)
        WarningHook(text);
    else
        QMessageBox::warning(this, UiText(Msg::LampOutputTitle), text);
}

// Sets what can be used from the check box and the radio buttons together, but what is visible
// from the radio buttons alone: with sending off, the chosen form stays in sight, greyed out.
void TLampOutputDialog::UpdateEnabled() {
    const bool on = EnableBox->isChecked();
    FileButton->setEnabled(on);
    SingleButton->setEnabled(on);
    const bool file = on && FileButton->isChecked();
    const bool single = on && SingleButton->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{FileEdit, BrowseButton, SaveButton, Editor})
        w->setEnabled(file);
    for (QWidget* w : std::initializer_list<QWidget*>{ProtocolBox, HostEdit, PortBox, UniverseBox,
                                                      OrderBox, BrightnessBox})
        w->setEnabled(single);
    // Only the form chosen is shown: the table is tall.
    const bool table = FileButton->isChecked();
    Editor->setVisible(table);
    FileLabel->setVisible(table);
    single_form_->setVisible(!table);
    FitToScreen();
}

void TLampOutputDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitToScreen();  // now that the style and the fonts are those shown
}

void TLampOutputDialog::FitToScreen() {
    // Before the first show the fonts and style may still change the size, so nothing is measured;
    // showEvent calls again.
    if (!isVisible()) return;
    // The scroll area asks for little; the page's own size, as far as the screen has room.
    const QMargins m = layout()->contentsMargins();
    const int scrollbar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Adds up what surrounds the page: margins, room for a scroll bar, the spacing, and the row
    // below. Item 1 is that row because the scroll area was added first as item 0; another widget
    // added between them would make this height wrong.
    QSize want = page_->sizeHint() + QSize(m.left() + m.right() + scrollbar,
                                           m.top() + m.bottom() + layout()->spacing() +
                                               layout()->itemAt(1)->sizeHint().height());
    const QScreen* s = screen();
    if (!s) return resize(want);
    const QRect room = s->availableGeometry();
    // Width and height are limited separately: with 1000 × 800 available, a wish of 600 × 1000
    // becomes 600 × 720.
    want = want.boundedTo(room.size() * 0.9);
    // Over the middle of the window as before, but wholly on the screen.
    QRect frame(QPoint(), want);
    frame.moveCenter(parentWidget() ? parentWidget()->window()->frameGeometry().center()
                                    : geometry().center());
    // Limiting the size first keeps each clamp's lower bound below its upper one. With a room from
    // 0 to 999 and a frame 900 wide, left may lie between 0 and 99, so a centred position of −250
    // becomes 0.
    frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() - frame.width()));
    frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() - frame.height()));
    setGeometry(frame);
}

void TLampOutputDialog::Browse() {
    const QString before = FileEdit->text();
    BrowseIntoEdit(this, BrowseHook, FileEdit, UiText(Msg::LampChooseOutputsFile),
                   UiText(Msg::LampOutputsFileFilter));
    // If the file dialog is cancelled while the field still names the loaded file, nothing is read
    // and edited rows stay.
    if (FileEdit->text() != before || FileEdit->text() != loaded_file_) LoadFile(FileEdit->text());
}

}  // namespace np
