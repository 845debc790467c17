#pragma once

#include <string>
#include <string_view>

namespace tessaline {

// Case mapping of the ASCII letters only; every other byte is kept (UTF-8 stays intact).
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace tessaline
