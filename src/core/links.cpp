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

std::string maskLinkPassword(const std::string& link) {
    const std::size_t scheme = link.find("://");
    if (scheme == std::string::npos) return link;
    const std::size_t userStart = scheme + 3;
    const std::size_t at = link.find('@', userStart);
    if (at == std::string::npos) return link;
    const std::size_t colon = link.find(':', userStart);
    if (colon == std::string::npos || colon > at) return link;
    return link.substr(0, colon + 1) + "****" + link.substr(at);
}

}  // namespace tessaline
