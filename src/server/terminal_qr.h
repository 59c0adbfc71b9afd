#pragma once

#include <string>

namespace np {

// `text` as a QR code for a terminal: two rows of modules a line in Unicode half blocks, dark
// on an explicitly light ground (ANSI colours) so that a dark terminal theme does not invert
// it, with a quiet zone around. Empty when the text does not fit a QR code.
std::string TerminalQrCode(const std::string& text);

}  // namespace np
