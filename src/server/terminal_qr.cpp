/*
 * Encodes the text with libqrencode and turns its grid of modules into lines of half-block
 * characters.
 */
#include "server/terminal_qr.h"

#include <qrencode.h>

#include <memory>

namespace np {

namespace {

constexpr int kQuietZone = 2;  // modules; the light ground of the lines adds to it

}  // namespace

std::string TerminalQrCode(const std::string& text) {
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) return {};
    const int size = code->width;
    // Takes coordinates that include the quiet zone: (2, 2) is the first module of the code.
    const auto dark = [&](int x, int y) {
        x -= kQuietZone;
        y -= kQuietZone;
        if (x < 0 || y < 0 || x >= size || y >= size) return false;
        return (code->data[y * size + x] & 1) != 0;
    };
    const int side = size + 2 * kQuietZone;
    std::string out;
    for (int y = 0; y < side; y += 2) {
        out += "\x1b[30;107m";  // black on bright white
        for (int x = 0; x < side; ++x) {
            // QR sizes are odd, so the last line has no lower row: 21 modules give a side of 25
            // and 13 lines.
            const bool top = dark(x, y), bottom = y + 1 < side && dark(x, y + 1);
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace np
