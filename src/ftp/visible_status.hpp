#pragma once

#include <system_error>

#include "base/file_access.hpp"
#include "ftp/virtual_tree.hpp"

namespace tessaline::ftp {

// The status of what `target` names, links followed, as FTP clients may see it: the uploads
// workspace and what is in it are missing.
FileStatus visibleStatus(const ResolvedPath& target, std::error_code& error);

}  // namespace tessaline::ftp
