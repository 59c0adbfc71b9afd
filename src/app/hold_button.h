#pragma once

#include <QPushButton>

namespace np {

// A button that acts while it is held down: Held when pressed (mouse or Space), LetGo once
// whatever ends it: the release (also off the button, which a plain button does not report
// when the pointer left it without a move), a drag off it, the focus going elsewhere, the
// button being hidden or disabled.
class THoldButton : public QPushButton {
    Q_OBJECT
  public:
    explicit THoldButton(const QString& text, QWidget* parent = nullptr);

    bool IsHeld() const { return held_; }
    // Ends the hold from outside (the dialog closing, the window losing focus).
    void LetGoNow();

  signals:
    void Held();
    void LetGo();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool held_ = false;
};

}  // namespace np
