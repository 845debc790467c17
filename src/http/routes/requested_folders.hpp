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

// An existing entry of the share that a request changes (renames, moves, deletes): the real path of
// the folder it is in (inside the share), its name there, and how the client names it
// ("Docs/a.txt"). The entry itself may be a link: it is the link that changes.
struct ChangedEntry {
    std::string folder;
    std::string name;
    std::string path;
    std::string shown;
};
// The entry that request text names, or the answer that refuses it: the shared folder itself and
// the folder of unfinished uploads (400), a name no entry can have (400), outside the share (403),
// missing (404).
std::variant<ChangedEntry, TextReply> changedEntry(const std::string& sharedDirectory, const std::string& requested);

// The answer to a folder of the share that cannot be listed (a listing, an archive, a search).
// The user is told once while it lasts: clients ask again and again.
TextReply listingFailure(FailureReport& report, const std::string& directory, const std::string& why);

}  // namespace tessaline::http
