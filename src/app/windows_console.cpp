/*
 * Connects a program without its own console to its parent's, and finds out whether standard
 * output can show colour escapes.
 */
#include "app/windows_console.hpp"

#include <windows.h>

#include <io.h>

#include <cstdio>

namespace tessaline {
namespace {

bool hasHandle(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    // No handle comes back as null, a failed call as INVALID_HANDLE_VALUE, so both are tested.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attachParentConsole() {
    const bool output = hasHandle(STD_OUTPUT_HANDLE);
    const bool error = hasHandle(STD_ERROR_HANDLE);
    if (output && error) return;
    // Fails when the parent has no console; the streams then stay as they were.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The C streams write to the console; the handles are set too, for whoever asks for them.
    if (!output && std::freopen("CONOUT$", "w", stdout))
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stdout))));
    if (!error && std::freopen("CONOUT$", "w", stderr))
        ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stderr))));
}

bool consoleTakesColours() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, so redirected output gets no colours.
    if (output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode)) return false;
    // The new flag is added to the current mode, which keeps the console's other settings.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tessaline
