/*
 * A spin box that tolerates any text while the user types and replaces it with a value in range
 * once editing ends.
 */
#include "export/dialogs/frame_rate_spin_box.h"

#include <algorithm>

namespace np {

TFrameRateSpinBox::TFrameRateSpinBox(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QValidator::State TFrameRateSpinBox::validate(QString& input, int&) const {
    bool number = false;
    const int value = input.trimmed().toInt(&number);
    // Reads the limits at each call, because the output dialog changes the maximum with the file
    // name.
    if (number && value >= minimum() && value <= maximum()) return QValidator::Acceptable;
    // Anything else may stand while typing ("77" on the way to "7"); fixup settles it.
    return QValidator::Intermediate;
}

void TFrameRateSpinBox::fixup(QString& input) const {
    const QString text = input.trimmed();
    bool number = false;
    const qlonglong value = text.toLongLong(&number);
    // Tells a number too long for 64 bits from plain text, as toLongLong fails on both. With a
    // range of 1 to 50, thirty nines become 50 and "abc" becomes 1.
    const bool digits_only = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                            [](QChar c) { return c.isDigit(); });
    if ((number && value > maximum()) || (!number && digits_only))  // too long for any integer
        input = QString::number(maximum());
    else if (!number || value < minimum())
        input = QString::number(minimum());
}

}  // namespace np
