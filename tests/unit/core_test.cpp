#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "base/default_route.hpp"
#include "base/file_access.hpp"
#include "base/utf8.hpp"
#include "core/activity_log.hpp"
#include "core/device_arrivals.hpp"
#include "core/device_ip.hpp"
#include "core/firewall_verdict.hpp"
#include "core/links.hpp"
#include "core/service_names.hpp"
#include "core/settings.hpp"

using namespace tessaline;

TEST(ActivityLog, KeepsTheNewestThousandDroppingOnePerAppend) {
    ActivityLog log;
    for (int i = 1; i <= 1001; ++i) log.append("entry " + std::to_string(i), LogLevel::info);
    ASSERT_EQ(log.entries().size(), 1000u);
    EXPECT_EQ(log.entries().front().message, "entry 2");
    EXPECT_EQ(log.entries().back().message, "entry 1001");
    log.append("entry 1002", LogLevel::error);
    EXPECT_EQ(log.entries().front().message, "entry 3");
    EXPECT_EQ(log.entries().back().level, LogLevel::error);
}

TEST(ActivityLog, TimestampIsNowAndShownInLocalTime) {
    ActivityLog log;
    const auto before = std::chrono::system_clock::now();
    const LogEntry& entry = log.append("HTTP Request: GET /", LogLevel::success);
    EXPECT_GE(entry.timestamp, before);
    EXPECT_LE(entry.timestamp, std::chrono::system_clock::now());
    // TZ=IST-5:30: the clock shown must be UTC + 5:30.
    const LogEntry fixed{"m", LogLevel::success, SystemTime{std::chrono::seconds(1709647629)}};
    EXPECT_EQ(formatForConsole(fixed), "[19:37:09] success m");
}

TEST(Links, BuildWithEncodedCredentials) {
    EXPECT_EQ(buildHttpLink("192.0.2.7", 8080), "http://192.0.2.7:8080");
    EXPECT_EQ(buildFtpLink("192.0.2.7", 2121, false, "user", "Ab3x"), "ftp://user:Ab3x@192.0.2.7:2121");
    EXPECT_EQ(buildFtpLink("192.0.2.7", 2121, false, "me@home", "p:w@d é"),
              "ftp://me%40home:p%3Aw%40d%20%C3%A9@192.0.2.7:2121");
    EXPECT_EQ(buildFtpLink("192.0.2.7", 21, true, "user", "Ab3x"), "ftp://192.0.2.7:21");
    EXPECT_EQ(maskLinkPassword("ftp://user:Ab3x@192.0.2.7:2121"), "ftp://user:****@192.0.2.7:2121");
    EXPECT_EQ(maskLinkPassword("ftp://me%40home:p%3Aw%40d@192.0.2.7:2121"), "ftp://me%40home:****@192.0.2.7:2121");
    EXPECT_EQ(maskLinkPassword("ftp://192.0.2.7:21"), "ftp://192.0.2.7:21");
    EXPECT_EQ(maskLinkPassword("http://192.0.2.7:8080"), "http://192.0.2.7:8080");
}

TEST(DeviceIp, PrefersTheDefaultRouteInterface) {
    // Interfaces of one kind: the default route decides.
    const auto other = InterfaceKind::other;
    const std::vector<InterfaceAddress> listed{{"vboxnet0", "192.168.56.1", true, other, "vboxnet0"},
                                               {"eth0", "2001:db8::5", false, other, "eth0"},
                                               {"eth0", "10.0.0.23", true, other, "eth0"}};
    EXPECT_EQ(pickDeviceIp(listed, "eth0"), "10.0.0.23");
    EXPECT_EQ(pickDeviceIp(listed, std::nullopt), "192.168.56.1");
    EXPECT_EQ(pickDeviceIp(listed, "wlan0"), "192.168.56.1") << "a route on an interface without IPv4 falls back";

    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "vboxnet0\t0038A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "down0\t00000000\t0100000A\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    EXPECT_EQ(defaultRouteInterfaceFromTable(table), "eth0") << "lowest metric among default routes that are up";
    EXPECT_EQ(defaultRouteInterfaceFromTable("Iface\tDestination\n"), std::nullopt);
    EXPECT_EQ(defaultRouteInterfaceFromTable(""), std::nullopt);
}

