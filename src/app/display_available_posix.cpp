#include "app/gui_app.hpp"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace tessaline {

bool displayAvailable() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    // A local X display whose socket is gone (a stale DISPLAY) would end the program in Qt's
    // start-up: run headless instead. Remote displays are taken as they are.
    const std::string name(display);
    if (name.front() != ':') return true;
    const std::string number = name.substr(1, name.find('.') - 1);  // ":0.0" -> "0"; npos - 1 takes the rest
    struct stat socketStatus {};
    return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &socketStatus) == 0;
}

}  // namespace tessaline
