#pragma once

#include <QColor>
#include <QSlider>
#include <optional>

namespace np {

// The position bar. While a show loads, the groove marks how far it is loaded: a lighter band
// from the handle to the last loaded value, and the played part beyond it dimmed.
//
// A press anywhere on it, the groove included, moves the handle under the
// pointer and grabs it there, so it raises sliderPressed (and sliderReleased on release) as a
// press on the handle does; a plain QSlider would page towards the pointer and raise neither.
class TPositionBar : public QSlider {
  public:
    explicit TPositionBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The last value whose frame is loaded; nullopt when all is (no band).
    void SetLoaded(std::optional<int> value);
    std::optional<int> Loaded() const { return loaded_; }

    static inline const QColor kLoadedColor{0x5c, 0x63, 0x78};
    static inline const QColor kNotLoadedColor{0x2a, 0x2d, 0x38};  // the groove's own

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect HandleRect() const;
    // The value whose handle is centred on `pos`, clamped into the range.
    int ValueAt(QPoint pos) const;
    // The x of the handle's centre at `value`.
    int CentreOf(int value) const;

    std::optional<int> loaded_;
};

}  // namespace np
