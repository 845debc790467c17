/*
 * Draws a QR code as text, packing two module rows into each line with half blocks.
 */
#include "app/terminal_qr.hpp"

#include <qrcodegen.hpp>

namespace tessaline {

std::string renderTerminalQr(const std::string& text, bool colour) {
    using qrcodegen::QrCode;
    const QrCode qr = QrCode::encodeText(text.c_str(), QrCode::Ecc::MEDIUM);
    constexpr int quiet = 4;
    const int size = qr.getSize();
    // Coordinates outside the symbol count as light, which draws the quiet border.
    const auto light = [&](int x, int y) {
        return x < 0 || y < 0 || x >= size || y >= size || !qr.getModule(x, y);
    };
    std::string out;
    for (int y = -quiet; y < size + quiet; y += 2) {
        if (colour) out += "\x1b[97;40m";
        for (int x = -quiet; x < size + quiet; ++x) {
            const bool top = light(x, y);
            // A 21-module code spans 29 rows, so the fifteenth line has no lower row.
            const bool bottom = y + 1 < size + quiet ? light(x, y + 1) : false;
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        if (colour) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace tessaline
