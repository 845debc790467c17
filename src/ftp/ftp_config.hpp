#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/login_gate.hpp"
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
    // A logged-in control connection that sends no command for this long is answered
    // "421 Timeout." and closed; no time runs out while a transfer is under way. One not logged
    // in within `loginTimeout` of connecting is closed the same way, whatever it sends meanwhile.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds loginTimeout = std::chrono::seconds(30);
    // A data transfer, or a reply the client does not read, that makes no progress for this long
    // ends the transfer (426) or the session.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
    // Sessions open at once; a client beyond them is answered "421 Too many connections.".
    std::size_t maxSessions = 512;
    // Sessions of one address (an IPv6 /64 counts as one): at the bound a new one replaces the
    // address's oldest session that is not logged in or has no transfer running, or is turned
    // away like one beyond maxSessions when every one is busy.
    std::size_t maxSessionsPerAddress = 32;
    // Paces logins per address; shared with the other servers of the program, or the server's own
    // when none is given.
    std::shared_ptr<LoginGate> logins;
    // Problems worth the user's attention (a failed upload, an address being slowed), called on
    // the server's thread. No passwords in them.
    std::function<void(const std::string&)> reportError;
    // The address of each client that opens a control connection, called on the server's thread.
    std::function<void(const std::string&)> reportClient;
};

}  // namespace tessaline::ftp
