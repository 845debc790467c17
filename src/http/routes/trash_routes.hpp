#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// POST /api/delete path=… (repeatable): each entry, folders with everything in them, to the PC's
// Recycle Bin or trash, 200 {"trashed":[{"path":"Docs/b.txt","undo":"TOKEN"},…]}. All are checked
// before any goes; where the PC cannot keep one, 409 with the reason and nothing deleted (those
// already gone are put back). With permanent=1 they are deleted for good: {"deleted":[…]}.
RequestStart startDelete(const RouteCall& call);

// POST /api/restore undo=TOKEN: the entry back where it was, or beside it under the next free
// name when the place is taken, 200 {"path":"Docs/b (1).txt"}; 404 for an unknown token, 410 for
// one used already or an entry no longer in the trash.
RequestStart startRestore(const RouteCall& call);

}  // namespace tessaline::http
