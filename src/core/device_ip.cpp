/*
 * Picks the IPv4 address for the links and lists the alternatives, best first. One ranking drives
 * it all: pickDeviceAddress scans for the lowest rank, while chooseLinkAddress sorts by rank and
 * then looks for a wanted address or interface. followLinkAddress starts from the unrestricted
 * choice and puts the picked interface back in front if it is still there. The functions that take
 * no address list look the interfaces up themselves and turn a failed lookup into a console line
 * and an empty result.
 */
#include "core/device_ip.hpp"

#include <algorithm>
#include <iostream>

#include "base/ascii_case.hpp"
#include "base/default_route.hpp"
#include "base/utf8.hpp"

namespace tessaline {

namespace {

// Lower is better: Wi-Fi and Ethernet, then interfaces of unknown kind, then the adapters of
// virtual machines and containers, then VPN tunnels; within each, the one with the default route.
int rankOf(const InterfaceAddress& address, const std::optional<std::string>& defaultRouteInterface) {
    int tier = 3;
    switch (address.kind) {
        case InterfaceKind::wifi:
        case InterfaceKind::ethernet: tier = 0; break;
        case InterfaceKind::other: tier = 1; break;
        case InterfaceKind::virtualAdapter: tier = 2; break;
        case InterfaceKind::vpn: tier = 3; break;
    }
    const bool routed = defaultRouteInterface && address.interfaceName == *defaultRouteInterface;
    // A bridge or virtual switch that holds the default route carries the LAN itself (a Hyper-V
    // external switch, a bridge for virtual machines); the adapters of containers never hold it.
    if (routed && address.kind == InterfaceKind::virtualAdapter) tier = 0;
    // The tier outweighs the route: Ethernet without the default route gets 0 * 2 + 1 = 1, a VPN
    // that holds it gets 3 * 2 + 0 = 6, so Ethernet still wins.
    return tier * 2 + (routed ? 0 : 1);
}

}  // namespace

std::optional<InterfaceAddress> pickDeviceAddress(const std::vector<InterfaceAddress>& addresses,
                                                  const std::optional<std::string>& defaultRouteInterface) {
    const InterfaceAddress* best = nullptr;
    int bestRank = 0;
    // The first listed wins a tie.
    for (const auto& address : addresses) {
        if (!address.ipv4) continue;
        const int rank = rankOf(address, defaultRouteInterface);
        if (!best || rank < bestRank) {
            best = &address;
            bestRank = rank;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses,
                                        const std::optional<std::string>& defaultRouteInterface) {
    const auto picked = pickDeviceAddress(addresses, defaultRouteInterface);
    if (!picked) return std::nullopt;
    return picked->address;
}

std::string interfaceLabel(const InterfaceAddress& address) {
    // A name the OS lets anyone set: shown on one line, whole characters, not too long.
    std::string name = sanitizeUtf8(address.friendlyName);
    // In valid UTF-8 these byte values are always whole characters, so replacing them one at a
    // time cannot break a longer one. That is why the name is sanitized first.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    // C1 controls (U+0080 to U+009F), line and paragraph separators and direction overrides.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(name[at]); };
        if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            name.replace(i, 2, "?");
        } else if (i + 2 < name.size() && byte(i) == 0xE2 &&
                   ((byte(i + 1) == 0x80 && byte(i + 2) >= 0xA8 && byte(i + 2) <= 0xAE) ||
                    (byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9))) {
            // E2 80 A8 to E2 80 AE are U+2028 to U+202E, and E2 81 A6 to E2 81 A9 are U+2066 to
            // U+2069. The name gets shorter here, so the loop reads its size afresh on each turn.
            name.replace(i, 3, "?");
        }
    }
    // Counted in bytes of the name alone; the dots and the interface kind come on top, so a long
    // name cannot push the kind out.
    constexpr std::size_t longest = 48;
    if (name.size() > longest) {
        // name[cut] is the first byte to go. While it is a continuation byte the cut moves left:
        // with a three-byte character at bytes 46 to 48, it goes from 48 to 46 and the whole
        // character is dropped.
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut) + "...";
    }
    // Windows' names say what the adapter is ("Wi-Fi", "Ethernet 2"); Linux's (enp3s0) do not.
    if (address.friendlyName == address.interfaceName) name += ", " + std::string(interfaceKindName(address.kind));
    return name;
}

