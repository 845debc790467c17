#pragma once

#include <cstdint>
#include <string>

namespace tessaline {

std::string buildHttpLink(const std::string& address, unsigned short port);

// "ftp://address:port" with anonymous access, else "ftp://user:password@address:port" with the
// credentials percent-encoded for the user-information part of a URL.
std::string buildFtpLink(const std::string& address, std::int64_t port, bool anonymous,
                         const std::string& username, const std::string& password);

// A link as a terminal may show it: the password in its user information replaced by "****".
std::string maskLinkPassword(const std::string& link);

// A link as the window shows it: each character of the password in its user information
// replaced by one "•", so the length stays visible.
std::string dotLinkPassword(const std::string& link);

}  // namespace tessaline
