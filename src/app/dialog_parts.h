#pragma once

#include <QString>
#include <functional>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

namespace np {

// The pieces the settings dialogs share.

// A file's name with a 浏览 button after it, indented under the choice it belongs to.
struct TFileRow {
    QLineEdit* edit = nullptr;
    QPushButton* browse = nullptr;
    QBoxLayout* line = nullptr;  // for more buttons after them
};
TFileRow AddFileRow(QBoxLayout* layout, const QString& hint, QWidget* parent);

// Asks for a file to open (through `hook` when the test gives one) and puts its name in `edit`;
// a cancelled dialog leaves the name as it was.
void BrowseIntoEdit(QWidget* parent, const std::function<QString()>& hook, QLineEdit* edit,
                    const QString& title, const QString& filter);

// The six colour orders, in the order of TColorOrder.
QComboBox* MakeColorOrderBox(QWidget* parent);

// 确认 and 取消 at the foot of the dialog, wired to its accept and reject.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout);

}  // namespace np
