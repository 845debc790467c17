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
    // Whether the page and HTTP clients may send files and make folders: a setting that changes
    // while sharing, from the very next request.
    bool allowUploads = false;
    // Whether the page and HTTP clients may rename, move and delete entries of the share: like
    // uploads, followed from the very next request and off at every start.
    bool allowChanges = false;
    // The address, or the interface (its name or friendly name), the links use; the best one when
    // neither is set.
    std::optional<std::string> linkAddress;
    std::optional<std::string> linkInterface;
    // Names besides this PC's own (its host name, NAME.local, its addresses, localhost) that
    // requests may give it in their Host header: from the settings file and --allow-host.
    std::vector<std::string> allowedHosts;

    bool operator==(const SharingConfig&) const = default;
};

// Whether a setting may change while sharing: `kept` ones stay as the servers were started until
// the stop (the window locks them), `followed` ones are read from the configuration as it is now.
enum class WhileSharing { kept, followed };

// The settings the window shows and edits by name, each as `visit(name, &SharingConfig::field,
// whileSharing)`. The window's view model, the rule for edits made while sharing and the window
// tests' reading of the state all go through this list, so a new setting is one line here.
template <typename Visit>
void visitSettings(Visit&& visit) {
    visit("sharedDirectory", &SharingConfig::sharedDirectory, WhileSharing::kept);
    visit("httpPort", &SharingConfig::httpPort, WhileSharing::kept);
    visit("ftpPort", &SharingConfig::ftpPort, WhileSharing::kept);
    visit("username", &SharingConfig::username, WhileSharing::kept);
    visit("password", &SharingConfig::password, WhileSharing::kept);
    visit("allowAnonymous", &SharingConfig::allowAnonymous, WhileSharing::kept);
    visit("allowUploads", &SharingConfig::allowUploads, WhileSharing::followed);
    visit("allowChanges", &SharingConfig::allowChanges, WhileSharing::followed);
}

// What an edit made while sharing leaves of `edited`: the followed settings; everything else stays
// as `current` has it.
inline SharingConfig takenWhileSharing(const SharingConfig& current, const SharingConfig& edited) {
    SharingConfig taken = current;
    visitSettings([&](const char*, auto field, WhileSharing whileSharing) {
        if (whileSharing == WhileSharing::followed) taken.*field = edited.*field;
    });
    return taken;
}

}  // namespace tessaline
