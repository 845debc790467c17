#pragma once

#include <string_view>
#include <vector>

namespace tessaline::http {

// Whether a request's Transfer-Encoding values (every one sent, in order) name anything but a
// single "chunked": a coding this server does not understand (gzip, or chunked followed by
// another), so the body's end or its bytes cannot be told. Such a request is answered 501 and its
// connection closed, since what follows its head could be taken for the next request.
bool refusesTransferCoding(const std::vector<std::string_view>& values);

}  // namespace tessaline::http
