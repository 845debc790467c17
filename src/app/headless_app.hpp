#pragma once

#include "app/command_line.hpp"

namespace tessaline {

// Runs the program without a window until SIGINT or SIGTERM; returns the exit code.
int runHeadless(const CommandLine& commandLine);

}  // namespace tessaline
