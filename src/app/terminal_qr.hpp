#pragma once

#include <string>

namespace tessaline {

// A QR code of the text for a terminal, two modules per character cell with Unicode half
// blocks, quiet zone included. Light modules are drawn (as block characters), dark ones left
// blank, so the code reads dark-on-light in a terminal with light text on a dark background;
// with `colour` the cells carry explicit white-on-black colours, right in any terminal.
std::string renderTerminalQr(const std::string& text, bool colour);

}  // namespace tessaline
