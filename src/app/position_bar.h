#pragma once

#include <QSlider>

namespace np {

// The position bar. A press anywhere on it, the groove included, moves the handle under the
// pointer and grabs it there, so it raises sliderPressed (and sliderReleased on release) as a
// press on the handle does; a plain QSlider would page towards the pointer and raise neither.
class TPositionBar : public QSlider {
  public:
    explicit TPositionBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QRect HandleRect() const;
    // The value whose handle is centred on `pos`, clamped into the range.
    int ValueAt(QPoint pos) const;
};

}  // namespace np
