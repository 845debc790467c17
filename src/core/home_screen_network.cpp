// What follows the network while sharing: the address the links use (picked in the window or on
// the command line, else the best one), the announcement on the local network, and the hint shown
// when no device has come.
#include <algorithm>

#include "core/home_screen_state.hpp"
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

void HomeScreenState::beginFollowingNetwork(unsigned short ftpPort) {
    std::error_code watchError;
    networkWatch_ = NetworkChangeWatcher::start(appLoop_, [this] { networkChanged(); }, watchError);
    // A change between the choice of the address and now was not reported: one look in any case.
    networkChanged();

    const std::string host = localHostName();
    os::ServiceAnnouncement what;
    what.instanceName = serviceInstanceName(host);
    what.hostLabel = dnsLabelFor(host);
    what.httpPort = httpServer_->port();
    what.ftpPort = ftpPort;
    what.hostLabelIsHostName = host == what.hostLabel;
    if (linkInterface) what.ipv4 = linkInterface->address;
    announcementTold_ = false;
    announcer_ = os::ServiceAnnouncer::start(
        appLoop_, what,
        {[this](std::string hostName, std::string instanceName) { announced(hostName, instanceName); },
         [this](std::string reason) { notAnnounced(reason); }});

    firewallTold_.clear();
    checkFirewall();

    connectionHintTimer_.expires_after(connectionHintDelay);
    connectionHintTimer_.async_wait([this](const boost::system::error_code& error) {
        if (error || !isRunning || devices_.count() > 0) return;
        showConnectionHint = true;
        changed();
    });
}

void HomeScreenState::endFollowingNetwork() {
    // Withdrawn from the network before the servers close.
    announcer_.reset();
    networkWatch_.reset();
    addressRecheck_.cancel();
    recheckArmed_ = false;
    firewallTimeout_.cancel();
    settingsRecheck_.cancel();
    ++firewallGeneration_;
    connectionHintTimer_.cancel();
}

void HomeScreenState::networkChanged() {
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
        if (isRunning && !(networkWatch_ && networkWatch_->watching())) networkChanged();
    });
}

void HomeScreenState::recheckAddresses() {
    if (!isRunning || !httpServer_) return;
    const std::optional<std::string> inUse =
        linkInterface ? std::optional(linkInterface->address) : std::nullopt;
    applyLinkAddresses(followLinkAddress(pickedInterface_, inUse));
}

void HomeScreenState::applyLinkAddresses(LinkAddressChoice choice) {
    const bool hadAddress = linkInterface.has_value();
    const bool moved = !choice.chosen || !hadAddress || choice.chosen->address != linkInterface->address ||
                       choice.chosen->interfaceName != linkInterface->interfaceName;
    if (!moved && sameAddresses(choice.others, otherAddresses) && choice.chosen->friendlyName == linkInterface->friendlyName)
        return;
    otherAddresses = std::move(choice.others);
    if (!choice.chosen) {
        if (hadAddress) {
            linkInterface.reset();
            httpLink.clear();
            ftpLink.clear();
            addLog("No usable network address: the links come back when this PC is on a network again", LogLevel::error);
        }
        changed();
        return;
    }
    linkInterface = std::move(choice.chosen);
    if (moved) {
        setLinks(linkInterface->address);
        addLog("Network address changed: now " + linkInterface->address + " (" + interfaceLabel(*linkInterface) + ")",
               LogLevel::info);
        // Another network may have another profile or zone.
        checkFirewall();
    }
    changed();
}

void HomeScreenState::useLinkAddress(const std::string& address) {
    if (!isRunning || !httpServer_) return;
    if (linkInterface && linkInterface->address == address) {
        pickedInterface_ = linkInterface->interfaceName;
        config.linkAddress.reset();
        config.linkInterface.reset();
        return;
    }
    const auto found = std::find_if(otherAddresses.begin(), otherAddresses.end(),
                                    [&](const InterfaceAddress& other) { return other.address == address; });
    if (found == otherAddresses.end()) return;
    InterfaceAddress picked = std::move(*found);
    otherAddresses.erase(found);
    if (linkInterface) otherAddresses.insert(otherAddresses.begin(), std::move(*linkInterface));
    pickedInterface_ = picked.interfaceName;
    // From now on, also at the next start, the pick holds rather than the command line's choice.
    config.linkAddress.reset();
    config.linkInterface.reset();
    linkInterface = std::move(picked);
    setLinks(linkInterface->address);
    addLog("Links now use " + linkInterface->address + " (" + interfaceLabel(*linkInterface) + ")", LogLevel::info);
    changed();
    checkFirewall();
}

void HomeScreenState::setLinks(const std::string& address) {
    if (!running_) return;
    const SharingConfig& shared = *running_;
    httpLink = buildHttpLink(address, shared.httpPort);
    ftpLink = buildFtpLink(address, shared.ftpPort, shared.allowAnonymous, shared.username, shared.password);
}

void HomeScreenState::announced(const std::string& hostName, const std::string& instanceName) {
    if (!isRunning || !httpServer_ || hostName.empty()) return;
    acceptedHosts_.announcedAs(hostName);
    const std::string link = buildHttpLink(hostName, httpServer_->port());
    if (link == httpNameLink) return;
    httpNameLink = link;
    addLog("Announced on the local network as \"" + instanceName + "\": " + httpNameLink, LogLevel::info);
    announcementTold_ = true;
    changed();
}

void HomeScreenState::notAnnounced(const std::string& reason) {
    const bool hadName = !httpNameLink.empty();
    httpNameLink.clear();
    acceptedHosts_.announcedAs({});
    // One line per start, however many services the responder refused.
    if (!announcementTold_ || hadName) addLog("Not announced on the local network: " + reason, LogLevel::info);
    announcementTold_ = true;
    if (hadName) changed();
}

}  // namespace tessaline
