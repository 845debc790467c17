/*
 * Carries out the firewall check as a one-shot report on standard output. It picks the address the
 * links would use, asks the os layer for the firewall facts about that interface, the two ports
 * and this program, and prints them. The facts then go to the judging function for their platform,
 * whose finding supplies the closing lines.
 */
#include "app/firewall_check.hpp"

#include <iostream>

#include "base/file_access.hpp"
#include "core/device_ip.hpp"
#include "core/firewall_verdict.hpp"

namespace tessaline {

namespace {
// Anything but a definite yes or no reads "unknown", so a fact that could not be read is not shown
// as a "no".
const char* knownText(Known known) {
    switch (known) {
        case Known::yes: return "yes";
        case Known::no: return "no";
        case Known::unknown: break;
    }
    return "unknown";
}

const char* categoryText(NetworkCategory category) {
    switch (category) {
        case NetworkCategory::publicNetwork: return "public";
        case NetworkCategory::privateNetwork: return "private";
        case NetworkCategory::domain: return "domain";
        case NetworkCategory::unknown: break;
    }
    return "unknown";
}
}  // namespace

int printFirewallCheck(const CommandLine& commandLine) {
    const LinkAddressChoice addresses = getLinkAddresses(commandLine.address, commandLine.interfaceName);
    // Without an address there is no interface to ask about, so the check ends here with 1, the
    // only failure code it returns.
    if (!addresses.chosen) {
        std::cout << (addresses.error.empty() ? "No usable network address" : addresses.error) << std::endl;
        return 1;
    }
    os::FirewallQuery query;
    query.interfaceName = addresses.chosen->interfaceName;
    // Ports not given fall back to the defaults, so the check asks about the ports a plain start
    // would use.
    query.ports = {commandLine.httpPort.value_or(defaultHttpPort),
                   commandLine.ftpPort.value_or(defaultFtpPort)};
    query.programPath = executablePath().value_or(std::string());
    const os::FirewallReading reading = os::readFirewall(query);
    std::cout << "Interface: " << addresses.chosen->address << " (" << interfaceLabel(*addresses.chosen) << ")\n";
    FirewallFinding finding;
    // At most one set of facts is used, the Windows one first. With neither, `finding` stays as
    // constructed.
    if (reading.windowsFacts) {
        const auto& facts = *reading.windowsFacts;
        std::cout << "Network: " << (facts.networkName.empty() ? "unknown" : facts.networkName) << ", "
                  << categoryText(facts.category) << "\nFirewall on: " << knownText(facts.firewallOn)
                  << "\nAllow rule: " << knownText(facts.allowRule) << "\nBlock rule: " << knownText(facts.blockRule)
                  << '\n';
        finding = judgeWindowsFirewall(facts);
    } else if (reading.linuxFacts) {
        const auto& facts = *reading.linuxFacts;
        std::cout << "Firewall: " << facts.firewall << (facts.zone.empty() ? "" : ", zone " + facts.zone)
                  << "\nPorts open: " << knownText(facts.portsOpen) << '\n';
        finding = judgeLinuxFirewall(facts);
    } else {
        std::cout << "Firewall: none found\n";
    }
    if (finding.blocked) {
        std::cout << finding.text << '\n';
        if (!finding.fixCommand.empty()) std::cout << "To open the way: " << finding.fixCommand << '\n';
    } else {
        std::cout << "Nothing known blocks phones.\n";
    }
    std::cout.flush();
    // 0 means that the check ran, not that the way is open: a blocking firewall also ends here, so
    // scripts must read the text.
    return 0;
}

}  // namespace tessaline
