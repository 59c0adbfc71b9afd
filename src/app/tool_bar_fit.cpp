#include "app/tool_bar_fit.h"

#include <QEvent>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>

namespace np {

TToolBarFit::TToolBarFit(QToolBar* bar, int levels, std::function<void(int)> apply)
    : QObject(bar), bar_(bar), levels_(levels), apply_(std::move(apply)) {
    bar->installEventFilter(this);
}

void TToolBarFit::Fit() {
    if (fitting_) return;
    fitting_ = true;
    int level = 0;
    // Unseen, the bar has no width of its own yet: whole until it shows.
    if (!bar_->isVisible()) {
        apply_(0);
        level_ = 0;
        fitting_ = false;
        return;
    }
    for (; level < levels_; ++level) {
        apply_(level);
        if (Fits()) break;
    }
    level_ = std::min(level, levels_ - 1);
    fitting_ = false;
}

bool TToolBarFit::Fits() const {
    // The bar's own layout decides whether the extension shows: lay it out now and ask.
    QLayout* layout = bar_->layout();
    layout->invalidate();
    layout->activate();
    layout->setGeometry(bar_->rect());
    const auto* extension = bar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    return !extension || extension->isHidden();
}

bool TToolBarFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Fit();
    return QObject::eventFilter(watched, event);
}

}  // namespace np
