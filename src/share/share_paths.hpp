#pragma once

#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/request_handler.hpp"

namespace tessaline::http {

// A short plain-text answer.
TextReply plainReply(unsigned status, std::string body);

// The answer to a folder of the share that cannot be listed (a listing, an archive, a search).
// The user is told once while it lasts: clients ask again and again.
TextReply listingFailure(FailureReport& report, const std::string& directory, const std::string& why);

// A query parameter's decoded value; "" when it is absent.
std::string queryParameter(const boost::urls::url_view& url, std::string_view key);

// The normalised local path that request text names under the shared directory, or nothing when
// it would leave it or reach where unfinished uploads wait. Read routes follow links from there, as the share's owner made them.
std::optional<std::string> confine(const std::string& sharedDirectory, const std::string& requested);

// Whether `real`, a path with every link resolved, lies inside the share whose real path is
// `realRoot`, and not where unfinished uploads wait.
bool isRealPathInShare(const std::string& realRoot, const std::string& real);
// The same for an existing `path`, its links resolved first. False when that cannot be told.
bool isReallyInside(const std::string& realRoot, const std::string& path);

// The local folder that request text names for reading (a listing, an archive, a search), links
// followed; otherwise the answer that refuses it (403 outside the share, 404 when it is no folder).
std::variant<std::string, TextReply> readableFolder(const std::string& sharedDirectory, const std::string& requested);

// The local folder that request text names as the target of a write: inside the share even after
// every link is resolved, an existing folder, and not where unfinished uploads wait. Otherwise the
// answer that refuses it (403 outside the share, 404 missing).
std::variant<std::string, TextReply> writableFolder(const std::string& sharedDirectory, const std::string& requested);

}  // namespace tessaline::http