TEST(DeviceIp, InterfacesAreKnownByTheirShape) {
    using K = InterfaceKind;
    struct LinuxCase {
        LinuxInterfaceShape shape;
        InterfaceKind expected;
    };
    const std::vector<LinuxCase> linuxCases = {
        {{"wlp2s0", true, false, false, "", 1}, K::wifi},
        {{"wlan0", false, false, false, "wlan", 1}, K::wifi},
        {{"enp3s0", false, false, false, "", 1}, K::ethernet},
        {{"eth0", false, false, false, "", 1}, K::ethernet},  // a container's own end of its veth pair
        {{"docker0", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"br-1a2b3c4d5e6f", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"virbr0", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"br0", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"vboxnet0", false, false, false, "", 1}, K::virtualAdapter},
        {{"vmnet8", false, false, false, "", 1}, K::virtualAdapter},
        {{"veth9f3e2a1", false, false, false, "", 1}, K::virtualAdapter},
        {{"lxcbr0", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"lxdbr0", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"cni0", false, true, false, "bridge", 1}, K::virtualAdapter},
        {{"flannel.1", false, false, false, "vxlan", 1}, K::virtualAdapter},
        {{"tun0", false, false, true, "", 65534}, K::vpn},
        {{"tap0", false, false, true, "", 1}, K::vpn},
        {{"wg0", false, false, false, "wireguard", 65534}, K::vpn},
        {{"ppp0", false, false, false, "", 512}, K::vpn},
        {{"gre1", false, false, false, "", 778}, K::vpn},
        {{"ib0", false, false, false, "", 32}, K::other},
    };
    for (const auto& [shape, expected] : linuxCases)
        EXPECT_EQ(interfaceKindName(classifyLinuxInterface(shape)), interfaceKindName(expected)) << shape.name;

    struct WindowsCase {
        WindowsAdapterShape shape;
        InterfaceKind expected;
    };
    const std::vector<WindowsCase> windowsCases = {
        {{"Wi-Fi", "Intel(R) Wi-Fi 6 AX201 160MHz", 71}, K::wifi},
        {{"Local Area Connection* 10", "Microsoft Wi-Fi Direct Virtual Adapter #2", 71}, K::wifi},  // mobile hotspot
        {{"Ethernet", "Realtek PCIe GbE Family Controller", 6}, K::ethernet},
        {{"Ethernet 2", "Intel(R) Ethernet Connection (7) I219-V", 6}, K::ethernet},
        {{"vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter", 6}, K::virtualAdapter},
        {{"vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter #2", 6}, K::virtualAdapter},
        {{"Ethernet 3", "VirtualBox Host-Only Ethernet Adapter", 6}, K::virtualAdapter},
        {{"VMware Network Adapter VMnet8", "VMware Virtual Ethernet Adapter for VMnet8", 6}, K::virtualAdapter},
        {{"vEthernet (DockerNAT)", "Hyper-V Virtual Ethernet Adapter #3", 6}, K::virtualAdapter},
        {{"Ethernet 4", "TAP-Windows Adapter V9", 6}, K::vpn},
        {{"OpenVPN Wintun", "Wintun Userspace Tunnel", 53}, K::vpn},
        {{"office", "WireGuard Tunnel", 53}, K::vpn},
        {{"NordLynx", "NordLynx Tunnel", 53}, K::vpn},
        {{"Ethernet 5", "Cisco AnyConnect Secure Mobility Client Virtual Miniport Adapter for Windows x64", 6}, K::vpn},
        {{"Dial-up", "WAN Miniport (PPPOE)", 23}, K::vpn},
        {{"Teredo", "Teredo Tunneling Pseudo-Interface", 131}, K::vpn},
        {{"Bluetooth Network Connection", "Bluetooth Device (Personal Area Network)", 6}, K::other},
        {{"Cellular", "Generic Mobile Broadband Adapter", 243}, K::other},
    };
    for (const auto& [shape, expected] : windowsCases)
        EXPECT_EQ(interfaceKindName(classifyWindowsAdapter(shape)), interfaceKindName(expected)) << shape.description;
}

