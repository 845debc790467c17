#pragma once

#include <cstdint>

#include "core/home_screen_snapshot.hpp"

namespace tessaline::ui {

// What the window shows of the sharing state, copied on the app loop and handed to the GUI
// thread. `editsApplied` counts the window's edits that the state had taken when it was copied.
struct WindowSnapshot : HomeScreenSnapshot {
    std::uint64_t editsApplied = 0;

    bool operator==(const WindowSnapshot&) const = default;
};

}  // namespace tessaline::ui
