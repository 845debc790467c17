#pragma once

#include <memory>

#include "app/command_line.hpp"
#include "core/home_screen_state.hpp"

namespace tessaline {

// Gives the sharing state its thumbnail maker: decoding children of this very program, a cache
// in the user's cache folder. Problems go to the activity log. Does nothing in a build without a
// picture decoder. Call before the app loop runs.
void provideThumbnails(const CommandLine& commandLine, HomeScreenState& state);

}  // namespace tessaline
