// On Linux the program never changes a firewall: the window shows the command instead.
#include "os/firewall_opening.hpp"

namespace tessaline::os {

bool canAllowThroughFirewall() { return false; }

int allowProgramThroughFirewall(const std::string&, const std::string&) { return 2; }

ElevationOutcome runFirewallVerbElevated(const std::string&, const std::string&) { return ElevationOutcome::failed; }

void openNetworkSettings() {}

}  // namespace tessaline::os
