/*
 * Tells whether this process can show a window, by asking whether its window station is a visible
 * one.
 */
#include "app/gui_app.hpp"

#include <windows.h>

namespace tessaline {

bool displayAvailable() {
    USEROBJECTFLAGS flags{};
    const HWINSTA station = ::GetProcessWindowStation();
    // If the station can't be queried, a display is assumed and the window gets its try.
    if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace tessaline
