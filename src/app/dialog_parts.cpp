#include "app/dialog_parts.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/file_dialogs.h"
#include "core/color_order.h"
#include "core/ui_text.h"

namespace np {

TFileRow AddFileRow(QBoxLayout* layout, const QString& hint, QWidget* parent) {
    TFileRow row;
    row.edit = new QLineEdit(parent);
    row.edit->setPlaceholderText(hint);
    row.edit->setMinimumWidth(260);
    row.browse = new QPushButton(UiText(Msg::LampBrowse), parent);
    auto* line = new QHBoxLayout;
    line->addSpacing(20);
    line->addWidget(row.edit, 1);
    line->addWidget(row.browse);
    layout->addLayout(line);
    row.line = line;
    return row;
}

void BrowseIntoEdit(QWidget* parent, const std::function<QString()>& hook, QLineEdit* edit,
                    const QString& title, const QString& filter) {
    const QString name =
        hook ? hook() : ChooseFileName(parent, TFileChoice::Open, title, edit->text(), filter);
    if (!name.isEmpty()) edit->setText(name);
}

QComboBox* MakeColorOrderBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (int order = 0; order <= int(TColorOrder::BGR); ++order) {
        const std::string_view name = ColorOrderName(TColorOrder(order));
        box->addItem(QString::fromLatin1(name.data(), qsizetype(name.size())));
    }
    return box;
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(UiText(Msg::LabelOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(UiText(Msg::LabelCancel));
    layout->addWidget(buttons);
    // accept is virtual: each dialog's own check runs.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

}  // namespace np
