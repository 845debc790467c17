#include "core/links.hpp"

#include "base/percent_coding.hpp"

namespace tessaline {

std::string buildHttpLink(const std::string& address, unsigned short port) {
    return "http://" + address + ":" + std::to_string(port);
}

std::string buildFtpLink(const std::string& address, unsigned short port, bool anonymous,
                         const std::string& username, const std::string& password) {
    if (anonymous) return "ftp://" + address + ":" + std::to_string(port);
    return "ftp://" + percentEncodeUserInfo(username) + ":" + percentEncodeUserInfo(password) + "@" + address + ":" +
           std::to_string(port);
}

std::string maskFtpLinkPassword(const std::string& address, unsigned short port, bool anonymous,
                                const std::string& username) {
    if (anonymous) return buildFtpLink(address, port, true, username, {});
    return "ftp://" + percentEncodeUserInfo(username) + ":****@" + address + ":" + std::to_string(port);
}

}  // namespace tessaline
