#pragma once

#include "app/command_line.hpp"

namespace tessaline {

// `tessaline --check-firewall`: reads the firewall as a start would, for the address the links
// would use and the ports given, prints what it read and what it concludes, and returns 0.
int printFirewallCheck(const CommandLine& commandLine);

}  // namespace tessaline
