#include "http/host_names.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii_case.hpp"

namespace tessaline::http {
namespace asio = boost::asio;

namespace {

bool isPort(std::string_view text) {
    // "host:" with an empty port is allowed, and means the default.
    if (text.empty()) return true;
    if (text.size() > 5) return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= 65535;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isOwnAddress(asio::ip::address address, const HostNames& accepted) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_loopback()) return true;
    return std::find(accepted.addresses.begin(), accepted.addresses.end(), address) != accepted.addresses.end();
}

bool isAcceptedName(std::string_view name, const HostNames& accepted) {
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty()) return false;
    return std::any_of(accepted.names.begin(), accepted.names.end(), [name](std::string_view known) {
        if (known.ends_with('.')) known.remove_suffix(1);
        return equalsIgnoringAsciiCase(known, name);
    });
}

}  // namespace

bool isPlainHostName(std::string_view name) { return !name.empty() && std::all_of(name.begin(), name.end(), isNameCharacter); }

HostVerdict judgeHost(std::string_view value, const HostNames& accepted) {
    if (value.empty()) return HostVerdict::malformed;
    if (value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) return HostVerdict::malformed;
        const std::string_view literal = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) return HostVerdict::malformed;
        // A zone ("fe80::1%25eth0") only means something on the client's own machine.
        if (literal.find('%') != std::string_view::npos) return HostVerdict::malformed;
        boost::system::error_code invalid;
        const auto address = asio::ip::make_address_v6(std::string(literal), invalid);
        if (invalid) return HostVerdict::malformed;
        return isOwnAddress(address, accepted) ? HostVerdict::accepted : HostVerdict::misdirected;
    }
    const std::size_t colon = value.find(':');
    const std::string_view host = value.substr(0, colon);
    if (colon != std::string_view::npos && !isPort(value.substr(colon + 1))) return HostVerdict::malformed;
    // Everything else a host may hold ("user@", "%" escapes, an unbracketed IPv6 address) is no
    // way a browser or a client names a host.
    if (!isPlainHostName(host)) return HostVerdict::malformed;
    // Only the plain dotted form is an address ("127.1" and "0x7f.0.0.1" are names, as browsers
    // send none of them; some systems' parsers would take them).
    boost::system::error_code notAnAddress;
    const auto address = asio::ip::make_address_v4(std::string(host), notAnAddress);
    if (!notAnAddress && address.to_string() == host)
        return isOwnAddress(address, accepted) || isAcceptedName(host, accepted) ? HostVerdict::accepted
                                                                                 : HostVerdict::misdirected;
    return isAcceptedName(host, accepted) ? HostVerdict::accepted : HostVerdict::misdirected;
}

HostVerdict judgeHostHeaders(const std::vector<std::string_view>& values, bool http11, const HostNames& accepted) {
    if (values.empty()) return http11 ? HostVerdict::malformed : HostVerdict::accepted;
    if (values.size() > 1) return HostVerdict::malformed;
    return judgeHost(values.front(), accepted);
}

}  // namespace tessaline::http
