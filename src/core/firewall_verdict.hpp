#pragma once

#include <string>

#include "os/firewall_facts.hpp"

namespace tessaline {

using os::Known;
using os::LinuxFirewallFacts;
using os::NetworkCategory;
using os::WindowsFirewallFacts;

struct FirewallFinding {
    bool blocked = false;
    std::string text;        // "Phones cannot reach this PC yet: ..."
    std::string fixCommand;  // Linux: the command that opens the way
    bool canAllowHere = false;   // Windows: "Allow on this network" would open the way (the profile is known)
    bool blockRule = false;      // Windows: a block rule of the program is what stands in the way
    bool isPublicNetwork = false;  // Windows: making the network private would help

    bool operator==(const FirewallFinding&) const = default;
};

// Whether inbound connections to the program are blocked, or likely blocked, and what to say.
// Anything that could not be read keeps the finding quiet: only what is known warns.
FirewallFinding judgeWindowsFirewall(const WindowsFirewallFacts& facts);
FirewallFinding judgeLinuxFirewall(const LinuxFirewallFacts& facts);

// The command an administrator runs on Windows to do what "Allow on this network" does (for the
// terminal, where there is no button): the rule for `programPath` on `profile`, from the local
// subnet only; with `removeBlockRules`, the program's inbound rules are deleted first.
std::string windowsAllowCommand(const std::string& programPath, const std::string& profile, bool removeBlockRules);

}  // namespace tessaline
