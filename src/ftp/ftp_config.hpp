#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/ports.hpp"

namespace tessaline::ftp {

// How the program configures an FTP server; fixed for the server's life.
struct FtpServerConfig {
    unsigned short port = defaultFtpPort;
    std::string username;
    std::string password;
    // Absolute local folders; each appears at the root under its last path component.
    std::vector<std::string> sharedDirectories;
    // With anonymous access on, "anonymous" or "ftp" with any password logs in as well.
    bool anonymous = false;
    // How long a passive data connection is waited for.
    std::chrono::milliseconds passiveWait = std::chrono::seconds(30);
    // A control connection that sends no command for this long is answered "421 Timeout." and
    // closed; before login the wait is shorter. No time runs out while a transfer is under way.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds loginTimeout = std::chrono::seconds(60);
    // A data transfer, or a reply the client does not read, that makes no progress for this long
    // ends the transfer (426) or the session.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
    // Sessions open at once; a client beyond them is answered "421 Too many connections.".
    std::size_t maxSessions = 512;
    // Problems worth the user's attention (a failed upload, an address being slowed), called on
    // the server's thread. No passwords in them.
    std::function<void(const std::string&)> reportError;
    // The address of each client that opens a control connection, called on the server's thread.
    std::function<void(const std::string&)> reportClient;
};

}  // namespace tessaline::ftp
