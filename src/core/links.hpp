#pragma once

#include <string>

namespace tessaline {

std::string buildHttpLink(const std::string& address, unsigned short port);

// "ftp://address:port" with anonymous access, else "ftp://user:password@address:port" with the
// credentials percent-encoded for the user-information part of a URL.
std::string buildFtpLink(const std::string& address, unsigned short port, bool anonymous,
                         const std::string& username, const std::string& password);

// The FTP link as a terminal may show it: the password replaced by asterisks.
std::string maskFtpLinkPassword(const std::string& address, unsigned short port, bool anonymous,
                                const std::string& username);

}  // namespace tessaline
