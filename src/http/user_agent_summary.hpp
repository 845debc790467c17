#pragma once

#include <string>
#include <string_view>

namespace tessaline::http {

// A few words on what sent a request, from its User-Agent header: the device and the browser
// ("Android phone, Chrome", "iPhone, Safari", "Windows PC, Edge"), or the program ("curl",
// "Python"). Never the header itself: whatever it holds, the summary is short, printable text.
std::string summarizeUserAgent(std::string_view userAgent);

}  // namespace tessaline::http
