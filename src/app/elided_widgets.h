#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace np {

// A status-bar label that gives way: it asks for the width of its whole text (at least its
// preferred width) and, when the bar has less, shows as much as fits with "…". text() stays
// the whole text; without a tool tip of its own, a cut label offers the whole text as one.
class TElidedLabel : public QLabel {
  public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    void SetPreferredWidth(int width);
    // What is on screen at the present width.
    QString ShownText() const;
    bool Elided() const { return ShownText() != text(); }
    // The tool tip the label offers: its own, or the whole text when cut.
    QString ToolTipText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int preferred_width_ = 0;
};

// A flat link button that gives way the same way.
class TElidedButton : public QPushButton {
  public:
    TElidedButton(const QString& text, QWidget* parent = nullptr);

    QString ShownText() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace np
