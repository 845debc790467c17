#pragma once

#include <optional>

#include "app/command_line.hpp"

namespace tessaline {

// True when a window can be shown: a desktop session on Linux (DISPLAY or WAYLAND_DISPLAY), a
// visible window station on Windows (not a service's).
bool displayAvailable();

// Runs the program with its control window until the window is closed (or SIGINT/SIGTERM closes
// it). Returns the exit code, or nothing when the window cannot be drawn here (no graphics
// driver that Qt can use): the reason is on standard error, and the caller may run headless.
std::optional<int> runGui(const CommandLine& commandLine, int argc, char** argv);

}  // namespace tessaline
