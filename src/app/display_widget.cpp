/*
 * Shows pictures through two buffers of equal size: Draw and Clear work on back_, Present swaps it
 * with front_, and paintEvent puts front_ on the screen. Until Initialize has run, and again after
 * Finalize, the drawing calls do nothing and the widget paints black.
 */
#include "app/display_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace np {

TDisplaySurfaceWidget::TDisplaySurfaceWidget(QWidget* parent) : QWidget(parent) {
    // Qt will not erase the background, so each branch of paintEvent has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TDisplaySurfaceWidget::Initialize() {
    SizeBuffers();
    back_.fill(Qt::black);
    front_.fill(Qt::black);
    initialized_ = true;
}

void TDisplaySurfaceWidget::Finalize() {
    if (!initialized_) return;
    initialized_ = false;
    update();
}

void TDisplaySurfaceWidget::Clear() {
    if (initialized_) back_.fill(Qt::black);
}

void TDisplaySurfaceWidget::Draw(const QImage& bitmap) {
    if (!initialized_ || bitmap.isNull() || back_.isNull()) return;
    QPainter painter(&back_);
    // Replaces the pixels instead of blending them with what the buffer held.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, bitmap);
}

void TDisplaySurfaceWidget::Present() {
    if (!initialized_) return;
    // After the swap back_ holds the picture shown before, so a frame that does not cover the
    // whole buffer needs Clear first.
    std::swap(front_, back_);
    ++presents_;
    update();
}

QImage TDisplaySurfaceWidget::Shown() const {
    if (!initialized_ || front_.isNull()) {
        QImage black(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    return front_;
}

void TDisplaySurfaceWidget::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter painter(this);
    if (initialized_ && !front_.isNull() && front_.size() == size()) {
        painter.drawImage(0, 0, front_);
    } else if (initialized_ && !front_.isNull()) {
        // A 64-pixel side shown at 640 leaves no remainder and stays sharp; at 100 or 32 it leaves
        // one and is smoothed.
        const bool whole = width() % front_.width() == 0 && height() % front_.height() == 0;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !whole);
        painter.drawImage(rect(), front_);
    } else
        painter.fillRect(rect(), Qt::black);
}

void TDisplaySurfaceWidget::resizeEvent(QResizeEvent*) {
    if (initialized_) SizeBuffers();
}

void TDisplaySurfaceWidget::mousePressEvent(QMouseEvent* event) {
    emit Pressed();
    event->accept();
}

void TDisplaySurfaceWidget::SetPictureSize(QSize size) {
    if (picture_size_ == size) return;
    picture_size_ = size;
    if (initialized_) SizeBuffers();
}

void TDisplaySurfaceWidget::SizeBuffers() {
    const QSize want = (picture_size_.isEmpty() ? size() : picture_size_).expandedTo(QSize(1, 1));
    // An unchanged size keeps the current picture; a new one turns both buffers black until the
    // next Present.
    if (back_.size() == want) return;
    back_ = QImage(want, QImage::Format_RGB32);
    back_.fill(Qt::black);
    front_ = QImage(want, QImage::Format_RGB32);
    front_.fill(Qt::black);
}

}  // namespace np
