/*
 * Sorts a network interface into one InterfaceKind by asking an ordered series of questions about
 * facts the caller has already gathered. Both classifiers return at the first match, so the order
 * of the tests is part of the result: moving one changes the kind of an interface that fits
 * several. Names weigh before type numbers, since virtual adapters and tunnels can report
 * themselves as plain Ethernet.
 */
#include "base/interface_kind.hpp"

#include <array>

#include "base/ascii_case.hpp"

namespace tessaline {
namespace {

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (const auto prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (const auto part : parts)
        if (text.find(part) != std::string_view::npos) return true;
    return false;
}

// Linux hardware types of tunnels (ARPHRD_*): PPP, IPIP, IPv6-in-IPv6, SIT, GRE, GRE over IPv6,
// and "none" (TUN, WireGuard).
constexpr std::array<int, 7> tunnelHardwareTypes{512, 768, 769, 776, 778, 823, 65534};

// Windows interface types (IF_TYPE_*).
constexpr unsigned long ethernetType = 6;
constexpr unsigned long pppType = 23;
constexpr unsigned long virtualType = 53;
constexpr unsigned long wifiType = 71;
constexpr unsigned long tunnelType = 131;

}  // namespace

std::string_view interfaceKindName(InterfaceKind kind) {
    switch (kind) {
        case InterfaceKind::wifi: return "Wi-Fi";
        case InterfaceKind::ethernet: return "Ethernet";
        case InterfaceKind::virtualAdapter: return "virtual adapter";
        case InterfaceKind::vpn: return "VPN";
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators.
        case InterfaceKind::other: break;
    }
    return "other";
}

InterfaceKind classifyLinuxInterface(const LinuxInterfaceShape& shape) {
    // Comes before the name test, so a wireless interface named "br-1" is still Wi-Fi.
    if (shape.wireless || shape.devType == "wlan") return InterfaceKind::wifi;
    if (startsWithAny(shape.name, {"docker", "br-", "virbr", "vboxnet", "vmnet", "veth", "lxcbr", "lxdbr", "cni",
                                   "flannel"}) ||
        shape.bridge || shape.devType == "bridge")
        return InterfaceKind::virtualAdapter;
    // A TAP device has hardware type 1 like a real card, so this must come before the type is
    // trusted.
    if (shape.tunTap || shape.devType == "wireguard") return InterfaceKind::vpn;
    for (const int type : tunnelHardwareTypes)
        if (shape.hardwareType == type) return InterfaceKind::vpn;
    // Type 1 is what remains as Ethernet; 772, the loopback, ends as other.
    return shape.hardwareType == 1 ? InterfaceKind::ethernet : InterfaceKind::other;
}

InterfaceKind classifyWindowsAdapter(const WindowsAdapterShape& shape) {
    // The parts searched for are lower case, hence the folding; the line break keeps a part from
    // matching across the end of one text and the start of the next.
    const std::string names = toLowerAscii(shape.friendlyName + "\n" + shape.description);
    if (containsAny(names, {"hyper-v", "vethernet", "virtualbox", "vmware", "wsl", "docker"}))
        return InterfaceKind::virtualAdapter;
    if (containsAny(names, {"tap-windows", "tap-", "wintun", "wireguard", "openvpn", "vpn", "tunnel", "anyconnect",
                            "fortinet", "globalprotect", "pangp", "tailscale", "zerotier", "nordlynx", "juniper",
                            "pulse secure", "ivanti", "hamachi", "sonicwall", "check point", "forticlient"}) ||
        shape.interfaceType == tunnelType || shape.interfaceType == pppType || shape.interfaceType == virtualType)
        return InterfaceKind::vpn;
    // Must precede the type tests: a Bluetooth adapter of type 6 would otherwise pass for
    // Ethernet.
    if (containsAny(names, {"bluetooth"})) return InterfaceKind::other;
    if (shape.interfaceType == wifiType) return InterfaceKind::wifi;
    if (shape.interfaceType == ethernetType) return InterfaceKind::ethernet;
    return InterfaceKind::other;
}

}  // namespace tessaline
