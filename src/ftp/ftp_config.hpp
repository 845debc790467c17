#pragma once

#include <chrono>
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
};

}  // namespace tessaline::ftp
