/*
 * Lets the user edit a layout choice as near-square, grid or layout file, with a cell size for all
 * three. The constructor fills the widgets from the given choice, and Choice reads them back into
 * a new one. Switching the kind runs UpdateEnabled, which leaves usable just the inputs that count
 * for it. On OK, accept tries out a layout file and keeps the dialog open if it cannot be used, so
 * an accepted file choice has loaded once.
 */
#include "app/channel_layout_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dialog_parts.h"
#include "core/error_wording.h"
#include "core/ui_text.h"

namespace np {
namespace {

// The minimum of 1 and the upper limits passed in match the range that TChannelLayoutChoice::Load
// clamps to, so a value saved from here comes back unchanged.
QSpinBox* SideBox(int high, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1, high);
    return box;
}

}  // namespace

TChannelLayoutDialog::TChannelLayoutDialog(const TChannelLayoutChoice& choice, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ChannelLayoutDialog"));
    setWindowTitle(UiText(Msg::LayoutDialogTitle));
    auto* layout = new QVBoxLayout(this);

    NearSquareButton = new QRadioButton(UiText(Msg::LayoutNearSquare), this);
    layout->addWidget(NearSquareButton);

    GridButton = new QRadioButton(UiText(Msg::LayoutGrid), this);
    layout->addWidget(GridButton);
    auto* grid_row = new QHBoxLayout;
    ColsBox = SideBox(kMaxLayoutSide, this);
    RowsBox = SideBox(kMaxLayoutSide, this);
    grid_row->addSpacing(20);
    grid_row->addWidget(new QLabel(UiText(Msg::LayoutColumns), this));
    grid_row->addWidget(ColsBox);
    grid_row->addWidget(new QLabel(UiText(Msg::LayoutRows), this));
    grid_row->addWidget(RowsBox);
    grid_row->addStretch(1);
    layout->addLayout(grid_row);
    auto* order_row = new QHBoxLayout;
    OrderBox = MakeColorOrderBox(this);
    order_row->addSpacing(20);
    order_row->addWidget(new QLabel(UiText(Msg::LampColourOrder), this));
    order_row->addWidget(OrderBox);
    order_row->addStretch(1);
    layout->addLayout(order_row);

    FileButton = new QRadioButton(UiText(Msg::LayoutUseFile), this);
    layout->addWidget(FileButton);
    const TFileRow file_row = AddFileRow(layout, UiText(Msg::LayoutFileHint), this);
    FileEdit = file_row.edit;
    BrowseButton = file_row.browse;

    // Stands apart from the three kinds, since Look passes the cell size on whichever kind is
    // chosen.
    auto* cell_row = new QHBoxLayout;
    CellWidthBox = SideBox(kMaxChannelCellSide, this);
    CellHeightBox = SideBox(kMaxChannelCellSide, this);
    cell_row->addWidget(new QLabel(UiText(Msg::LayoutCellSize), this));
    cell_row->addWidget(CellWidthBox);
    cell_row->addWidget(new QLabel(QStringLiteral("×"), this));
    cell_row->addWidget(CellHeightBox);
    cell_row->addWidget(new QLabel(UiText(Msg::LayoutPixels), this));
    cell_row->addStretch(1);
    layout->addLayout(cell_row);

    AddOkCancel(this, layout);
    connect(BrowseButton, &QPushButton::clicked, this, &TChannelLayoutDialog::Browse);
    // The buttons share this dialog as parent, so Qt lets only one be checked at a time. Connected
    // before the first setChecked below, so that this one is followed too.
    for (QRadioButton* b : {NearSquareButton, GridButton, FileButton})
        connect(b, &QAbstractButton::toggled, this, &TChannelLayoutDialog::UpdateEnabled);

    using Kind = TChannelLayoutChoice::Kind;
    (choice.kind == Kind::Grid   ? GridButton
     : choice.kind == Kind::File ? FileButton
                                 : NearSquareButton)
        ->setChecked(true);
    ColsBox->setValue(choice.cols);
    RowsBox->setValue(choice.rows);
    // The list index is used as the number of the colour order, here and in Choice, so the entries
    // must stand in the order of the enum.
    OrderBox->setCurrentIndex(int(choice.order));
    FileEdit->setText(choice.file);
    CellWidthBox->setValue(choice.cell_width);
    CellHeightBox->setValue(choice.cell_height);
    UpdateEnabled();
}

// Reads every input, even the disabled ones, so that grid sides are kept while a file is chosen
// and are there again when the user switches back.
TChannelLayoutChoice TChannelLayoutDialog::Choice() const {
    using Kind = TChannelLayoutChoice::Kind;
    TChannelLayoutChoice c;
    c.kind = GridButton->isChecked()   ? Kind::Grid
             : FileButton->isChecked() ? Kind::File
                                       : Kind::NearSquare;
    c.cols = ColsBox->value();
    c.rows = RowsBox->value();
    // A combo box without a selection has index -1, which becomes 0, the first order.
    c.order = TColorOrder(std::max(0, OrderBox->currentIndex()));
    // A name of blanks alone becomes empty, which accept reports as no file chosen.
    c.file = FileEdit->text().trimmed();
    c.cell_width = CellWidthBox->value();
    c.cell_height = CellHeightBox->value();
    return c;
}

// Returning without the call to QDialog::accept leaves the dialog open with its inputs as they
// are, so the user can correct the file or pick another kind.
void TChannelLayoutDialog::accept() {
    const TChannelLayoutChoice c = Choice();
    if (c.kind == TChannelLayoutChoice::Kind::File) {
        QString problem;
        if (c.file.isEmpty()) {
            problem = UiText(Msg::LayoutNoFileChosen);
        } else {
            try {
                // The look itself is dropped; the call is made for the error it throws when the
                // layout file cannot be used.
                c.Look();
            } catch (const std::exception& e) {
                problem = QString::fromStdString(ChineseErrorText(e));
            }
        }
        if (!problem.isEmpty()) {
            if (WarningHook)
                WarningHook(problem);
            else
                QMessageBox::warning(this, UiText(Msg::LayoutDialogTitle), problem);
            return;
        }
    }
    QDialog::accept();
}

// The order stays enabled for near-square as well as grid, since Look uses it for both. The cell
// size boxes are not touched and stay enabled.
void TChannelLayoutDialog::UpdateEnabled() {
    const bool grid = GridButton->isChecked();
    const bool file = FileButton->isChecked();
    ColsBox->setEnabled(grid);
    RowsBox->setEnabled(grid);
    OrderBox->setEnabled(!file);  // a layout file gives each matrix its order
    FileEdit->setEnabled(file);
    BrowseButton->setEnabled(file);
}

void TChannelLayoutDialog::Browse() {
    // Only the edit field takes the chosen path; it is checked later, in accept, just like a typed
    // one.
    BrowseIntoEdit(this, BrowseHook, FileEdit, UiText(Msg::LayoutChooseFile),
                   UiText(Msg::LayoutFileFilter));
}

}  // namespace np
