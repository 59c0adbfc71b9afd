#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "app/lamp_output_choice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace np {

class TOutputsEditor;

// 工具 › 灯光输出…: an outputs file, its outputs edited in a table, or one output filled in,
// and on or off. OK saves a table that was changed to its file (asking for a name when it has
// none), checks the choice and keeps the dialog open with the reason when it cannot be used.
class TLampOutputDialog : public QDialog {
    Q_OBJECT
  public:
    // `show_cells`: the open show's cells, for filling the table; 0 without a show.
    TLampOutputDialog(const TLampOutputChoice& choice, QWidget* parent = nullptr,
                      std::int32_t show_cells = 0);

    TLampOutputChoice Choice() const;
    void accept() override;
    void done(int result) override;

    // Reads the file into the table; its error in the file label when it cannot.
    void LoadFile(const QString& name);
    // Writes the table to `name` (asked for when empty); false with a warning when it cannot.
    bool SaveTable(QString name = {});

    // Test seams: the file dialogs and the warning box.
    std::function<QString()> BrowseHook;
    std::function<QString()> SaveHook;
    std::function<void(const QString&)> WarningHook;

    QCheckBox* EnableBox = nullptr;
    QRadioButton* FileButton = nullptr;
    QRadioButton* SingleButton = nullptr;
    QLineEdit* FileEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QLabel* FileLabel = nullptr;
    TOutputsEditor* Editor = nullptr;
    QComboBox* ProtocolBox = nullptr;
    QLineEdit* HostEdit = nullptr;
    QSpinBox* PortBox = nullptr;
    QSpinBox* UniverseBox = nullptr;
    QComboBox* OrderBox = nullptr;
    QSpinBox* BrightnessBox = nullptr;

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void UpdateEnabled();
    void FitToScreen();
    void Browse();
    void Warn(const QString& text);
    // The table is not what its file holds.
    bool TableUnsaved() const;

    QString loaded_file_;  // the file the table shows
    QWidget* single_form_ = nullptr;
    QWidget* page_ = nullptr;  // everything above 确认 and 取消, in a scroll area
};

}  // namespace np
