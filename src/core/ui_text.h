#pragma once

#include <QString>

#include "core/messages.h"

namespace np {

// The window's words for a catalogue message: its Chinese, ready for QString::arg.
inline QString UiText(Msg id) {
    return QString::fromUtf8(Chinese(id));
}

}  // namespace np
