#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "output/outputs_config.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;

namespace np {

class THoldButton;
class TOutputsTableModel;

// The outputs of an outputs file in a table: rows added, removed, moved and laid over the open
// show, the fields beyond the table for the selected row below it, and a 测试 button in each
// row that lights that output while it is held down.
class TOutputsEditor : public QWidget {
    Q_OBJECT
  public:
    // `show_cells`: the open show's cells, which 按节目填充 shares out; 0 without a show.
    explicit TOutputsEditor(std::int32_t show_cells, QWidget* parent = nullptr);
    ~TOutputsEditor() override;

    int CurrentRow() const;
    void SelectRow(int row);
    THoldButton* TestButton(int row) const;
    // Ends a held test, if one runs.
    void EndTest();

    // Lights the output given until ReleaseTest; the reason when it cannot, empty otherwise.
    std::function<QString(const TOutputSettings&)> HoldTest;
    std::function<void()> ReleaseTest;

    TOutputsTableModel* Model = nullptr;
    QTableView* Table = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* UpButton = nullptr;
    QPushButton* DownButton = nullptr;
    QPushButton* FillButton = nullptr;
    QToolButton* MoreButton = nullptr;  // shows the fields below
    // The selected row's other fields.
    QSpinBox* PortBox = nullptr;
    QDoubleSpinBox* GammaBox = nullptr;
    QSpinBox* PriorityBox = nullptr;
    QSpinBox* SyncUniverseBox = nullptr;
    QSpinBox* FirstChannelBox = nullptr;  // −1: where the universe puts it
    QCheckBox* EnabledBox = nullptr;
    QCheckBox* SyncBox = nullptr;
    QCheckBox* BroadcastBox = nullptr;
    QLabel* TestLabel = nullptr;

  signals:
    // The fields below the table were shown or folded away.
    void SizeChanged();

  private:
    void RebuildTestButtons();
    void Hold(int row);
    void LetGo();
    void ShowDetails();
    void DetailEdited();
    void UpdateButtons();

    const std::int32_t show_cells_;
    int held_row_ = -1;
    bool showing_details_ = false;
};

}  // namespace np