TEST(DeviceIp, TheLanWinsOverVirtualAdaptersAndVpnsWhateverHoldsTheRoute) {
    using K = InterfaceKind;
    const InterfaceAddress wifi{"wlan0", "192.168.1.20", true, K::wifi, "wlan0"};
    const InterfaceAddress ethernet{"eth0", "192.168.1.21", true, K::ethernet, "eth0"};
    const InterfaceAddress docker{"docker0", "172.17.0.1", true, K::virtualAdapter, "docker0"};
    const InterfaceAddress wsl{"{wsl}", "172.29.16.1", true, K::virtualAdapter, "vEthernet (WSL)"};
    const InterfaceAddress vpn{"tun0", "10.8.0.6", true, K::vpn, "tun0"};
    const InterfaceAddress unknown{"ib0", "10.1.0.2", true, K::other, "ib0"};
    const InterfaceAddress wifiV6{"wlan0", "2001:db8::20", false, K::wifi, "wlan0"};
    const InterfaceAddress lanBridge{"br0", "192.168.1.30", true, K::virtualAdapter, "br0"};
    struct Case {
        const char* layout;
        std::vector<InterfaceAddress> listed;
        std::optional<std::string> route;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"Wi-Fi with the route, Docker listed first", {docker, wifi}, "wlan0", "192.168.1.20"},
        {"cable with the route, Wi-Fi too", {wifi, ethernet}, "eth0", "192.168.1.21"},
        {"a VPN holds the route", {vpn, wifi}, "tun0", "192.168.1.20"},
        {"WSL listed before the cable, no route", {wsl, ethernet}, std::nullopt, "192.168.1.21"},
        {"only Docker and a VPN", {vpn, docker}, "tun0", "172.17.0.1"},
        {"only a VPN", {vpn}, "tun0", "10.8.0.6"},
        {"an unknown kind before a virtual adapter", {docker, unknown}, std::nullopt, "10.1.0.2"},
        {"two LAN interfaces, no route: the first listed", {wifi, ethernet}, std::nullopt, "192.168.1.20"},
        {"IPv6 only", {wifiV6}, "wlan0", std::nullopt},
        {"a bridge for virtual machines carries the LAN and holds the route", {wifi, lanBridge}, "br0", "192.168.1.30"},
        {"the same bridge without the route", {lanBridge, wifi}, std::nullopt, "192.168.1.20"},
        {"nothing", {}, std::nullopt, std::nullopt},
    };
    for (const auto& [layout, listed, route, expected] : cases) EXPECT_EQ(pickDeviceIp(listed, route), expected) << layout;
}

TEST(DeviceIp, TheUserMayChooseTheAddressOrInterfaceAndIsToldWhatThereIs) {
    using K = InterfaceKind;
    const std::vector<InterfaceAddress> listed{
        {"{7A1D}", "172.29.16.1", true, K::virtualAdapter, "vEthernet (WSL)"},
        {"{3C0E}", "192.168.1.20", true, K::wifi, "Wi-Fi"},
        {"{3C0E}", "2001:db8::20", false, K::wifi, "Wi-Fi"},
        {"{91F2}", "10.0.0.5", true, K::ethernet, "Ethernet 2"},
        {"{91F2}", "10.0.0.5", true, K::ethernet, "Ethernet 2"},
    };
    const auto best = chooseLinkAddress(listed, "{3C0E}", std::nullopt, std::nullopt);
    ASSERT_TRUE(best.chosen);
    EXPECT_EQ(best.chosen->address, "192.168.1.20");
    std::vector<std::string> others;
    for (const auto& other : best.others) others.push_back(other.address + " (" + interfaceLabel(other) + ")");
    EXPECT_EQ(others, (std::vector<std::string>{"10.0.0.5 (Ethernet 2)", "172.29.16.1 (vEthernet (WSL))"}));

    struct Case {
        std::optional<std::string> address, interfaceName;
        std::string chosen;
    };
    for (const auto& [address, interfaceName, chosen] : std::vector<Case>{{"172.29.16.1", std::nullopt, "172.29.16.1"},
                                                                          {std::nullopt, "ethernet 2", "10.0.0.5"},
                                                                          {std::nullopt, "{7A1D}", "172.29.16.1"},
                                                                          {std::nullopt, "WI-FI", "192.168.1.20"}}) {
        const auto choice = chooseLinkAddress(listed, "{3C0E}", address, interfaceName);
        ASSERT_TRUE(choice.chosen) << choice.error;
        EXPECT_EQ(choice.chosen->address, chosen);
        EXPECT_EQ(choice.others.size(), 2u);
    }
    const std::string usable = "; the usable ones: 192.168.1.20 (Wi-Fi), 10.0.0.5 (Ethernet 2), 172.29.16.1 (vEthernet (WSL))";
    EXPECT_EQ(chooseLinkAddress(listed, "{3C0E}", "10.9.9.9", std::nullopt).error,
              "No usable address of this PC is 10.9.9.9" + usable);
    EXPECT_EQ(chooseLinkAddress(listed, "{3C0E}", "2001:db8::20", std::nullopt).error,
              "No usable address of this PC is 2001:db8::20" + usable);
    EXPECT_EQ(chooseLinkAddress(listed, "{3C0E}", std::nullopt, "wlan7").error,
              "No usable network interface of this PC is named wlan7" + usable);
    EXPECT_EQ(chooseLinkAddress({}, std::nullopt, std::nullopt, "wlan7").error,
              "No usable network interface of this PC is named wlan7; it has none");
    EXPECT_FALSE(chooseLinkAddress({}, std::nullopt, std::nullopt, std::nullopt).chosen);

    // Linux names say nothing of the kind; a name anyone can set is shown on one line and cut.
    EXPECT_EQ(interfaceLabel({"enp3s0", "192.168.1.21", true, K::ethernet, "enp3s0"}), "enp3s0, Ethernet");
    // "é" (two bytes) sits across the cut at byte 48; C1 controls and direction overrides go too.
    const std::string hostile = "Wi-Fi\n\x1b[31mred\t\xc2\x9b\xe2\x80\xae" + std::string(30, 'x') + "\xc3\xa9" +
                                std::string(200, 'y');
    const std::string shown = interfaceLabel({"{1}", "192.168.1.22", true, K::wifi, hostile});
    EXPECT_EQ(shown, "Wi-Fi?" "?[31mred???" + std::string(30, 'x') + "...") << shown;
    EXPECT_TRUE(isValidUtf8(shown));
}

