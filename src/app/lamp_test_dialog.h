#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace np {

class TLampOutputLink;

// 工具 › 灯光测试…: a test pattern on the window's lamp output, on one output or all, started
// and stopped here; closing the dialog ends it with black and the show's frames go out again.
class TLampTestDialog : public QDialog {
    Q_OBJECT
  public:
    // Outputs without a count of their own run to `open_cells` (the open show's cells).
    TLampTestDialog(TLampOutputLink& link, std::int32_t open_cells, QWidget* parent = nullptr);
    ~TLampTestDialog() override;

    void done(int result) override;

    QComboBox* PatternBox = nullptr;
    QSpinBox* LevelBox = nullptr;
    QSpinBox* IntervalBox = nullptr;
    QComboBox* OutputBox = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* StateLabel = nullptr;

  private:
    void Start();
    void Stop();
    void UpdateState(const QString& problem = {});

    TLampOutputLink& link_;
    const std::int32_t open_cells_;
};

}  // namespace np
