#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sharing_config.hpp"

namespace tessaline {

struct CommandLine {
    bool headless = false;
    bool addContextMenu = false;
    bool removeContextMenu = false;
    bool help = false;
    bool version = false;
    bool checkFirewall = false;
    std::optional<unsigned short> httpPort;
    std::optional<unsigned short> ftpPort;
    std::optional<std::string> username;
    bool anonymous = false;
    bool allowUploads = false;
    bool allowChanges = false;
    std::optional<std::uint64_t> thumbnailCacheMegabytes;
    std::optional<std::string> address;
    std::optional<std::string> interfaceName;
    std::optional<std::string> folder;
    std::vector<std::string> allowedHosts;
};

// Parses the arguments after the program name. Throws std::invalid_argument with a message for
// the user on an unknown option or a bad value.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The configuration a launch starts with: the defaults, `password`, and the options given. The
// shared folder is left to the caller.
SharingConfig initialConfig(const CommandLine& commandLine, std::string password);

std::string usageText();

// "tessaline <version>" and a line end.
std::string versionText();

}  // namespace tessaline
