#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sharing_config.hpp"

namespace tessaline::ui {

// What the window shows of the sharing state, copied on the app loop and handed to the GUI
// thread. `editsApplied` counts the window's edits that the state had taken when it was copied.
struct HomeScreenSnapshot {
    bool isRunning = false;
    std::string ftpLink;
    std::string httpLink;
    // The address the links use and how its interface is named, then every usable address in the
    // order the window lists them (the one in use first); empty when there is none.
    struct Address {
        std::string address;
        std::string label;
        bool operator==(const Address&) const = default;
    };
    std::vector<Address> addresses;
    std::string httpNameLink;
    std::size_t devicesConnected = 0;
    bool showConnectionHint = false;
    // The firewall card: empty text when the way is open or nothing is known.
    std::string firewallText;
    std::string firewallFix;
    bool firewallCanAllow = false;
    bool firewallIsPublicNetwork = false;
    bool firewallBusy = false;
    SharingConfig config;
    // What the servers run with, while they run.
    std::optional<SharingConfig> running;
    std::uint64_t editsApplied = 0;

    bool operator==(const HomeScreenSnapshot&) const = default;
};

}  // namespace tessaline::ui
