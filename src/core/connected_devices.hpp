#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/activity_log.hpp"
#include "core/device_arrivals.hpp"

namespace tessaline {

// The devices other than this PC that reached either server since the start: each told once in
// the log, counted, and the hint shown when none has come within `hintDelay` of the start.
// Lives on the app loop.
class ConnectedDevices {
public:
    struct Listener {
        // Whether the servers run; devices are noted only then.
        std::function<bool()> sharing;
        // Whether an address is this PC's own (its loopback, the links' address, the others): those
        // are no devices.
        std::function<bool(const boost::asio::ip::address& address)> isOwnAddress;
        std::function<void(std::string message, LogLevel level)> log;
        std::function<void()> changed;
    };

    ConnectedDevices(boost::asio::io_context& appLoop, Listener listener);

    // "Device connected: <address> (<what it is>)" the first time a device other than this PC
    // reaches a server in a run; FTP clients come without a User-Agent.
    void noteClient(std::string_view address, std::optional<std::string_view> userAgent);
    std::size_t count() const { return arrivals_.count(); }
    // Set when no other device came within the delay of a start; gone at the first that does.
    bool showHint() const { return showHint_; }
    void setHintDelay(std::chrono::milliseconds delay) { hintDelay_ = delay; }

    // A new run: no device has come yet.
    void beginRun() { arrivals_.clear(); }
    // The servers listen: the hint shows if no device comes within the delay.
    void watchForHint();
    void stopWatching() { hintTimer_.cancel(); }
    void hideHint() { showHint_ = false; }

private:
    Listener listener_;
    DeviceArrivals arrivals_;
    bool showHint_ = false;
    std::chrono::milliseconds hintDelay_ = std::chrono::minutes(2);
    boost::asio::steady_timer hintTimer_;
};

}  // namespace tessaline
