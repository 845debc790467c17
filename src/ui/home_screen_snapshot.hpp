#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/activity_log.hpp"

namespace tessaline::ui {

// What the window shows of the sharing state, copied on the app loop and handed to the GUI
// thread. `editsApplied` counts the window's edits that the state had taken when it was copied.
struct HomeScreenSnapshot {
    bool isRunning = false;
    std::string ftpLink;
    std::string httpLink;
    std::int64_t ftpPort = 0;
    std::string username;
    std::string password;
    std::optional<std::string> sharedDirectory;
    bool allowAnonymous = false;
    std::uint64_t editsApplied = 0;
};

}  // namespace tessaline::ui
