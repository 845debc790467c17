// The firewall check while sharing: read off the app loop, judged, said once per finding.
#include <boost/asio/post.hpp>
#include <algorithm>
#include <mutex>
#include <thread>

#include "base/file_access.hpp"
#include "core/home_screen_state.hpp"
#include "os/firewall_opening.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
// A firewall service that hangs: the check gives up and says nothing.
constexpr auto readingTimeout = 3s;

std::string profileName(NetworkCategory category) {
    switch (category) {
        case NetworkCategory::publicNetwork: return "public";
        case NetworkCategory::privateNetwork: return "private";
        case NetworkCategory::domain: return "domain";
        case NetworkCategory::unknown: break;
    }
    return "public";
}
}  // namespace

struct HomeScreenState::ReportGate {
    std::mutex mutex;
    asio::io_context* loop = nullptr;
    NetworkCategory lastCategory = NetworkCategory::unknown;  // app loop only
};

std::shared_ptr<HomeScreenState::ReportGate> HomeScreenState::makeReportGate(asio::io_context& loop) {
    auto gate = std::make_shared<ReportGate>();
    gate->loop = &loop;
    return gate;
}

void HomeScreenState::closeReportGate(ReportGate& gate) {
    std::lock_guard lock(gate.mutex);
    gate.loop = nullptr;
}

void HomeScreenState::checkFirewall() {
    if (!isRunning || !httpServer_ || !linkInterface) return;
    const std::uint64_t generation = ++firewallGeneration_;
    firewallBusy = true;
    changed();
    // One reading at a time: a firewall service that hangs holds at most one thread. A check asked
    // for meanwhile runs when that reading ends.
    if (firewallReading_) {
        firewallCheckWanted_ = true;
    } else {
        startFirewallReading(generation);
    }
    firewallTimeout_.expires_after(readingTimeout);
    firewallTimeout_.async_wait([this, generation](const boost::system::error_code& error) {
        if (error || generation != firewallGeneration_) return;
        // Unknown: nothing is said, and what was found for another network or earlier goes.
        ++firewallGeneration_;
        firewallBusy = false;
        firewall = {};
        changed();
    });
}

void HomeScreenState::startFirewallReading(std::uint64_t generation) {
    os::FirewallQuery query;
    query.interfaceName = linkInterface->interfaceName;
    query.ports = {running_->httpPort, static_cast<unsigned short>(running_->ftpPort)};
    query.programPath = executablePath().value_or(std::string());
    firewallReading_ = true;
    firewallCheckWanted_ = false;
    // Off the app loop: reading may block on a hung firewall service.
    std::thread([this, gate = firewallGate_, query, generation] {
        const os::FirewallReading reading = os::readFirewall(query);
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return;
        asio::post(*gate->loop, [this, weak = std::weak_ptr<ReportGate>(gate), reading, generation] {
            const auto alive = weak.lock();
            if (!alive || !alive->loop) return;
            firewallReading_ = false;
            if (firewallCheckWanted_ && isRunning && httpServer_ && linkInterface) {
                startFirewallReading(firewallGeneration_);
                return;
            }
            takeFirewallReading(generation, reading);
        });
    }).detach();
}

void HomeScreenState::takeFirewallReading(std::uint64_t generation, const os::FirewallReading& reading) {
    if (generation != firewallGeneration_ || !isRunning) return;
    firewallTimeout_.cancel();
    firewallBusy = false;
    FirewallFinding finding;
    if (reading.windowsFacts) {
        finding = judgeWindowsFirewall(*reading.windowsFacts);
        firewallGate_->lastCategory = reading.windowsFacts->category;
    } else if (reading.linuxFacts) {
        finding = judgeLinuxFirewall(*reading.linuxFacts);
    }
    if (finding.blocked && std::find(firewallTold_.begin(), firewallTold_.end(), finding.text) == firewallTold_.end()) {
        firewallTold_.push_back(finding.text);
        // With the command that opens the way, for the terminal (Windows: as administrator).
        const std::string command =
            !finding.fixCommand.empty() ? " To open the way: " + finding.fixCommand
            : finding.canAllowHere
                ? " To open the way, run as administrator: " +
                      windowsAllowCommand(executablePath().value_or("tessaline.exe"), profileName(firewallGate_->lastCategory),
                                          finding.blockRule)
                : std::string();
        addLog(finding.text + command, LogLevel::error);
    }
    if (!finding.blocked && firewall.blocked) addLog("The firewall lets phones in now", LogLevel::success);
    firewall = std::move(finding);
    changed();
}

void HomeScreenState::allowThroughFirewall() {
    if (!isRunning || elevating_ || !os::canAllowThroughFirewall()) return;
    // The rule is written for the network's profile: without it, nothing is done.
    if (firewallGate_->lastCategory == NetworkCategory::unknown) return;
    const auto program = executablePath();
    if (!program) return;
    elevating_ = true;
    firewallBusy = true;
    changed();
    std::thread([this, gate = firewallGate_, program = *program, profile = profileName(firewallGate_->lastCategory)] {
        const os::ElevationOutcome outcome = os::runFirewallVerbElevated(program, profile);
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return;
        asio::post(*gate->loop, [this, weak = std::weak_ptr<ReportGate>(gate), outcome] {
            const auto alive = weak.lock();
            if (!alive || !alive->loop) return;
            elevating_ = false;
            firewallBusy = false;
            if (outcome == os::ElevationOutcome::refused)
                addLog("Allowing Tessaline through the firewall was cancelled", LogLevel::info);
            else if (outcome == os::ElevationOutcome::failed)
                addLog("Tessaline could not be allowed through the firewall", LogLevel::error);
            changed();
            checkFirewall();
        });
    }).detach();
}

void HomeScreenState::openNetworkSettings() {
    os::openNetworkSettings();
    // The user may make the network private there: look again now and then for a while.
    settingsRechecks_ = 24;
    recheckAfterSettings();
}

void HomeScreenState::recheckAfterSettings() {
    settingsRecheck_.expires_after(5s);
    settingsRecheck_.async_wait([this](const boost::system::error_code& error) {
        if (error || !isRunning || !firewall.blocked || settingsRechecks_ == 0) return;
        --settingsRechecks_;
        if (!firewallBusy) checkFirewall();
        recheckAfterSettings();
    });
}

}  // namespace tessaline
