#pragma once

#include <cstddef>

namespace tessaline {

// Raises this process's soft limit of open files to its hard limit (POSIX; nothing to do on
// Windows, where sockets are not counted that way). Call once at start.
void raiseOpenFileLimit();

// How many descriptors the process may hold: the soft limit of open files (a large number on
// Windows). The servers size their connection caps from it so the process never runs out.
std::size_t descriptorBudget();

}  // namespace tessaline
