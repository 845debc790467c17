#pragma once

#include <string>
#include <string_view>

namespace tessaline {

// What a network interface is, as far as a phone on the same network is concerned: Wi-Fi and
// Ethernet reach it; adapters of virtual machines and containers and VPN tunnels usually do not.
enum class InterfaceKind { wifi, ethernet, virtualAdapter, vpn, other };

// "Wi-Fi", "Ethernet", "virtual adapter", "VPN", "other".
std::string_view interfaceKindName(InterfaceKind kind);

// What Linux tells of an interface in /sys/class/net/NAME.
struct LinuxInterfaceShape {
    std::string name;
    bool wireless = false;  // has wireless/ or phy80211
    bool bridge = false;    // has bridge/
    bool tunTap = false;    // has tun_flags
    std::string devType;    // DEVTYPE in uevent: "wlan", "bridge", "wireguard", "vlan" ...
    int hardwareType = 1;   // the ARPHRD_ number in type: 1 Ethernet, 512 PPP, 65534 none (TUN, WireGuard) ...
};

// Wi-Fi when it is wireless; a virtual adapter when it is a bridge or named as container and
// virtual-machine adapters are (docker0, br-1a2b, virbr0, vboxnet0, vmnet8, veth12, lxcbr0, lxdbr0,
// cni0, flannel.1); a VPN when it is a TUN/TAP or another tunnel (WireGuard, PPP, GRE ...);
// otherwise Ethernet, the LAN (inside a container its eth0 is the LAN).
InterfaceKind classifyLinuxInterface(const LinuxInterfaceShape& shape);

// The shape of a Linux interface read from sysfs; a name that is not there reads as Ethernet.
// Linux only (interface_kind_linux.cpp): Windows describes its adapters itself.
LinuxInterfaceShape readLinuxInterfaceShape(const std::string& name);

// What Windows tells of an adapter (GetAdaptersAddresses).
struct WindowsAdapterShape {
    std::string friendlyName;  // "Wi-Fi", "Ethernet 2", "vEthernet (WSL)"
    std::string description;   // "Intel(R) Wi-Fi 6 AX201 160MHz", "Hyper-V Virtual Ethernet Adapter"
    unsigned long interfaceType = 0;  // IF_TYPE_*: 6 Ethernet, 71 IEEE 802.11, 131 tunnel, 23 PPP, 53 virtual
};

// Virtual adapters of Hyper-V, WSL, VirtualBox, VMware and Docker by their names and descriptions;
// VPNs (TAP-Windows, Wintun, WireGuard, OpenVPN and other tunnels) by description and type; then
// Wi-Fi and Ethernet by type.
InterfaceKind classifyWindowsAdapter(const WindowsAdapterShape& shape);

}  // namespace tessaline