LinkAddressChoice chooseLinkAddress(const std::vector<InterfaceAddress>& addresses,
                                    const std::optional<std::string>& defaultRouteInterface,
                                    const std::optional<std::string>& wantedAddress,
                                    const std::optional<std::string>& wantedInterface) {
    std::vector<InterfaceAddress> usable;
    for (const auto& address : addresses) {
        if (!address.ipv4) continue;
        // An address listed twice is kept once, under the interface that was listed first.
        const bool seen = std::any_of(usable.begin(), usable.end(),
                                      [&](const InterfaceAddress& kept) { return kept.address == address.address; });
        if (!seen) usable.push_back(address);
    }
    // Stable, so addresses of equal rank keep their listed order.
    std::stable_sort(usable.begin(), usable.end(), [&](const InterfaceAddress& a, const InterfaceAddress& b) {
        return rankOf(a, defaultRouteInterface) < rankOf(b, defaultRouteInterface);
    });
    LinkAddressChoice choice;
    auto chosen = usable.begin();
    if (wantedAddress || wantedInterface) {
        // A wanted address takes precedence over a wanted interface when both are given. The list
        // is already sorted, so a name that fits several entries yields the best of them.
        chosen = std::find_if(usable.begin(), usable.end(), [&](const InterfaceAddress& address) {
            if (wantedAddress) return address.address == *wantedAddress;
            return equalsIgnoringAsciiCase(address.interfaceName, *wantedInterface) ||
                   equalsIgnoringAsciiCase(address.friendlyName, *wantedInterface);
        });
        // Nothing is substituted for a wanted address that is missing: chosen and others stay
        // empty and only the error is filled in.
        if (chosen == usable.end()) {
            choice.error = wantedAddress ? "No usable address of this PC is " + *wantedAddress
                                         : "No usable network interface of this PC is named " + *wantedInterface;
            if (usable.empty()) {
                choice.error += "; it has none";
            } else {
                choice.error += "; the usable ones: ";
                for (std::size_t i = 0; i < usable.size(); ++i)
                    choice.error += (i ? ", " : "") + usable[i].address + " (" + interfaceLabel(usable[i]) + ")";
            }
            return choice;
        }
    }
    // This is true only when nothing was wanted and no address is usable: an empty choice without
    // an error.
    if (chosen == usable.end()) return choice;
    // Copied before the erase, which would invalidate the iterator; the entries left keep their
    // order by rank.
    choice.chosen = *chosen;
    usable.erase(chosen);
    choice.others = std::move(usable);
    return choice;
}

LinkAddressChoice followLinkAddress(const std::vector<InterfaceAddress>& addresses,
                                    const std::optional<std::string>& defaultRouteInterface,
                                    const std::optional<std::string>& pickedInterface,
                                    const std::optional<std::string>& addressInUse) {
    // Asked without any wish, so a picked interface that has gone falls back to the best address
    // instead of giving an error.
    LinkAddressChoice choice = chooseLinkAddress(addresses, defaultRouteInterface, std::nullopt, std::nullopt);
    if (!choice.chosen || !pickedInterface) return choice;
    auto& others = choice.others;
    // An exact match on interfaceName, unlike the case-blind match in chooseLinkAddress that also
    // accepts the friendly name.
    const auto onPicked = [&](const InterfaceAddress& address) { return address.interfaceName == *pickedInterface; };
    auto found = others.end();
    // When the best address is already the one in use on the picked interface, nothing is swapped.
    // Otherwise the address in use is sought among the others. Failing that, the best address
    // stays if it is on the picked interface; if not, that interface's first entry is taken.
    if (!(onPicked(*choice.chosen) && addressInUse && choice.chosen->address == *addressInUse)) {
        if (addressInUse)
            found = std::find_if(others.begin(), others.end(), [&](const InterfaceAddress& address) {
                return onPicked(address) && address.address == *addressInUse;
            });
        if (found == others.end() && !onPicked(*choice.chosen)) found = std::find_if(others.begin(), others.end(), onPicked);
    }
    if (found == others.end()) return choice;
    // The picked one leaves the others; the best takes its place at their head.
    InterfaceAddress picked = std::move(*found);
    // The picked entry was moved out beforehand because erase and insert invalidate found. With A
    // chosen and B, C, D as the others, picking C gives C chosen and A, B, D as the others.
    others.erase(found);
    others.insert(others.begin(), std::move(*choice.chosen));
    choice.chosen = std::move(picked);
    return choice;
}

LinkAddressChoice getLinkAddresses(const std::optional<std::string>& wantedAddress,
                                   const std::optional<std::string>& wantedInterface) {
    try {
        return chooseLinkAddress(listInterfaceAddresses(), defaultRouteInterface(), wantedAddress, wantedInterface);
    } catch (const std::exception& error) {
        std::cout << "Error getting device IP: " << error.what() << std::endl;
        // The error field stays empty here, so to the caller a failed lookup looks the same as a
        // machine without a usable address.
        return {};
    }
}

LinkAddressChoice followLinkAddress(const std::optional<std::string>& pickedInterface,
                                    const std::optional<std::string>& addressInUse) {
    try {
        return followLinkAddress(listInterfaceAddresses(), defaultRouteInterface(), pickedInterface, addressInUse);
    } catch (const std::exception& error) {
        std::cout << "Error getting device IP: " << error.what() << std::endl;
        return {};
    }
}

std::optional<std::string> getDeviceIp() {
    try {
        return pickDeviceIp(listInterfaceAddresses(), defaultRouteInterface());
    } catch (const std::exception& error) {
        std::cout << "Error getting device IP: " << error.what() << std::endl;
        return std::nullopt;
    }
}

}  // namespace tessaline