TEST(DeviceIp, TheLinksFollowThePickedInterfaceThroughAddressChanges) {
    using K = InterfaceKind;
    const InterfaceAddress wifi{"wlan0", "192.168.1.20", true, K::wifi, "wlan0"};
    const InterfaceAddress wifiNew{"wlan0", "192.168.1.31", true, K::wifi, "wlan0"};
    const InterfaceAddress cable{"eth0", "10.0.0.5", true, K::ethernet, "eth0"};
    const InterfaceAddress cableSecond{"eth0", "10.0.0.9", true, K::ethernet, "eth0"};
    const InterfaceAddress docker{"docker0", "172.17.0.1", true, K::virtualAdapter, "docker0"};
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> listed;
        std::optional<std::string> picked, inUse;
        std::optional<std::string> chosen;  // nothing: no usable address
        std::vector<std::string> others;
    };
    const std::vector<Case> cases{
        {"nothing picked: the best", {docker, cable, wifi}, std::nullopt, "10.0.0.5", "192.168.1.20", {"10.0.0.5", "172.17.0.1"}},
        {"the picked one stays", {wifi, cable}, "eth0", "10.0.0.5", "10.0.0.5", {"192.168.1.20"}},
        {"its address in use stays among several", {wifi, cable, cableSecond}, "eth0", "10.0.0.9", "10.0.0.9",
         {"192.168.1.20", "10.0.0.5"}},
        {"a new address of the picked interface", {wifi, cableSecond}, "eth0", "10.0.0.5", "10.0.0.9", {"192.168.1.20"}},
        {"the picked interface is gone: the best", {docker, wifiNew}, "eth0", "10.0.0.5", "192.168.1.31", {"172.17.0.1"}},
        {"the picked interface is back", {wifiNew, cable}, "eth0", "192.168.1.31", "10.0.0.5", {"192.168.1.31"}},
        {"the best moved to a new address", {wifiNew, cable}, std::nullopt, "192.168.1.20", "192.168.1.31", {"10.0.0.5"}},
        {"no address left", {}, "eth0", "10.0.0.5", std::nullopt, {}},
    };
    for (const auto& [what, listed, picked, inUse, chosen, others] : cases) {
        const auto choice = followLinkAddress(listed, "wlan0", picked, inUse);
        EXPECT_EQ(choice.chosen ? std::optional(choice.chosen->address) : std::nullopt, chosen) << what;
        std::vector<std::string> shownOthers;
        for (const auto& other : choice.others) shownOthers.push_back(other.address);
        EXPECT_EQ(shownOthers, others) << what;
    }
}

