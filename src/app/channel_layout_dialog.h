#pragma once

#include <QDialog>
#include <functional>

#include "app/channel_layout_choice.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace np {

// 工具 › 布局…: how the open FSEQ sequence is drawn: the near-square grid, a grid of columns and
// rows, or a layout file; and the size of a cell. OK checks a layout file and keeps the dialog
// open with the reason when it cannot be used.
class TChannelLayoutDialog : public QDialog {
    Q_OBJECT
  public:
    TChannelLayoutDialog(const TChannelLayoutChoice& choice, QWidget* parent = nullptr);

    TChannelLayoutChoice Choice() const;
    void accept() override;

    // Test seams: the file dialog and the warning box.
    std::function<QString()> BrowseHook;
    std::function<void(const QString&)> WarningHook;

    QRadioButton* NearSquareButton = nullptr;
    QRadioButton* GridButton = nullptr;
    QRadioButton* FileButton = nullptr;
    QSpinBox* ColsBox = nullptr;
    QSpinBox* RowsBox = nullptr;
    QComboBox* OrderBox = nullptr;
    QLineEdit* FileEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QSpinBox* CellWidthBox = nullptr;
    QSpinBox* CellHeightBox = nullptr;

  private:
    void UpdateEnabled();
    void Browse();
};

}  // namespace np
