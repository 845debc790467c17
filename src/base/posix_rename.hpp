#pragma once

#include <system_error>

namespace tessaline {

// Renames `from` in the folder `fromFolder` to `to` in `toFolder` (descriptors, or AT_FDCWD for
// paths) only when nothing is at `to`: one step for the file system, so two callers racing for
// one name cannot both get it. False with `error` set otherwise (file_exists when `to` is taken).
bool renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to, std::error_code& error);

}  // namespace tessaline
