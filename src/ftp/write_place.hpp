#pragma once

#include <string>
#include <variant>

#include "base/confined_folder.hpp"
#include "ftp/virtual_tree.hpp"

namespace tessaline::ftp {

// The entry that a write makes, replaces or removes, in its folder as opened from the share's
// real path.
struct WritePlace {
    ConfinedFolder folder;
    std::string name;
};

struct WriteRules {
    // STOR and MKD: the folders on the way are made, and every name they make (the target's and
    // the folders') must be one a client may give.
    bool makesNames = false;
    // STOR: a link at the target is written through, to where it leads inside the share.
    bool throughTargetLink = false;
};

// Where a write to `target` lands, or why it may not (the reason as replies give it, naming the
// path as the client sent it): whatever the links on the way, the place must be inside the
// share's real path and not where unfinished uploads wait.
std::variant<WritePlace, std::string> placeForWrite(const ResolvedPath& target, const std::string& clientPath,
                                                     WriteRules rules);

}  // namespace tessaline::ftp
