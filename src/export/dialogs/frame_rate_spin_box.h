#pragma once

#include <QSpinBox>

namespace np {

// The frames-per-second field: any text may be typed, and it is brought into range when the
// field loses focus (or the value is read through interpretText): above the maximum becomes
// the maximum; empty, not a number, or below the minimum becomes the minimum.
class TFrameRateSpinBox : public QSpinBox {
  public:
    explicit TFrameRateSpinBox(QWidget* parent = nullptr);

  protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

}  // namespace np
