#pragma once

#include <QLayout>
#include <QList>

namespace np {

// A row for a status bar where nothing runs under anything else: items on the left in the
// order added, items added with AddRight at the right end. Each asks for its size hint; when
// the row is shorter, the right items give way first, then the left ones from the last added,
// each down to its minimum size hint (an elided text keeps its "…"). Past that the row cuts
// items off rather than overlap them, so the row asks its parent for no minimum width.
class TGiveWayLayout : public QLayout {
  public:
    explicit TGiveWayLayout(QWidget* parent = nullptr);
    ~TGiveWayLayout() override;

    void AddRight(QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(left_.size() + right_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

  private:
    QList<QLayoutItem*> left_;
    QList<QLayoutItem*> right_;
};

}  // namespace np
