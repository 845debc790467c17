#include "core/network_following.hpp"

#include <algorithm>
#include <chrono>

#include "core/links.hpp"
#include "core/service_names.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
// Address changes come in bursts (an address, its route, the link); one look after the burst.
constexpr auto recheckAfter = 1s;
// Where the OS cannot report changes, a look now and then.
constexpr auto recheckWithoutReports = 5s;

bool sameAddresses(const std::vector<InterfaceAddress>& a, const std::vector<InterfaceAddress>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const InterfaceAddress& x, const InterfaceAddress& y) {
        return x.address == y.address && x.interfaceName == y.interfaceName && x.friendlyName == y.friendlyName &&
               x.kind == y.kind;
    });
}
}  // namespace

NetworkFollowing::NetworkFollowing(asio::io_context& appLoop, const std::optional<SharingConfig>& running,
                                   AcceptedHosts& acceptedHosts, Listener listener)
    : appLoop_(appLoop),
      running_(running),
      acceptedHosts_(acceptedHosts),
      listener_(std::move(listener)),
      addressRecheck_(appLoop) {}

NetworkFollowing::~NetworkFollowing() { end(); }

std::optional<std::string> NetworkFollowing::chooseAddresses(const SharingConfig& wanted) {
    // The command line's choice must be there; a pick made in the window is kept when it can be.
    const bool wantedOnCommandLine = wanted.linkAddress || wanted.linkInterface;
    LinkAddressChoice addresses = wantedOnCommandLine ? getLinkAddresses(wanted.linkAddress, wanted.linkInterface)
                                                      : followLinkAddress(pickedInterface_, std::nullopt);
    if (!addresses.chosen) return addresses.error.empty() ? "Could not determine local IP address" : addresses.error;
    // An address or interface named on the command line is followed like a pick in the window.
    if (wantedOnCommandLine) pickedInterface_ = addresses.chosen->interfaceName;
    linkInterface_ = std::move(addresses.chosen);
    otherAddresses_ = std::move(addresses.others);
    return std::nullopt;
}

void NetworkFollowing::showLinks() {
    if (linkInterface_) setLinks(linkInterface_->address);
}

void NetworkFollowing::begin(unsigned short ftpPort) {
    std::error_code watchError;
    networkWatch_ = NetworkChangeWatcher::start(appLoop_, [this] { networkChanged(); }, watchError);
    // A change between the choice of the address and now was not reported: one look in any case.
    networkChanged();

    const std::string host = localHostName();
    os::ServiceAnnouncement what;
    what.instanceName = serviceInstanceName(host);
    what.hostLabel = dnsLabelFor(host);
    what.httpPort = listener_.httpPort().value_or(0);
    what.ftpPort = ftpPort;
    what.hostLabelIsHostName = host == what.hostLabel;
    if (linkInterface_) what.ipv4 = linkInterface_->address;
    announcementTold_ = false;
    announcer_ = os::ServiceAnnouncer::start(
        appLoop_, what,
        {[this](std::string hostName, std::string instanceName) { announced(hostName, instanceName); },
         [this](std::string reason) { notAnnounced(reason); }});
}

void NetworkFollowing::end() {
    // Withdrawn from the network before the servers close.
    announcer_.reset();
    networkWatch_.reset();
    addressRecheck_.cancel();
    recheckArmed_ = false;
}

void NetworkFollowing::clear() {
    httpLink_.clear();
    ftpLink_.clear();
    linkInterface_.reset();
    otherAddresses_.clear();
    httpNameLink_.clear();
}

void NetworkFollowing::networkChanged() {
    acceptedHosts_.networkChanged();
    if (recheckArmed_) return;
    recheckArmed_ = true;
    const bool reported = networkWatch_ && networkWatch_->watching();
    addressRecheck_.expires_after(reported ? recheckAfter : recheckWithoutReports);
    addressRecheck_.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        recheckArmed_ = false;
        recheckAddresses();
        // Without reports from the OS, the next look is already due.
        if (running_ && !(networkWatch_ && networkWatch_->watching())) networkChanged();
    });
}

