#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::os {

// What could be read of a fact about the firewall.
enum class Known { unknown, yes, no };

enum class NetworkCategory { unknown, publicNetwork, privateNetwork, domain };

// What Windows says about the network the links use and its firewall, for this program.
struct WindowsFirewallFacts {
    NetworkCategory category = NetworkCategory::unknown;
    std::string networkName;               // "Wi-Fi", as Windows names the network
    Known firewallOn = Known::unknown;     // for the network's profile
    Known allowRule = Known::unknown;      // an enabled inbound rule lets the program or its ports in there
    Known blockRule = Known::unknown;      // an enabled inbound rule blocks the program there
};

// What a Linux firewall says about the interface the links use.
struct LinuxFirewallFacts {
    std::string firewall;                  // "firewalld", "ufw", or empty when none is known to run
    std::string zone;                      // firewalld's zone of the interface
    std::string interfaceName;
    std::vector<unsigned short> closedPorts;  // of the ports in use, those it does not open
    Known portsOpen = Known::unknown;
};

// What is asked of the firewall: the interface the links use, the ports in use, the program.
struct FirewallQuery {
    std::string interfaceName;  // as listInterfaceAddresses names it (Windows: the adapter's name)
    std::vector<unsigned short> ports;
    std::string programPath;
};

struct FirewallReading {
    std::optional<WindowsFirewallFacts> windowsFacts;
    std::optional<LinuxFirewallFacts> linuxFacts;
};

// Reads what the OS's firewall says. Blocking, possibly for long (a hung firewall service): call
// it off the app loop. What cannot be read stays unknown.
FirewallReading readFirewall(const FirewallQuery& query);

}  // namespace tessaline::os
