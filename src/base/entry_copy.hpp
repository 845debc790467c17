#pragma once

#include <string>
#include <system_error>

namespace tessaline {

// Copies the entry at `from` to `to`, where nothing may be yet: a file with its bytes, a folder
// with everything in it, a link as a link (never what it leads to). Either the copy is whole or
// nothing of it is left: on a failure (a full disk, an entry that cannot be read) what was made is
// removed again, and false comes back with `error` set (file_exists when `to` was taken). `from`
// is only read.
bool copyEntryWhole(const std::string& from, const std::string& to, std::error_code& error);

// Removes the entry at `path` and, for a folder, everything in it; a link is removed itself, never
// followed. False with `error` set when something could not be removed.
bool removeEntryTree(const std::string& path, std::error_code& error);

}  // namespace tessaline