void NetworkFollowing::recheckAddresses() {
    if (!listening()) return;
    const std::optional<std::string> inUse =
        linkInterface_ ? std::optional(linkInterface_->address) : std::nullopt;
    applyLinkAddresses(followLinkAddress(pickedInterface_, inUse));
}

void NetworkFollowing::applyLinkAddresses(LinkAddressChoice choice) {
    const bool hadAddress = linkInterface_.has_value();
    const bool moved = !choice.chosen || !hadAddress || choice.chosen->address != linkInterface_->address ||
                       choice.chosen->interfaceName != linkInterface_->interfaceName;
    if (!moved && sameAddresses(choice.others, otherAddresses_) && choice.chosen->friendlyName == linkInterface_->friendlyName)
        return;
    otherAddresses_ = std::move(choice.others);
    if (!choice.chosen) {
        if (hadAddress) {
            linkInterface_.reset();
            httpLink_.clear();
            ftpLink_.clear();
            listener_.log("No usable network address: the links come back when this PC is on a network again",
                          LogLevel::error);
        }
        listener_.changed();
        return;
    }
    linkInterface_ = std::move(choice.chosen);
    if (moved) {
        setLinks(linkInterface_->address);
        listener_.log("Network address changed: now " + linkInterface_->address + " (" + interfaceLabel(*linkInterface_) + ")",
                      LogLevel::info);
        listener_.moved();
    }
    listener_.changed();
}

void NetworkFollowing::useLinkAddress(const std::string& address) {
    if (!listening()) return;
    if (linkInterface_ && linkInterface_->address == address) {
        pickedInterface_ = linkInterface_->interfaceName;
        listener_.picked();
        return;
    }
    const auto found = std::find_if(otherAddresses_.begin(), otherAddresses_.end(),
                                    [&](const InterfaceAddress& other) { return other.address == address; });
    if (found == otherAddresses_.end()) return;
    InterfaceAddress picked = std::move(*found);
    otherAddresses_.erase(found);
    if (linkInterface_) otherAddresses_.insert(otherAddresses_.begin(), std::move(*linkInterface_));
    pickedInterface_ = picked.interfaceName;
    listener_.picked();
    linkInterface_ = std::move(picked);
    setLinks(linkInterface_->address);
    listener_.log("Links now use " + linkInterface_->address + " (" + interfaceLabel(*linkInterface_) + ")", LogLevel::info);
    listener_.changed();
    listener_.moved();
}

bool NetworkFollowing::isOwnAddress(const asio::ip::address& address) const {
    if (address.is_loopback()) return true;
    const std::string plain = address.to_string();
    if (linkInterface_ && linkInterface_->address == plain) return true;
    for (const auto& other : otherAddresses_)
        if (other.address == plain) return true;
    return false;
}

void NetworkFollowing::setLinks(const std::string& address) {
    if (!running_) return;
    const SharingConfig& shared = *running_;
    httpLink_ = buildHttpLink(address, shared.httpPort);
    ftpLink_ = buildFtpLink(address, shared.ftpPort, shared.allowAnonymous, shared.username, shared.password);
}

void NetworkFollowing::announced(const std::string& hostName, const std::string& instanceName) {
    const auto httpPort = running_ ? listener_.httpPort() : std::nullopt;
    if (!httpPort || hostName.empty()) return;
    acceptedHosts_.announcedAs(hostName);
    const std::string link = buildHttpLink(hostName, *httpPort);
    if (link == httpNameLink_) return;
    httpNameLink_ = link;
    listener_.log("Announced on the local network as \"" + instanceName + "\": " + httpNameLink_, LogLevel::info);
    announcementTold_ = true;
    listener_.changed();
}

void NetworkFollowing::notAnnounced(const std::string& reason) {
    const bool hadName = !httpNameLink_.empty();
    httpNameLink_.clear();
    acceptedHosts_.announcedAs({});
    // One line per start, however many services the responder refused.
    if (!announcementTold_ || hadName) listener_.log("Not announced on the local network: " + reason, LogLevel::info);
    announcementTold_ = true;
    if (hadName) listener_.changed();
}

}  // namespace tessaline
