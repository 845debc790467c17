#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tessaline::ftp {

// How the program configures an FTP server; fixed for the server's life.
struct FtpServerConfig {
    unsigned short port = 2121;
    std::string username;
    std::string password;
    // Absolute local folders; each appears at the root under its last path component.
    std::vector<std::string> sharedDirectories;
    // With anonymous access on, "anonymous" or "ftp" with any password logs in as well.
    bool anonymous = false;
    // How long a passive data connection is waited for.
    std::chrono::milliseconds passiveWait = std::chrono::seconds(30);
    // Problems worth the user's attention (a failed upload, an address being slowed), called on
    // the server's thread. No passwords in them.
    std::function<void(const std::string&)> reportError;
};

}  // namespace tessaline::ftp
