#include "app/give_way_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <vector>

namespace np {

TGiveWayLayout::TGiveWayLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TGiveWayLayout::~TGiveWayLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TGiveWayLayout::AddRight(QWidget* widget) {
    addChildWidget(widget);
    right_.append(new QWidgetItem(widget));
    invalidate();
}

void TGiveWayLayout::addItem(QLayoutItem* item) {
    left_.append(item);
    invalidate();
}

QLayoutItem* TGiveWayLayout::itemAt(int index) const {
    if (index < 0) return nullptr;
    if (index < left_.size()) return left_[index];
    index -= int(left_.size());
    return index < right_.size() ? right_[index] : nullptr;
}

QLayoutItem* TGiveWayLayout::takeAt(int index) {
    if (index < 0) return nullptr;
    if (index < left_.size()) return left_.takeAt(index);
    index -= int(left_.size());
    return index < right_.size() ? right_.takeAt(index) : nullptr;
}

QSize TGiveWayLayout::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (int i = 0; i < count(); ++i) {
        const QLayoutItem* item = itemAt(i);
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    return {width + std::max(shown - 1, 0) * spacing() + m.left() + m.right(),
            height + m.top() + m.bottom()};
}

QSize TGiveWayLayout::minimumSize() const {
    int height = 0;
    for (int i = 0; i < count(); ++i)
        if (!itemAt(i)->isEmpty()) height = std::max(height, itemAt(i)->minimumSize().height());
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), height + m.top() + m.bottom()};
}

void TGiveWayLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect room = contentsRect();
    struct Slot {
        QLayoutItem* item;
        int width;
        int least;
        bool right;
    };
    std::vector<Slot> cells;
    for (QLayoutItem* item : left_)
        if (!item->isEmpty())
            cells.push_back({item, item->sizeHint().width(), item->minimumSize().width(), false});
    for (QLayoutItem* item : right_)
        if (!item->isEmpty())
            cells.push_back({item, item->sizeHint().width(), item->minimumSize().width(), true});
    int need = std::max(int(cells.size()) - 1, 0) * spacing();
    for (const Slot& s : cells) need += s.width;
    // Who gives way, in turn: the right items, then the left ones from the last.
    std::vector<Slot*> order;
    for (Slot& s : cells)
        if (s.right) order.push_back(&s);
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if (!it->right) order.push_back(&*it);
    for (int pass = 0; pass < 2 && need > room.width(); ++pass)
        for (Slot* s : order) {
            const int floor = pass == 0 ? std::min(s->least, s->width) : 0;
            const int cut = std::min(need - room.width(), s->width - floor);
            s->width -= cut;
            need -= cut;
            if (need <= room.width()) break;
        }
    auto place = [&](const Slot& s, int x) {
        const QSize hint = s.item->sizeHint();
        const bool fill = s.item->widget() &&
                          s.item->widget()->sizePolicy().verticalPolicy() != QSizePolicy::Fixed;
        const int h = fill ? room.height() : std::min(hint.height(), room.height());
        s.item->setGeometry(QRect(x, room.top() + (room.height() - h) / 2, s.width, h));
    };
    int x = room.left();
    for (const Slot& s : cells) {
        if (s.right) continue;
        place(s, x);
        x += s.width + spacing();
    }
    int end = room.right() + 1;
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        if (!it->right) continue;
        end -= it->width;
        place(*it, std::max(end, x));
        end -= spacing();
    }
}

}  // namespace np