TEST(ServiceNames, TheHostNameBecomesOneDnsLabelAndTheServiceName) {
    struct Case {
        std::string host, label, service;
    };
    const std::vector<Case> cases{
        {"studio-pc", "studio-pc", "Tessaline on studio-pc"},
        {"DESKTOP-4F2K9QL", "DESKTOP-4F2K9QL", "Tessaline on DESKTOP-4F2K9QL"},
        {"pc.example.lan", "pc", "Tessaline on pc"},
        {"my_pc (kitchen)", "my-pc-kitchen", "Tessaline on my-pc-kitchen"},
        {"--\xc3\xa9t\xc3\xa9--", "t", "Tessaline on t"},
        {"\xe2\x80\xae\n\x1b[31m", "31m", "Tessaline on 31m"},
        {"", "pc", "Tessaline on pc"},
        {"...", "pc", "Tessaline on pc"},
        {std::string(80, 'a'), std::string(63, 'a'), "Tessaline on " + std::string(50, 'a')},
        {std::string(55, 'a') + "-" + std::string(20, 'b'), std::string(55, 'a') + "-" + std::string(7, 'b'),
         "Tessaline on " + std::string(50, 'a')},
    };
    for (const auto& [host, label, service] : cases) {
        EXPECT_EQ(dnsLabelFor(host), label) << host;
        EXPECT_EQ(serviceInstanceName(host), service) << host;
        EXPECT_LE(serviceInstanceName(host).size(), 63u);
    }
    EXPECT_FALSE(localHostName().empty());
}

TEST(FirewallVerdict, WindowsNetworksAndRulesAsATable) {
    using C = NetworkCategory;
    using K = Known;
    const std::string lead = "Phones cannot reach this PC yet: ";
    const std::string publicText = lead + "Windows treats the network \"Wi-Fi\" as public, and its firewall blocks Tessaline there.";
    const std::string blockText =
        lead + "a firewall rule blocks Tessaline (it was added when the firewall's question was dismissed).";
    struct Case {
        const char* what;
        C category;
        const char* network;
        K firewallOn, allowRule, blockRule;
        bool blocked;
        std::string text;
        bool isPublic;
    };
    const std::vector<Case> cases{
        // The installer's rule covers private and domain networks only.
        {"public, only the installer's rule", C::publicNetwork, "Wi-Fi", K::yes, K::no, K::no, true, publicText, true},
        {"private, the installer's rule", C::privateNetwork, "Wi-Fi", K::yes, K::yes, K::no, false, "", false},
        {"domain, the installer's rule", C::domain, "Corp", K::yes, K::yes, K::no, false, "", false},
        {"a block rule beats an allow rule", C::privateNetwork, "Wi-Fi", K::yes, K::yes, K::yes, true, blockText, false},
        {"a block rule on a public network", C::publicNetwork, "Wi-Fi", K::yes, K::no, K::yes, true, blockText, false},
        {"firewall off", C::publicNetwork, "Wi-Fi", K::no, K::no, K::yes, false, "", false},
        {"firewall unknown", C::publicNetwork, "Wi-Fi", K::unknown, K::no, K::yes, false, "", false},
        {"rules unknown", C::publicNetwork, "Wi-Fi", K::yes, K::unknown, K::unknown, false, "", false},
        {"private without any rule (the portable zip)", C::privateNetwork, "Home", K::yes, K::no, K::no, true,
         lead + "Windows' firewall has no rule that lets Tessaline in on the network \"Home\".", false},
        {"network unknown, no rule", C::unknown, "", K::yes, K::no, K::no, true,
         lead + "Windows' firewall has no rule that lets Tessaline in on this network.", false},
    };
    for (const auto& [what, category, network, firewallOn, allowRule, blockRule, blocked, text, isPublic] : cases) {
        const FirewallFinding finding = judgeWindowsFirewall({category, network, firewallOn, allowRule, blockRule});
        EXPECT_EQ(finding.blocked, blocked) << what;
        EXPECT_EQ(finding.text, text) << what;
        EXPECT_EQ(finding.isPublicNetwork, isPublic) << what;
        // The one-click fix needs the network's profile.
        EXPECT_EQ(finding.canAllowHere, blocked && category != C::unknown) << what;
        EXPECT_TRUE(finding.fixCommand.empty()) << what;
    }
}

