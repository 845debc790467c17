#pragma once

#include <string>
#include <system_error>

namespace tessaline::ftp {

// A failure as a reply gives it: the reason and the path as the client named it (never the
// folder on this computer).
inline std::string failureReason(const std::error_code& error, const std::string& clientPath) {
    return error.message() + ": " + clientPath;
}

}  // namespace tessaline::ftp
