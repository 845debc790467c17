#include "core/firewall_watch.hpp"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/file_access.hpp"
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

struct FirewallWatch::ReportGate {
    std::mutex mutex;
    asio::io_context* loop = nullptr;
    NetworkCategory lastCategory = NetworkCategory::unknown;  // app loop only
};

FirewallWatch::FirewallWatch(asio::io_context& appLoop, Listener listener)
    : listener_(std::move(listener)),
      gate_(std::make_shared<ReportGate>()),
      timeout_(appLoop),
      settingsRecheck_(appLoop) {
    gate_->loop = &appLoop;
}

FirewallWatch::~FirewallWatch() {
    std::lock_guard lock(gate_->mutex);
    gate_->loop = nullptr;
}

void FirewallWatch::begin() {
    told_.clear();
    check();
}

void FirewallWatch::stop() {
    timeout_.cancel();
    settingsRecheck_.cancel();
    ++generation_;
}

void FirewallWatch::clear() {
    finding_ = {};
    busy_ = false;
}

void FirewallWatch::check() {
    const auto query = listener_.subject();
    if (!query) return;
    const std::uint64_t generation = ++generation_;
    busy_ = true;
    listener_.changed();
    // One reading at a time: a firewall service that hangs holds at most one thread. A check asked
    // for meanwhile runs when that reading ends.
    if (reading_) {
        checkWanted_ = true;
    } else {
        startReading(generation, *query);
    }
    timeout_.expires_after(readingTimeout);
    timeout_.async_wait([this, generation](const boost::system::error_code& error) {
        if (error || generation != generation_) return;
        // Unknown: nothing is said, and what was found for another network or earlier goes.
        ++generation_;
        busy_ = false;
        finding_ = {};
        listener_.changed();
    });
}

void FirewallWatch::startReading(std::uint64_t generation, const os::FirewallQuery& subject) {
    os::FirewallQuery query = subject;
    query.programPath = executablePath().value_or(std::string());
    reading_ = true;
    checkWanted_ = false;
    // Off the app loop: reading may block on a hung firewall service.
    std::thread([this, gate = gate_, query, generation] {
        const os::FirewallReading reading = os::readFirewall(query);
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return;
        asio::post(*gate->loop, [this, weak = std::weak_ptr<ReportGate>(gate), reading, generation] {
            const auto alive = weak.lock();
            if (!alive || !alive->loop) return;
            reading_ = false;
            if (checkWanted_) {
                if (const auto next = listener_.subject()) {
                    startReading(generation_, *next);
                    return;
                }
            }
            takeReading(generation, reading);
        });
    }).detach();
}

void FirewallWatch::takeReading(std::uint64_t generation, const os::FirewallReading& reading) {
    if (generation != generation_ || !listener_.sharing()) return;
    timeout_.cancel();
    busy_ = false;
    FirewallFinding finding;
    if (reading.windowsFacts) {
        finding = judgeWindowsFirewall(*reading.windowsFacts);
        gate_->lastCategory = reading.windowsFacts->category;
    } else if (reading.linuxFacts) {
        finding = judgeLinuxFirewall(*reading.linuxFacts);
    }
    if (finding.blocked && std::find(told_.begin(), told_.end(), finding.text) == told_.end()) {
        told_.push_back(finding.text);
        // With the command that opens the way, for the terminal (Windows: as administrator).
        const std::string command =
            !finding.fixCommand.empty() ? " To open the way: " + finding.fixCommand
            : finding.canAllowHere
                ? " To open the way, run as administrator: " +
                      windowsAllowCommand(executablePath().value_or("tessaline.exe"), profileName(gate_->lastCategory),
                                          finding.blockRule)
                : std::string();
        listener_.log(finding.text + command, LogLevel::error);
    }
    if (!finding.blocked && finding_.blocked) listener_.log("The firewall lets phones in now", LogLevel::success);
    finding_ = std::move(finding);
    listener_.changed();
}

void FirewallWatch::allowThrough() {
    if (!listener_.sharing() || elevating_ || !os::canAllowThroughFirewall()) return;
    // The rule is written for the network's profile: without it, nothing is done.
    if (gate_->lastCategory == NetworkCategory::unknown) return;
    const auto program = executablePath();
    if (!program) return;
    elevating_ = true;
    busy_ = true;
    listener_.changed();
    std::thread([this, gate = gate_, program = *program, profile = profileName(gate_->lastCategory)] {
        const os::ElevationOutcome outcome = os::runFirewallVerbElevated(program, profile);
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return;
        asio::post(*gate->loop, [this, weak = std::weak_ptr<ReportGate>(gate), outcome] {
            const auto alive = weak.lock();
            if (!alive || !alive->loop) return;
            elevating_ = false;
            busy_ = false;
            if (outcome == os::ElevationOutcome::refused)
                listener_.log("Allowing Tessaline through the firewall was cancelled", LogLevel::info);
            else if (outcome == os::ElevationOutcome::failed)
                listener_.log("Tessaline could not be allowed through the firewall", LogLevel::error);
            listener_.changed();
            check();
        });
    }).detach();
}

void FirewallWatch::openNetworkSettings() {
    os::openNetworkSettings();
    // The user may make the network private there: look again now and then for a while.
    settingsRechecks_ = 24;
    recheckAfterSettings();
}

void FirewallWatch::recheckAfterSettings() {
    settingsRecheck_.expires_after(5s);
    settingsRecheck_.async_wait([this](const boost::system::error_code& error) {
        if (error || !listener_.sharing() || !finding_.blocked || settingsRechecks_ == 0) return;
        --settingsRechecks_;
        if (!busy_) check();
        recheckAfterSettings();
    });
}

}  // namespace tessaline
