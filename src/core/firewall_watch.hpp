#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/activity_log.hpp"
#include "core/firewall_verdict.hpp"
#include "os/firewall_facts.hpp"

namespace tessaline {

// The firewall check while sharing: read off the app loop (a firewall service may hang), judged,
// and each blocking finding said once per start in the log; on Windows also the elevated "Allow on
// this network" and the rechecks after the user opened the network settings. Lives on the app loop.
class FirewallWatch {
public:
    struct Listener {
        // Whether the servers run.
        std::function<bool()> sharing;
        // The links' interface and the ports the servers listen on, while there is something to
        // check: the servers run, the HTTP server listens and the links have an address.
        std::function<std::optional<os::FirewallQuery>()> subject;
        std::function<void(std::string message, LogLevel level)> log;
        std::function<void()> changed;
    };

    FirewallWatch(boost::asio::io_context& appLoop, Listener listener);
    // Readings still under way are dropped when they come back.
    ~FirewallWatch();
    FirewallWatch(const FirewallWatch&) = delete;
    FirewallWatch& operator=(const FirewallWatch&) = delete;

    // What was found while sharing: blocked or not, what to say and what helps.
    const FirewallFinding& finding() const { return finding_; }
    // Whether a check or the elevated "Allow on this network" is under way.
    bool busy() const { return busy_; }

    // A start: every finding is said again, and the firewall read.
    void begin();
    // Reads the firewall again (at every start and network change, and when asked).
    void check();
    // Windows: runs the program's one elevated verb that lets it in on the current profile.
    void allowThrough();
    // Windows: opens the OS's page where the network can be made private, and looks again now and
    // then for a while.
    void openNetworkSettings();
    // The stop: no reading under way counts any more, and no recheck comes.
    void stop();
    // Nothing found, nothing under way.
    void clear();

private:
    // Firewall readings run on threads of their own and come back through the gate, which closes
    // when the watch goes; a reading of an older generation (or one past its time) is dropped.
    struct ReportGate;
    void startReading(std::uint64_t generation, const os::FirewallQuery& query);
    void takeReading(std::uint64_t generation, const os::FirewallReading& reading);
    void recheckAfterSettings();

    Listener listener_;
    FirewallFinding finding_;
    bool busy_ = false;
    std::shared_ptr<ReportGate> gate_;
    std::uint64_t generation_ = 0;
    boost::asio::steady_timer timeout_;
    std::vector<std::string> told_;
    bool elevating_ = false;
    bool reading_ = false;
    bool checkWanted_ = false;
    boost::asio::steady_timer settingsRecheck_;
    int settingsRechecks_ = 0;
};

}  // namespace tessaline
