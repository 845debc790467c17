#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// The routes that rename and move entries of the share. They are reached only while changes are
// allowed, and never from another site (see the route table). Their fields come in the address or
// in an application/x-www-form-urlencoded body; paths are as /api/list takes them. The shared
// folder itself and the folder where unfinished uploads wait are never changed.

// POST /api/rename path=Docs/a.txt&to=b.txt: 200 {"path":"Docs/b.txt"}. An entry already under
// the new name is never replaced (409); a name an upload could not have is refused (400).
RequestStart startRename(const RouteCall& call);

// POST /api/move path=a.txt&path=Trip&to=Photos ("" is the top): 200
// {"moved":[{"from":"a.txt","path":"Photos/a.txt"},...]}. Nothing moves when any name is taken in
// the destination (409) or a folder would go into itself (400).
RequestStart startMove(const RouteCall& call);

}  // namespace tessaline::http
