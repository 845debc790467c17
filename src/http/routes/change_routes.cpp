#include "http/routes/change_routes.hpp"

#include <boost/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/entry_copy.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/upload_names.hpp"
#include "base/utf8.hpp"
#include "http/routes/form_body.hpp"
#include "http/routes/requested_folders.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

// The fields of a change request: every `path` and the one `to`.
struct ChangeFields {
    std::vector<std::string> paths;
    std::optional<std::string> to;
};

template <typename Params>
void addFields(ChangeFields& fields, const Params& params) {
    for (const auto& param : params) {
        if (param.key == "path") fields.paths.push_back(param.value);
        else if (param.key == "to" && !fields.to) fields.to = param.value;
    }
}

using ChangeAnswer = std::function<Reply(const ChangeFields& fields)>;

// The fields of the address, and of the form body when there is one, handed to `answer`.
RequestStart withFields(const RouteCall& call, ChangeAnswer answer) {
    ChangeFields fields;
    addFields(fields, call.url.params());
    if (!isForm(call.request.header("Content-Type").value_or(""))) return answer(fields);
    return startFormBody(call.request, "", [fields, answer = std::move(answer)](const boost::urls::params_view& body) {
        ChangeFields all = fields;
        addFields(all, body);
        return answer(all);
    });
}

std::string jsonString(std::string_view text) {
    return boost::json::serialize(boost::json::string_view(sanitizeUtf8(text)));
}

TextReply jsonReply(std::string body) {
    return TextReply{200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     std::move(body)};
}

// A name as a refusal or the log quotes it: printable.
std::string shown(std::string_view text) {
    std::string printable = sanitizeUtf8(text);
    for (char& c : printable)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return printable;
}

// The path of the share that a normalised local path inside it names, with "/" between its names;
// "" for the share itself.
std::string sharePath(const std::string& root, const std::string& local) {
    if (local.size() <= root.size()) return {};
    std::string relative = local.substr(root.size());
    if constexpr (nativePathStyle == PathStyle::windows)
        for (char& c : relative)
            if (c == '\\') c = '/';
    if (relative.starts_with('/')) relative.erase(0, 1);
    return relative;
}

// An existing entry of the share that a change names.
struct ShareEntry {
    std::string folder;       // the real local folder that holds it
    std::string name;         // its name there
    std::string path;         // its path in the share ("Docs/a.txt")
    std::string sharedFolder; // the path in the share of the folder that holds it ("" for the top)
    FileKind kind = FileKind::missing;  // a link is `other`: the link itself is what changes

    std::string local() const { return joinPath(folder, name); }
};

// The entry that request text names, inside the share even after every link on the way is
// resolved (the entry itself, a link or not, is not followed); or the answer that refuses it.
std::variant<ShareEntry, TextReply> existingEntry(const std::string& sharedDirectory, const std::string& requested) {
    const auto confined = share::confine(sharedDirectory, requested);
    if (!confined) return plainReply(403, "Access denied");
    const std::string root = normalizePath(sharedDirectory);
    ShareEntry entry;
    entry.path = sharePath(root, *confined);
    if (entry.path.empty()) return plainReply(400, "The shared folder itself cannot be renamed or moved");
    const std::size_t slash = entry.path.rfind('/');
    entry.sharedFolder = slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
    entry.name = baseName(*confined);
    auto folder = writableFolder(sharedDirectory, entry.sharedFolder);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    entry.folder = std::move(std::get<std::string>(folder));
    std::error_code error;
    const auto realRoot = realPath(sharedDirectory, error);
    if (!realRoot) return plainReply(404, "Not found");
    // Through a link to the top, the folder of unfinished uploads has a path the check above passes.
    if (share::namesUploadWorkspace(*realRoot, entry.local())) return plainReply(403, "Access denied");
    entry.kind = statNoFollow(entry.local(), error).kind;
    if (error || entry.kind == FileKind::missing) return plainReply(404, "Not found: " + shown(entry.path));
    return entry;
}

std::string joinedSharePath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The answer to a rename or move that the file system refused.
TextReply changeFailure(const std::error_code& error, const std::string& what, const std::string& name) {
    if (error == std::errc::file_exists || error == std::errc::directory_not_empty)
        return plainReply(409, "\"" + shown(name) + "\" is already there");
    if (error == std::errc::no_such_file_or_directory) return plainReply(404, "Not found: " + shown(what));
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return plainReply(403, "The PC does not allow changing " + shown(what));
    return plainReply(500, "Cannot change " + shown(what) + ": " + error.message());
}

