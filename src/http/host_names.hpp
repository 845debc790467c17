#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::http {

// The names a request may give this PC in its Host header. A page of another site whose name
// was made to lead to this PC (DNS rebinding) still sends its own name there, so a name that is
// not one of these is refused before anything of the share is read.
struct HostNames {
    // Compared without case and without a trailing dot: "localhost", the PC's host name, the
    // name it announces on the local network, the names the user allowed (an IPv4 address among
    // them counts too, for an address that leads here from elsewhere).
    std::vector<std::string> names;
    // This PC's addresses; loopback addresses are always this PC's.
    std::vector<boost::asio::ip::address> addresses;
};

enum class HostVerdict {
    accepted,
    malformed,   // no valid host: empty, a user part, an IPv6 zone, more than one, none in HTTP/1.1
    misdirected  // a valid name or address that is not this PC's
};

// Whether `name` is a plain host name as judgeHost takes one: letters, digits, "-", ".", "_"
// and "~", no port.
bool isPlainHostName(std::string_view name);

// Judges one Host header value: a name or an address literal, with or without a port.
HostVerdict judgeHost(std::string_view value, const HostNames& accepted);

// Judges a request's Host headers: `values` holds every one it sent; `http11` says whether the
// request is HTTP/1.1 (which must send exactly one; HTTP/1.0 may send none).
HostVerdict judgeHostHeaders(const std::vector<std::string_view>& values, bool http11, const HostNames& accepted);

}  // namespace tessaline::http
