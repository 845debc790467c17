#include "core/links.hpp"

#include <string_view>

#include "base/percent_coding.hpp"

namespace tessaline {

std::string buildHttpLink(const std::string& address, unsigned short port) {
    return "http://" + address + ":" + std::to_string(port);
}

std::string buildFtpLink(const std::string& address, std::int64_t port, bool anonymous,
                         const std::string& username, const std::string& password) {
    if (anonymous) return "ftp://" + address + ":" + std::to_string(port);
    return "ftp://" + percentEncodeUserInfo(username) + ":" + percentEncodeUserInfo(password) + "@" + address + ":" +
           std::to_string(port);
}

namespace {

// Replaces the password of a link's user information ("scheme://user:PASSWORD@host...") by what
// `mask` makes of it; a link without one is returned unchanged.
template <typename Mask>
std::string replaceLinkPassword(const std::string& link, Mask mask) {
    const std::size_t scheme = link.find("://");
    if (scheme == std::string::npos) return link;
    const std::size_t userStart = scheme + 3;
    const std::size_t at = link.find('@', userStart);
    if (at == std::string::npos) return link;
    const std::size_t colon = link.find(':', userStart);
    if (colon == std::string::npos || colon > at) return link;
    return link.substr(0, colon + 1) + mask(std::string_view(link).substr(colon + 1, at - colon - 1)) + link.substr(at);
}

}  // namespace

std::string maskLinkPassword(const std::string& link) {
    return replaceLinkPassword(link, [](std::string_view) { return std::string("****"); });
}

std::string dotLinkPassword(const std::string& link) {
    return replaceLinkPassword(link, [](std::string_view password) {
        std::string dots;
        // One dot per character: UTF-8 continuation bytes do not start a character.
        for (const char byte : password)
            if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) dots += "\xE2\x80\xA2";  // U+2022 BULLET
        return dots;
    });
}

}  // namespace tessaline
