/*
 * Reports network changes from a netlink socket that the kernel writes to when links, IPv4
 * addresses or IPv4 routes change. The socket is bound to those groups and read on the caller's
 * loop; a completed read calls the callback and starts the next one, until a read fails for good.
 * The callback is held by a shared pointer, of which pending reads keep only a weak copy.
 */
#include "base/network_changes.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <array>
#include <cerrno>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaline {
namespace {

namespace asio = boost::asio;

class NetlinkWatcher : public NetworkChangeWatcher {
public:
    NetlinkWatcher(asio::io_context& loop, std::function<void()> changed)
        : socket_(loop), changed_(std::make_shared<std::function<void()>>(std::move(changed))) {}

    ~NetlinkWatcher() override {
        boost::system::error_code ignored;
        socket_.close(ignored);
        // Closing cancels the read, but its handler still runs later; with the callback gone it
        // returns before touching the destroyed watcher.
        changed_.reset();
    }

    bool watching() const override { return !broken_; }

    std::error_code subscribe() {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return {errno, std::generic_category()};
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            return {error, std::generic_category()};
        }
        socket_.assign(fd);
        read();
        return {};
    }

private:
    void read() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [this, weak = std::weak_ptr<std::function<void()>>(changed_)](
                                    const boost::system::error_code& error, std::size_t) {
                                    const auto changed = weak.lock();
                                    // Has to come before any use of a member, as `this` may no
                                    // longer exist.
                                    if (!changed || error == asio::error::operation_aborted) return;
                                    // What changed is read afresh from the OS; the message only
                                    // says that something did. A full queue (ENOBUFS) says it too;
                                    // any other failure ends the reports.
                                    if (error && error.value() != ENOBUFS) broken_ = true;
                                    (*changed)();
                                    // Started only after the callback, so one read at a time uses
                                    // the buffer.
                                    if (!broken_) read();
                                });
    }

    asio::posix::stream_descriptor socket_;
    std::shared_ptr<std::function<void()>> changed_;
    std::array<char, 8192> buffer_{};
    bool broken_ = false;
};

}  // namespace

std::unique_ptr<NetworkChangeWatcher> NetworkChangeWatcher::start(asio::io_context& loop, std::function<void()> changed,
                                                                  std::error_code& error) {
    auto watcher = std::make_unique<NetlinkWatcher>(loop, std::move(changed));
    error = watcher->subscribe();
    // Returning here destroys the watcher, so the caller gets either a subscribed one or an error.
    if (error) return nullptr;
    return watcher;
}

}  // namespace tessaline
