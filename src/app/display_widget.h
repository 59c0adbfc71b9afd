#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "app/display_surface.h"

namespace np {

// DXDraw1: a widget with a back buffer of its own size. Present copies the back buffer to the
// front and repaints; while finalised the widget paints black.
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
    QImage back_;
    QImage front_;
    std::int64_t presents_ = 0;
    std::int64_t paints_ = 0;
};

}  // namespace np
