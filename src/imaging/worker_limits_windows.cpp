/*
 * Gives the process idle priority and keeps text mode from expanding each 0x0A byte of a JPEG.
 */
#include "imaging/worker_limits.hpp"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tessaline::imaging {

void limitThisProcess() {
    ::SetPriorityClass(::GetCurrentProcess(), IDLE_PRIORITY_CLASS);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace tessaline::imaging
