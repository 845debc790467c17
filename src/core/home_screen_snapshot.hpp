#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/sharing_config.hpp"

namespace tessaline {

// What the sharing state shows, copied whole: the window, the terminal and the tests read the
// state through this and nothing else. Made on the app loop by HomeScreenState::snapshot().
struct HomeScreenSnapshot {
    bool isRunning = false;
    // The HTTP server listens (from its start until the stop): the links carry its real port.
    bool httpListening = false;
    std::string ftpLink;
    std::string httpLink;
    // The address the links use and how its interface is named, then every other usable address in
    // the order the window lists them; empty when there is none.
    struct Address {
        std::string address;
        std::string label;
        bool operator==(const Address&) const = default;
    };
    std::vector<Address> addresses;
    // "http://pc.local:8080" while the services are announced on the local network.
    std::string httpNameLink;
    // How many devices other than this PC reached the servers since the start.
    std::size_t devicesConnected = 0;
    // Set when no other device reached the servers within a while of a start.
    bool showConnectionHint = false;
    // The firewall card: empty text when the way is open or nothing is known.
    std::string firewallText;
    std::string firewallFix;
    bool firewallCanAllow = false;
    bool firewallIsPublicNetwork = false;
    // A firewall check or the elevated "Allow on this network" is under way.
    bool firewallBusy = false;
    // What the window edits and the next start uses.
    SharingConfig config;
    // What the servers run with, while they run.
    std::optional<SharingConfig> running;

    bool operator==(const HomeScreenSnapshot&) const = default;
};

}  // namespace tessaline