Reply rename(const SharingSnapshot& sharing, RequestContext& context, const std::string& peer, const ChangeFields& fields) {
    if (fields.paths.empty()) return plainReply(400, "Say which entry to rename: path");
    if (fields.paths.size() > 1) return plainReply(400, "Rename one entry at a time");
    if (!fields.to) return plainReply(400, "Say the new name: to");
    const std::string& to = *fields.to;
    if (const auto refusal = uploadNameRefusal(to)) return plainReply(400, *refusal);
    auto found = existingEntry(sharing.sharedDirectory, fields.paths.front());
    if (auto* refusal = std::get_if<TextReply>(&found)) return std::move(*refusal);
    const ShareEntry& entry = std::get<ShareEntry>(found);
    std::error_code error;
    const auto realRoot = realPath(sharing.sharedDirectory, error);
    const std::string target = joinPath(entry.folder, to);
    if (!realRoot || share::namesUploadWorkspace(*realRoot, target)) return plainReply(403, "Access denied");
    if (!renameWithoutReplacing(entry.local(), target, error)) return changeFailure(error, entry.path, to);
    const std::string path = joinedSharePath(entry.sharedFolder, to);
    context.reportInfo("Renamed " + shown(entry.path) + " to " + shown(to) + " (" + peer + ")");
    return jsonReply("{\"path\":" + jsonString(path) + "}");
}

// Moves an entry without replacing anything: a rename on one file system; onto another (a drive
// mounted inside the share) a copy, and the original is removed only once the copy is whole.
bool moveEntry(const std::string& from, const std::string& to, std::error_code& error) {
    if (renameWithoutReplacing(from, to, error)) return true;
    if (error != std::errc::cross_device_link) return false;
    if (!copyEntryWhole(from, to, error)) return false;
    return removeEntryTree(from, error);
}

// "Docs", or "the top folder" for "".
std::string folderWords(const std::string& sharedFolder) {
    return sharedFolder.empty() ? "the top folder" : shown(sharedFolder);
}

Reply move(const SharingSnapshot& sharing, RequestContext& context, const std::string& peer, const ChangeFields& fields) {
    if (fields.paths.empty()) return plainReply(400, "Say which entries to move: path");
    if (!fields.to) return plainReply(400, "Say where to move them: to");
    auto destination = writableFolder(sharing.sharedDirectory, *fields.to);
    if (auto* refusal = std::get_if<TextReply>(&destination)) return std::move(*refusal);
    const std::string& into = std::get<std::string>(destination);
    const std::string intoPath = sharePath(normalizePath(sharing.sharedDirectory),
                                           *share::confine(sharing.sharedDirectory, *fields.to));
    // Every entry is checked before the first one moves: a refusal leaves everything in place.
    std::vector<ShareEntry> entries;
    std::set<std::string> names;
    std::set<std::string> locals;
    for (const std::string& requested : fields.paths) {
        auto found = existingEntry(sharing.sharedDirectory, requested);
        if (auto* refusal = std::get_if<TextReply>(&found)) return std::move(*refusal);
        ShareEntry& entry = std::get<ShareEntry>(found);
        // The same entry named twice (in two spellings, say) moves once.
        if (!locals.insert(entry.local()).second) continue;
        if (entry.kind == FileKind::directory && isSameOrInside(entry.local(), into))
            return plainReply(400, "A folder cannot be moved into itself: " + shown(entry.path));
        std::error_code error;
        if (!names.insert(entry.name).second || statNoFollow(joinPath(into, entry.name), error).kind != FileKind::missing)
            return plainReply(409, "\"" + shown(entry.name) + "\" is already in " + folderWords(intoPath));
        entries.push_back(std::move(entry));
    }
    std::string moved;
    std::size_t count = 0;
    std::optional<TextReply> failure;
    for (const ShareEntry& entry : entries) {
        std::error_code error;
        if (!moveEntry(entry.local(), joinPath(into, entry.name), error)) {
            failure = error == std::errc::no_space_on_device
                          ? plainReply(507, "Not enough free space on the PC to move " + shown(entry.path) +
                                                ": it stays where it was")
                          : changeFailure(error, entry.path, entry.name);
            break;
        }
        moved += std::string(count++ ? "," : "") + "{\"from\":" + jsonString(entry.path) +
                 ",\"path\":" + jsonString(joinedSharePath(intoPath, entry.name)) + "}";
    }
    if (count > 0) {
        std::string from = entries.front().sharedFolder;
        for (const ShareEntry& entry : entries)
            if (entry.sharedFolder != from) from = "\n";  // from several folders
        context.reportInfo("Moved " + std::to_string(count) + (count == 1 ? " item" : " items") +
                           (from == "\n" ? std::string() : " from " + folderWords(from)) + " to " +
                           folderWords(intoPath) + " (" + peer + ")");
    }
    if (failure) {
        if (count > 0) failure->body = "Moved " + std::to_string(count) + " of " + std::to_string(entries.size()) + ", then: " + failure->body;
        return std::move(*failure);
    }
    return jsonReply("{\"moved\":[" + moved + "]}");
}

}  // namespace

RequestStart startRename(const RouteCall& call) {
    return withFields(call, [sharing = call.sharing, &context = call.context,
                             peer = std::string(call.request.peer)](const ChangeFields& fields) {
        return rename(sharing, context, peer, fields);
    });
}

RequestStart startMove(const RouteCall& call) {
    return withFields(call, [sharing = call.sharing, &context = call.context,
                             peer = std::string(call.request.peer)](const ChangeFields& fields) {
        return move(sharing, context, peer, fields);
    });
}

}  // namespace tessaline::http
