/*
 * Reduces a host name to a single DNS label and builds the announced service name from it.
 */
#include "core/service_names.hpp"

namespace tessaline {

namespace {
constexpr std::size_t longestLabel = 63;

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string dnsLabelFor(std::string_view hostName) {
    // Only the first label of a full name ("pc.example.lan") is this machine's own.
    hostName = hostName.substr(0, hostName.find('.'));
    std::string label;
    for (const char c : hostName) {
        if (isLabelCharacter(c)) {
            label += c;
        } else if (!label.empty() && label.back() != '-') {
            // A hyphen is added only after another character, so "__my  pc" becomes "my-pc".
            label += '-';
        }
        if (label.size() == longestLabel) break;
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    return label.empty() ? "pc" : label;
}

std::string serviceInstanceName(std::string_view hostName) {
    std::string name = "Tessaline on " + dnsLabelFor(hostName);
    // The prefix takes 13 bytes, so a 63-byte label makes 76 and loses its last 13. The cut can
    // end on a hyphen, which is trimmed next.
    if (name.size() > longestLabel) name.resize(longestLabel);
    while (name.back() == '-') name.pop_back();
    return name;
}

}  // namespace tessaline
