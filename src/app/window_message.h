#pragma once

#include <QMessageBox>
#include <QString>

namespace np {

// A message box the window shows.
struct TMessage {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

}  // namespace np