TEST(FirewallVerdict, LinuxFirewallsSayTheCommandThatOpensTheWay) {
    const FirewallFinding firewalld = judgeLinuxFirewall({"firewalld", "public", "wlan0", {8080, 2121}, Known::no});
    EXPECT_TRUE(firewalld.blocked);
    EXPECT_EQ(firewalld.text,
              "Phones cannot reach this PC yet: firewalld's zone \"public\" (of wlan0) does not open ports 8080 and 2121.");
    EXPECT_EQ(firewalld.fixCommand,
              "sudo firewall-cmd --permanent --zone=public --add-port=8080/tcp --add-port=2121/tcp && sudo firewall-cmd --reload");
    const FirewallFinding ufw = judgeLinuxFirewall({"ufw", "", "eth0", {2121}, Known::no});
    EXPECT_EQ(ufw.text, "Phones cannot reach this PC yet: ufw is on and does not allow port 2121.");
    EXPECT_EQ(ufw.fixCommand, "sudo ufw allow 2121/tcp");
    EXPECT_FALSE(ufw.canAllowHere);
    for (const Known known : {Known::yes, Known::unknown})
        EXPECT_FALSE(judgeLinuxFirewall({"firewalld", "public", "wlan0", {8080}, known}).blocked);
    EXPECT_FALSE(judgeLinuxFirewall({}).blocked) << "no firewall known";
    const std::string program = "C:\\Program Files\\Tessaline\\tessaline.exe";
    const std::string add = "netsh advfirewall firewall add rule name=\"Tessaline (local network)\" dir=in action=allow "
                            "program=\"" + program + "\" protocol=tcp profile=public remoteip=localsubnet";
    EXPECT_EQ(windowsAllowCommand(program, "public", false), add);
    // A block rule wins over any allow rule: it goes first.
    EXPECT_EQ(windowsAllowCommand(program, "public", true),
              "netsh advfirewall firewall delete rule name=all dir=in program=\"" + program + "\" && " + add);
}

TEST(DeviceIp, PicksTheFirstIpv4Address) {
    const auto lan = InterfaceKind::ethernet;
    EXPECT_EQ(pickDeviceIp({{"eth0", "2001:db8::1", false, lan, "eth0"},
                            {"eth0", "198.51.100.7", true, lan, "eth0"},
                            {"eth1", "192.0.2.50", true, lan, "eth1"}}),
              "198.51.100.7");
    EXPECT_FALSE(pickDeviceIp({{"eth0", "2001:db8::1", false, lan, "eth0"}}));
    for (const auto& address : listInterfaceAddresses()) {
        EXPECT_NE(address.address.rfind("127.", 0), 0u) << "loopback listed";
        EXPECT_NE(address.address.rfind("169.254.", 0), 0u) << "link-local listed";
        EXPECT_NE(address.address, "::1");
        EXPECT_FALSE(address.friendlyName.empty()) << address.interfaceName;
    }
}

TEST(Settings, FirstLaunchWritesAPrivateRandomPasswordThatLaterLaunchesKeep) {
    const auto dir = std::filesystem::temp_directory_path() / ("tessaline-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string file = (dir / "tessaline" / "settings.json").string();
    const std::string first = loadOrCreatePassword(file);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(loadOrCreatePassword(file), first);
    EXPECT_NE(readSmallFile(file)->find(first), std::string::npos);

    std::ofstream(file) << "{ not json";
    const std::string replaced = loadOrCreatePassword(file);
    EXPECT_EQ(replaced.size(), 4u);
    EXPECT_EQ(loadOrCreatePassword(file), replaced);

    // A file too large to be settings is not read, even with a password at its start.
    std::ofstream(file, std::ios::trunc) << R"({"defaultPassword":"kept"})" << std::string(smallFileLimit, ' ');
    testing::internal::CaptureStdout();
    const std::string afterOversized = loadOrCreatePassword(file);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("holds no usable password; writing a new one."),
              std::string::npos);
    EXPECT_NE(afterOversized, "kept");
    EXPECT_EQ(afterOversized.size(), 4u);
    EXPECT_EQ(loadOrCreatePassword(file), afterOversized);
    std::filesystem::remove_all(dir);

    std::set<std::string> distinct;
    for (int i = 0; i < 20; ++i) distinct.insert(generatePassword(4));
    EXPECT_GT(distinct.size(), 15u);
}

TEST(DeviceArrivals, EachAddressIsToldOnceAndTheSetIsBounded) {
    DeviceArrivals devices;
    EXPECT_TRUE(devices.arrived("192.0.2.23"));
    EXPECT_FALSE(devices.arrived("192.0.2.23"));
    EXPECT_TRUE(devices.arrived("192.0.2.24"));
    EXPECT_EQ(devices.count(), 2u);
    for (std::size_t i = 0; i < 3 * DeviceArrivals::limit; ++i) devices.arrived("10.0." + std::to_string(i));
    EXPECT_EQ(devices.count(), DeviceArrivals::limit);
    EXPECT_FALSE(devices.arrived("198.51.100.1")) << "past the limit nothing new is told";
    devices.clear();
    EXPECT_TRUE(devices.arrived("192.0.2.23")) << "a new run tells every device again";
}

