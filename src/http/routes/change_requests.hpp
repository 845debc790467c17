#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "http/routes/route.hpp"

namespace tessaline::http {

// What the routes that change the share (rename, move, delete, restore) have in common: their
// fields, which come in the address or in an application/x-www-form-urlencoded body, the entries
// they name, and their JSON answers.

// The fields of a change request: every `path`, and the first `to`, `undo` and `permanent`.
struct ChangeFields {
    std::vector<std::string> paths;
    std::optional<std::string> to;
    std::optional<std::string> undo;
    bool permanent = false;  // permanent=1
};

// The fields of the address, and of the form body when there is one, handed to `answer`.
RequestStart withFields(const RouteCall& call, std::function<Reply(const ChangeFields& fields)> answer);

// An existing entry of the share that a change names.
struct ShareEntry {
    std::string folder;        // the real local folder that holds it
    std::string name;          // its name there
    std::string path;          // its path in the share ("Docs/a.txt")
    std::string sharedFolder;  // the path in the share of the folder that holds it ("" for the top)
    FileKind kind = FileKind::missing;  // a link is `other`: the link itself is what changes

    std::string local() const { return joinPath(folder, name); }
};

// The entry that request text names, inside the share even after every link on the way is
// resolved (the entry itself, a link or not, is not followed); or the answer that refuses it.
std::variant<ShareEntry, TextReply> existingEntry(const std::string& sharedDirectory, const std::string& requested);

// The path of the share that a normalised local path inside it names, with "/" between its names;
// "" for the share itself.
std::string sharePath(const std::string& root, const std::string& local);
std::string joinedSharePath(const std::string& folder, const std::string& name);

// A JSON string of `text`.
std::string jsonString(std::string_view text);
TextReply jsonReply(std::string body);

}  // namespace tessaline::http
