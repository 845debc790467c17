#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <system_error>

namespace tessaline {

// Tells when this machine's addresses, links or routes change: Linux's routing netlink on
// POSIX, the IP Helper's change notifications on Windows. Reports may come in bursts (one per
// address, link and route that moved); whoever listens coalesces them.
class NetworkChangeWatcher {
public:
    virtual ~NetworkChangeWatcher() = default;

    // False once the OS stopped reporting (the report socket failed): look now and then instead.
    virtual bool watching() const { return true; }

    // `changed` runs on `loop`'s thread, never after the watcher is gone. Nothing when the OS
    // cannot report changes (`error` says why); the caller then looks now and then instead.
    static std::unique_ptr<NetworkChangeWatcher> start(boost::asio::io_context& loop, std::function<void()> changed,
                                                       std::error_code& error);
};

}  // namespace tessaline
