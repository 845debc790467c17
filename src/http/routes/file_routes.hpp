#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// "/files/...": a file of the share as a download; one byte range of it when asked.
RequestStart serveDownload(const RouteCall& call);
// "/view/...": a file for showing in the browser, inline where that is safe; one byte range of it
// when asked, and "not modified" while the browser still has it.
RequestStart serveView(const RouteCall& call);
// What opens the file of either: a key made for that file, or for the files of its folder.
std::vector<KeyTarget> fileKeyTargets(const RouteCall& call);

}  // namespace tessaline::http
