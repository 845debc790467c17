#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ports.hpp"

namespace tessaline {

// What the user configures for sharing: the folder, the ports and who may sign in. The sharing
// state holds one; the window shows a copy of it; a start hands it to both servers.
struct SharingConfig {
    std::optional<std::string> sharedDirectory;
    // Fixed in the window, chosen by the headless program's option (0 picks a free port).
    unsigned short httpPort = defaultHttpPort;
    // As typed in the window: no range check until a start uses it.
    std::int64_t ftpPort = defaultFtpPort;
    std::string username = "user";
    std::string password;
    bool allowAnonymous = false;
    // Whether the page and HTTP clients may send files and make folders: the one setting that
    // changes while sharing, from the very next request.
    bool allowUploads = false;
    // The address, or the interface (its name or friendly name), the links use; the best one when
    // neither is set.
    std::optional<std::string> linkAddress;
    std::optional<std::string> linkInterface;
    // Names besides this PC's own (its host name, NAME.local, its addresses, localhost) that
    // requests may give it in their Host header: from the settings file and --allow-host.
    std::vector<std::string> allowedHosts;

    bool operator==(const SharingConfig&) const = default;
};

}  // namespace tessaline
