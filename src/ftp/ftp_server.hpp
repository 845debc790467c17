#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <boost/system/error_code.hpp>

#include "ftp/ftp_config.hpp"

namespace tessaline::ftp {

struct ServerState;

// An FTP server over the shared directories, running on the io_context it is given.
class FtpServer {
public:
    // Throws std::invalid_argument("Shared directories cannot be empty") without a directory.
    FtpServer(boost::asio::io_context& io, FtpServerConfig config);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Listens on all IPv4 interfaces at the configured port and accepts clients until stopped.
    void start(boost::system::error_code& error);
    // Closes every client's control connection, data connection and passive listener, then the
    // listener. No reply is sent.
    void stop();

    unsigned short port() const;

private:
    std::shared_ptr<ServerState> state_;
};

}  // namespace tessaline::ftp
