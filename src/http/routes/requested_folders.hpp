#pragma once

#include <string>
#include <variant>

#include "base/failure_report.hpp"
#include "http/reply.hpp"

namespace tessaline::http {

// The local folder that request text names for reading (a listing, an archive, a search), links
// followed; otherwise the answer that refuses it (403 outside the share, 404 when it is no folder).
std::variant<std::string, TextReply> readableFolder(const std::string& sharedDirectory, const std::string& requested);

// The local folder that request text names as the target of a write: inside the share even after
// every link is resolved, an existing folder, and not where unfinished uploads wait. Otherwise the
// answer that refuses it (403 outside the share, 404 missing).
std::variant<std::string, TextReply> writableFolder(const std::string& sharedDirectory, const std::string& requested);

// The answer to a folder of the share that cannot be listed (a listing, an archive, a search).
// The user is told once while it lasts: clients ask again and again.
TextReply listingFailure(FailureReport& report, const std::string& directory, const std::string& why);

}  // namespace tessaline::http
