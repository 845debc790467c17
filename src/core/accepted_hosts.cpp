#include "core/accepted_hosts.hpp"

#include <algorithm>

#include "core/service_names.hpp"

namespace tessaline {

AcceptedHosts::AcceptedHosts(std::vector<std::string> hostNames, AddressLister listAddresses)
    : hostNames_(std::move(hostNames)), listAddresses_(std::move(listAddresses)) {}

std::vector<std::string> AcceptedHosts::localHostNames() {
    std::vector<std::string> names{localHostName()};
    if (const std::size_t dot = names.front().find('.'); dot != std::string::npos && dot > 0)
        names.push_back(names.front().substr(0, dot));
    if (auto qualified = localQualifiedHostName(); qualified && *qualified != names.front())
        names.push_back(std::move(*qualified));
    return names;
}

void AcceptedHosts::announcedAs(std::string hostName) {
    if (hostName == announced_) return;
    announced_ = std::move(hostName);
    current_.reset();
}

std::shared_ptr<const http::HostNames> AcceptedHosts::current(const std::vector<std::string>& userNames,
                                                              Clock::time_point now) {
    if (!addressesRead_ || now - *addressesRead_ >= addressesKeptFor) {
        addressesRead_ = now;
        std::vector<boost::asio::ip::address> addresses;
        try {
            for (const InterfaceAddress& interfaceAddress : listAddresses_()) {
                boost::system::error_code invalid;
                const auto address = boost::asio::ip::make_address(interfaceAddress.address, invalid);
                if (!invalid) addresses.push_back(address);
            }
            if (addresses != addresses_) {
                addresses_ = std::move(addresses);
                current_.reset();
            }
        } catch (const std::exception&) {
            // The OS cannot list them just now: the last list holds until it can.
        }
    }
    if (userNames != userNames_) {
        userNames_ = userNames;
        current_.reset();
    }
    if (!current_) rebuild();
    return current_;
}

void AcceptedHosts::rebuild() {
    auto names = std::make_shared<http::HostNames>();
    names->names.push_back("localhost");
    for (const std::string& host : hostNames_) {
        names->names.push_back(host);
        // The name the announcer gives the host, whether or not it has been announced yet.
        names->names.push_back(dnsLabelFor(host) + ".local");
    }
    if (!announced_.empty()) names->names.push_back(announced_);
    names->names.insert(names->names.end(), userNames_.begin(), userNames_.end());
    names->addresses = addresses_;
    current_ = std::move(names);
}

}  // namespace tessaline
