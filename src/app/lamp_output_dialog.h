#pragma once

#include <QDialog>
#include <functional>

#include "app/lamp_output_choice.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace np {

// 工具 › 灯光输出…: an outputs file or one output filled in, and on or off. OK checks the
// choice and keeps the dialog open with the reason when it cannot be used.
class TLampOutputDialog : public QDialog {
    Q_OBJECT
  public:
    TLampOutputDialog(const TLampOutputChoice& choice, QWidget* parent = nullptr);

    TLampOutputChoice Choice() const;
    void accept() override;

    // Test seams: the file dialog and the warning box.
    std::function<QString()> BrowseHook;
    std::function<void(const QString&)> WarningHook;

    QCheckBox* EnableBox = nullptr;
    QRadioButton* FileButton = nullptr;
    QRadioButton* SingleButton = nullptr;
    QLineEdit* FileEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QComboBox* ProtocolBox = nullptr;
    QLineEdit* HostEdit = nullptr;
    QSpinBox* PortBox = nullptr;
    QSpinBox* UniverseBox = nullptr;
    QComboBox* OrderBox = nullptr;
    QSpinBox* BrightnessBox = nullptr;

  private:
    void UpdateEnabled();
    void Browse();
};

}  // namespace np
