#pragma once

#include "app/command_line.hpp"

namespace tessaline {

// True when a window can be shown: a desktop session on Linux (DISPLAY or WAYLAND_DISPLAY),
// always on Windows.
bool displayAvailable();

// Runs the program with its control window until the window is closed (or SIGINT/SIGTERM closes
// it). Returns the exit code.
int runGui(const CommandLine& commandLine, int argc, char** argv);

}  // namespace tessaline
