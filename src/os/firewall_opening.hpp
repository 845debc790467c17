#pragma once

#include <string>

namespace tessaline::os {

// The one verb the program runs with administrator rights: `tessaline --allow-through-firewall
// PROFILE` and nothing else on its command line.
inline constexpr const char* allowThroughFirewallVerb = "--allow-through-firewall";

// Whether this OS can open its firewall for the program from the window (Windows).
bool canAllowThroughFirewall();

// Run elevated: removes the program's inbound block rules and adds the inbound rule "Tessaline
// (local network)" that lets `programPath` in on `profile` ("public", "private" or "domain") from
// the local subnet only. Returns the process's exit code (0 when done).
int allowProgramThroughFirewall(const std::string& profile, const std::string& programPath);

enum class ElevationOutcome { done, refused, failed };

// Asks for administrator rights (UAC) and runs the verb for `profile`; waits until it has ended.
// Blocking: call it off the app loop.
ElevationOutcome runFirewallVerbElevated(const std::string& programPath, const std::string& profile);

// Opens the OS's own page where the network can be made private.
void openNetworkSettings();

}  // namespace tessaline::os
