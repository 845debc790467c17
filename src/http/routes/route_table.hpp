#pragma once

#include <string_view>

#include "http/routes/route.hpp"

namespace tessaline::http {

// The line a request takes: the first whose path and method match. When some lines match its path
// but none its method, `route` is the path's first line and `methodRefused` is set; when none
// matches its path, `route` is null. Lines that need texts are passed over without them.
struct RouteMatch {
    const Route* route = nullptr;
    bool methodRefused = false;
};
RouteMatch findRoute(std::string_view method, std::string_view path, bool textsPassed);

}  // namespace tessaline::http
