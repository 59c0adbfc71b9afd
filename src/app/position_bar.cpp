/*
 * A slider that jumps to the place clicked and paints how far loading is ahead of or behind the
 * handle. Clicking, painting and hit testing all take the groove and handle rectangles from the
 * current style, so they agree with what is drawn. ValueAt turns a pixel into a value, and
 * CentreOf does the reverse for horizontal bars.
 */
#include "app/position_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace np {

TPositionBar::TPositionBar(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

// Finds the value that puts the handle's centre under the point. The centre travels the groove's
// length less one handle: with a groove from 0, 210 wide, and a handle of 10, the span is 200, and
// x = 105 gives 105 - 5 = 100, half way, so 50 on a bar from 0 to 100. Points beyond either end
// give the end values.
int TPositionBar::ValueAt(QPoint pos) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = HandleRect();
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? handle.width() : handle.height();
    const int start = horizontal ? groove.x() : groove.y();
    const int span = (horizontal ? groove.width() : groove.height()) - length;
    const int at = (horizontal ? pos.x() : pos.y()) - start - length / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), at, span, opt.upsideDown);
}

int TPositionBar::CentreOf(int value) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    // Uses widths and x alone, which is why paintEvent leaves vertical bars to the base class.
    const int length = HandleRect().width();
    return groove.x() + length / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, groove.width() - length,
                                           opt.upsideDown);
}

void TPositionBar::SetLoaded(std::optional<int> value) {
    if (value == loaded_) return;
    loaded_ = value;
    update();
}

void TPositionBar::paintEvent(QPaintEvent* event) {
    // The base class draws first, so that the coloured stretch lies on top of its groove.
    QSlider::paintEvent(event);
    if (!loaded_ || orientation() != Qt::Horizontal) return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = HandleRect();
    const int loaded_x = std::clamp(CentreOf(*loaded_), groove.left(), groove.right());
    // The stylesheet draws the groove 4 pixels high in the middle of its rectangle.
    const int top = groove.center().y() - 1;
    QPainter painter(this);
    // The fill stops at the handle's edge so as not to cover it. With the handle on pixels 100 to
    // 109, a loaded mark at 150 fills 110 to 150, and one at 60 fills 61 to 99 in the other
    // colour. A mark under the handle paints nothing.
    if (loaded_x > handle.right())
        painter.fillRect(QRect(QPoint(handle.right() + 1, top), QPoint(loaded_x, top + 3)),
                         kLoadedColor);
    else if (loaded_x < handle.left())
        painter.fillRect(QRect(QPoint(loaded_x + 1, top), QPoint(handle.left() - 1, top + 3)),
                         kNotLoadedColor);
}

// Follows the slider's current value, so a rectangle taken before setValue is stale afterwards.
QRect TPositionBar::HandleRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void TPositionBar::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A press on the handle goes through unchanged; jumping there would shift the value by the
    // pointer's offset from the centre.
    if (event->button() != Qt::LeftButton || HandleRect().contains(at)) {
        QSlider::mousePressEvent(event);
        return;
    }
    setValue(ValueAt(at));
    // Press where the handle now is: QSlider grabs it and raises sliderPressed; a drag then
    // follows the pointer from there.
    const QPointF centre = HandleRect().center();
    // Scene and global positions move by the same offset as the local one, so the three still name
    // one point.
    const QPointF shift = centre - event->position();
    QMouseEvent on_handle(event->type(), centre, event->scenePosition() + shift,
                          event->globalPosition() + shift, event->button(), event->buttons(),
                          event->modifiers(), event->pointingDevice());
    QSlider::mousePressEvent(&on_handle);
    // Qt looks at the original event to decide whether the press goes on to the parent widget, so
    // the outcome is copied back.
    event->setAccepted(on_handle.isAccepted());
}

}  // namespace np
