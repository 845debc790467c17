#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace tessaline::ftp {

class PassiveWait;

// The data side of one FTP session: the passive listener or the active connection that the
// next transfer uses. Only the host of the control connection may open a data connection.
class DataChannel {
public:
    using tcp = boost::asio::ip::tcp;

    DataChannel(boost::asio::any_io_executor executor, boost::asio::ip::address controlPeer,
                std::chrono::milliseconds passiveWait);
    ~DataChannel();
    DataChannel(const DataChannel&) = delete;
    DataChannel& operator=(const DataChannel&) = delete;

    // PASV and EPSV: a new listener on all IPv4 interfaces at a free port, replacing the one
    // before it; the first connection from the client within the wait becomes the data
    // connection. Nothing when no listener can be opened.
    std::optional<unsigned short> openPassive();

    // True when `address` is the client's, the host of the control connection.
    bool isClientHost(const boost::asio::ip::address& address) const;

    // PORT: connects to the client at once; false when the host is not the client's or the
    // connection fails.
    boost::asio::awaitable<bool> connectActive(const tcp::endpoint& endpoint);

    // The data connection for the next transfer, after waiting for a pending passive connection;
    // nothing when there is none. Each connection is handed out once.
    boost::asio::awaitable<std::optional<tcp::socket>> take();

    // Closes the listener and any connection not yet handed out.
    void close();

private:
    boost::asio::any_io_executor executor_;
    boost::asio::ip::address controlPeer_;
    std::chrono::milliseconds passiveWait_;
    std::shared_ptr<PassiveWait> pending_;
    std::optional<tcp::socket> ready_;
};

// The address a PASV reply names: the first IPv4 interface address beginning with "192", else
// the first IPv4 address, else 0.0.0.0.
std::string passiveReplyAddress();

}  // namespace tessaline::ftp
