/*
 * Turns facts about the firewall, already gathered, into a finding: whether phones are kept out,
 * how to say so, and what would open the way. The Windows check goes from the firewall's state to
 * block rules to allow rules and returns at the first that settles the matter; the Linux check
 * depends on the closed ports. Commands are only built as text here, not run.
 */
#include "core/firewall_verdict.hpp"

namespace tessaline {

namespace {
const std::string lead = "Phones cannot reach this PC yet: ";

std::string portList(const std::vector<unsigned short>& ports) {
    // One port gives "port 8000", three give "ports 21, 8000 and 8001": the last gap gets "and",
    // earlier ones a comma.
    std::string text = ports.size() == 1 ? "port " : "ports ";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i) text += i + 1 == ports.size() ? " and " : ", ";
        text += std::to_string(ports[i]);
    }
    return text;
}
}  // namespace

FirewallFinding judgeWindowsFirewall(const WindowsFirewallFacts& facts) {
    FirewallFinding finding;
    if (facts.firewallOn != Known::yes) return finding;
    const std::string network = facts.networkName.empty() ? "this network" : "the network \"" + facts.networkName + "\"";
    // A block rule wins over any allow rule.
    // The one-click fix writes a rule for the network's profile, so it needs to know it.
    const bool profileKnown = facts.category != NetworkCategory::unknown;
    if (facts.blockRule == Known::yes) {
        finding.blocked = true;
        finding.canAllowHere = profileKnown;
        finding.blockRule = true;
        finding.text = lead + "a firewall rule blocks Tessaline (it was added when the firewall's question was dismissed).";
        return finding;
    }
    // Only an allow rule known to be missing leads to a warning. A block rule that could not be
    // read also gets this far and is not mentioned.
    if (facts.allowRule != Known::no) return finding;
    finding.blocked = true;
    finding.canAllowHere = profileKnown;
    if (facts.category == NetworkCategory::publicNetwork) {
        finding.isPublicNetwork = true;
        finding.text = lead + "Windows treats " + network + " as public, and its firewall blocks Tessaline there.";
    } else {
        // Also used when the network's category is unknown; canAllowHere is then false, though the
        // warning is still given.
        finding.text = lead + "Windows' firewall has no rule that lets Tessaline in on " + network + ".";
    }
    return finding;
}

FirewallFinding judgeLinuxFirewall(const LinuxFirewallFacts& facts) {
    FirewallFinding finding;
    if (facts.portsOpen != Known::no || facts.closedPorts.empty()) return finding;
    finding.blocked = true;
    const std::string ports = portList(facts.closedPorts);
    if (facts.firewall == "firewalld") {
        finding.text = lead + "firewalld's zone \"" + facts.zone + "\"" +
                       (facts.interfaceName.empty() ? "" : " (of " + facts.interfaceName + ")") + " does not open " + ports + ".";
        // With --permanent only the saved configuration changes, so the reload at the end is what
        // makes the ports open now.
        finding.fixCommand = "sudo firewall-cmd --permanent --zone=" + facts.zone;
        for (const auto port : facts.closedPorts) finding.fixCommand += " --add-port=" + std::to_string(port) + "/tcp";
        finding.fixCommand += " && sudo firewall-cmd --reload";
    } else {
        // Every firewall other than firewalld comes here, so its name must also be its command and
        // accept "allow 8000/tcp", as ufw does.
        finding.text = lead + facts.firewall + " is on and does not allow " + ports + ".";
        for (const auto port : facts.closedPorts)
            finding.fixCommand += (finding.fixCommand.empty() ? "" : " && ") + std::string("sudo ") + facts.firewall +
                                  " allow " + std::to_string(port) + "/tcp";
    }
    return finding;
}

std::string windowsAllowCommand(const std::string& programPath, const std::string& profile, bool removeBlockRules) {
    // A block rule wins over any allow rule: the program's inbound rules go first.
    const std::string removal = removeBlockRules ? "netsh advfirewall firewall delete rule name=all dir=in program=\"" +
                                                       programPath + "\" && "
                                                 : std::string();
    // After a removal, the && adds the allow rule only if the deletion reported success. The
    // profile goes in unquoted, so it must be a word netsh knows, such as private or public.
    return removal + "netsh advfirewall firewall add rule name=\"Tessaline (local network)\" dir=in action=allow "
           "program=\"" + programPath + "\" protocol=tcp profile=" + profile + " remoteip=localsubnet";
}

}  // namespace tessaline
