#pragma once

#include <QFileIconProvider>
#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

namespace np {

// The kinds the file dialogs list, in Chinese whatever toolkit translations are installed:
// 文件夹, 驱动器, "PXG文件".
class TChineseFileKinds : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override;
};

// The window's own file dialog (not the desktop's, which may speak another language): Chinese
// labels and kinds, and columns sized to what they show.
void PrepareFileDialog(QFileDialog& dialog);

// Asks for a file to read or to write in the window's own dialog, starting at `start`; empty
// when the user cancels. Replacing a file asks first.
enum class TFileChoice { Open, Save };
QString ChooseFileName(QWidget* parent, TFileChoice choice, const QString& title,
                       const QString& start, const QString& filter);

// The open dialog (Ctrl+O), starting in `folder`.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const QString& folder);

}  // namespace np
