#pragma once

#include <cstdint>
#include <string>

#include "core/sharing_config.hpp"

namespace tessaline::ui {

// What the window shows of the sharing state, copied on the app loop and handed to the GUI
// thread. `editsApplied` counts the window's edits that the state had taken when it was copied.
struct HomeScreenSnapshot {
    bool isRunning = false;
    std::string ftpLink;
    std::string httpLink;
    SharingConfig config;
    std::uint64_t editsApplied = 0;

    bool operator==(const HomeScreenSnapshot&) const = default;
};

}  // namespace tessaline::ui
