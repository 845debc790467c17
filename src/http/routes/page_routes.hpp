#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// "/" and "/index.html": the page, read beside the program first, then the copy built in.
RequestStart servePage(const RouteCall& call);
// "/server_file_manager.css": the page's style, found the same way.
RequestStart serveStylesheet(const RouteCall& call);
// "/page/<name>.js": one of the page's scripts. Like the page, sent without validators, so a
// browser never runs a new page with an old module.
RequestStart servePageModule(const RouteCall& call);

}  // namespace tessaline::http
