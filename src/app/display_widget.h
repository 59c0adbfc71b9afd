#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "app/display_surface.h"

namespace np {

// DXDraw1: a widget with a back buffer of the picture's size (by default its own size). Present
// copies the back buffer to the front and repaints, stretched to the widget: nearest-neighbour
// for whole factors so cells stay sharp, smoothed when shrunk. While finalised it paints black.
class TDisplaySurfaceWidget : public QWidget, public TDisplaySurface {
    Q_OBJECT
  public:
    explicit TDisplaySurfaceWidget(QWidget* parent = nullptr);

    void Initialize() override;
    void Finalize() override;
    bool CanDraw() const override { return initialized_; }
    void Clear() override;
    void Draw(const QImage& bitmap) override;
    void Present() override;

    // The size of the picture drawn on the surface; an empty size follows the widget's size.
    void SetPictureSize(QSize size);
    bool Initialized() const { return initialized_; }
    // What the widget shows now (black while finalised), at the widget's size.
    QImage Shown() const;
    std::int64_t PresentCount() const { return presents_; }
    std::int64_t PaintCount() const { return paints_; }

  signals:
    void Pressed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void SizeBuffers();

    bool initialized_ = false;
    QSize picture_size_;
    QImage back_;
    QImage front_;
    std::int64_t presents_ = 0;
    std::int64_t paints_ = 0;
};

}  // namespace np
