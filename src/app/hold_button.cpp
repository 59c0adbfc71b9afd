#include "app/hold_button.h"

#include <QEvent>

namespace np {

THoldButton::THoldButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (held_) return;
        held_ = true;
        emit Held();
    });
    connect(this, &QAbstractButton::released, this, &THoldButton::LetGoNow);
}

void THoldButton::LetGoNow() {
    if (!held_) return;
    held_ = false;
    if (isDown()) setDown(false);
    emit LetGo();
}

void THoldButton::mouseReleaseEvent(QMouseEvent* event) {
    QPushButton::mouseReleaseEvent(event);
    LetGoNow();
}

void THoldButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    // Moving back onto the button presses it again: that holds again.
    if (!isDown()) LetGoNow();
}

void THoldButton::keyReleaseEvent(QKeyEvent* event) {
    QPushButton::keyReleaseEvent(event);
    if (!isDown()) LetGoNow();
}

void THoldButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    LetGoNow();
}

void THoldButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    LetGoNow();
}

void THoldButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) LetGoNow();
}

}  // namespace np
