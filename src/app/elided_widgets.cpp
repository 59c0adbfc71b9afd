#include "app/elided_widgets.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>

namespace np {

namespace {

// Room for the ellipsis alone, so a label never vanishes without a trace.
int EllipsisWidth(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(QStringLiteral("…")) + 4;
}

}  // namespace

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void TElidedLabel::SetPreferredWidth(int width) {
    if (preferred_width_ == width) return;
    preferred_width_ = width;
    updateGeometry();
}

QString TElidedLabel::ShownText() const {
    const int room = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(room, 0));
}

QString TElidedLabel::ToolTipText() const {
    if (!toolTip().isEmpty()) return toolTip();
    return Elided() ? text() : QString();
}

QSize TElidedLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    const int whole = fontMetrics().horizontalAdvance(text()) + 8 + 2 * margin();
    return {std::max(preferred_width_, whole), hint.height()};
}

QSize TElidedLabel::minimumSizeHint() const {
    return {std::min(EllipsisWidth(fontMetrics()), sizeHint().width()),
            QLabel::minimumSizeHint().height()};
}

bool TElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString tip = ToolTipText();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        }
        return true;
    }
    return QLabel::event(event);
}

void TElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // frame and style-sheet background, not the whole text
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

TElidedButton::TElidedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TElidedButton::ShownText() const {
    if (width() >= sizeHint().width()) return text();
    // What the whole text asks for beyond its own width is padding and frame (style sheet).
    const int overhead = std::max(sizeHint().width() - fontMetrics().horizontalAdvance(text()), 0);
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(width() - overhead, 0));
}

QSize TElidedButton::minimumSizeHint() const {
    return {std::min(EllipsisWidth(fontMetrics()) + 12, sizeHint().width()),
            QPushButton::minimumSizeHint().height()};
}

void TElidedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = ShownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace np
