/*
 * Renames one entry of the share, or moves several into one folder. Both start functions pass a
 * callback to withFields, and that callback runs the whole change and makes the reply. Entries are
 * looked up through existingEntry, whose refusal is sent on as it is, and errors of the file
 * system become statuses in changeFailure. A move first checks its whole list and only then
 * touches the disk, one entry after another. Replies and log lines name entries by their path in
 * the share, while the disk work uses local paths.
 */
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
#include "http/routes/change_requests.hpp"
#include "http/routes/requested_folders.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {


// The answer to a rename or move that the file system refused.
TextReply changeFailure(const std::error_code& error, const std::string& what, const std::string& name) {
    // A file system can report a taken name as directory_not_empty when a folder with entries
    // stands there, so both errors mean 409. This message quotes `name`, the name that was wanted;
    // the others speak of `what`, the entry being changed.
    if (error == std::errc::file_exists || error == std::errc::directory_not_empty)
        return plainReply(409, "\"" + printableText(name) + "\" is already there");
    if (error == std::errc::no_such_file_or_directory) return plainReply(404, "Not found: " + printableText(what));
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return plainReply(403, "The PC does not allow changing " + printableText(what));
    return plainReply(500, "Cannot change " + printableText(what) + ": " + error.message());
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
    // The new name may turn out to be that of the folder where unfinished uploads wait, so the
    // target is checked as well as the source. The check needs the real path of the share; without
    // it the rename is refused.
    if (!realRoot || share::namesUploadWorkspace(*realRoot, target)) return plainReply(403, "Access denied");
    // There is no earlier look at whether the name is free: the rename itself refuses a taken one,
    // which leaves no gap between checking and renaming.
    if (!renameWithoutReplacing(entry.local(), target, error)) return changeFailure(error, entry.path, to);
    const std::string path = joinedSharePath(entry.sharedFolder, to);
    context.reportInfo("Renamed " + printableText(entry.path) + " to " + printableText(to) + " (" + peer + ")");
    return jsonReply("{\"path\":" + jsonString(path) + "}");
}

// Moves an entry without replacing anything: a rename on one file system; onto another (a drive
// mounted inside the share) a copy, and the original is removed only once the copy is whole.
bool moveEntry(const std::string& from, const std::string& to, std::error_code& error) {
    if (renameWithoutReplacing(from, to, error)) return true;
    // Only a rename across file systems goes on to the copy. Any other error, such as a taken
    // name, is left in `error` for the caller to turn into a status.
    if (error != std::errc::cross_device_link) return false;
    if (!copyEntryWhole(from, to, error)) return false;
    return removeEntryTree(from, error);
}

// "Docs", or "the top folder" for "".
std::string folderWords(const std::string& sharedFolder) {
    return sharedFolder.empty() ? "the top folder" : printableText(sharedFolder);
}

Reply move(const SharingSnapshot& sharing, RequestContext& context, const std::string& peer, const ChangeFields& fields) {
    if (fields.paths.empty()) return plainReply(400, "Say which entries to move: path");
    if (!fields.to) return plainReply(400, "Say where to move them: to");
    auto destination = writableFolder(sharing.sharedDirectory, *fields.to);
    if (auto* refusal = std::get_if<TextReply>(&destination)) return std::move(*refusal);
    const std::string& into = std::get<std::string>(destination);
    // The destination as a path in the share, for replies and messages; `into` is the same folder
    // on disk. This must stay after the writableFolder check, because the result of confine is
    // dereferenced here.
    const std::string intoPath = sharePath(normalizePath(sharing.sharedDirectory),
                                           *share::confine(sharing.sharedDirectory, *fields.to));
    // Every entry is checked before the first one moves: a refusal leaves everything in place.
    std::vector<ShareEntry> entries;
    // Names that will be taken in the destination once the entries accepted so far have moved.
    std::set<std::string> names;
    // Local paths already seen, by which a repeated entry is recognised.
    std::set<std::string> locals;
    for (const std::string& requested : fields.paths) {
        auto found = existingEntry(sharing.sharedDirectory, requested);
        if (auto* refusal = std::get_if<TextReply>(&found)) return std::move(*refusal);
        ShareEntry& entry = std::get<ShareEntry>(found);
        // The same entry named twice (in two spellings, say) moves once.
        if (!locals.insert(entry.local()).second) continue;
        // Moving "Docs" to "Docs/Old" would put the folder beneath itself, and moving it to "Docs"
        // would make it its own parent. A file cannot contain the destination, so only folders are
        // checked.
        if (entry.kind == FileKind::directory && isSameOrInside(entry.local(), into))
            return plainReply(400, "A folder cannot be moved into itself: " + printableText(entry.path));
        std::error_code error;
        // Two clashes end here. "A/x.txt" and "B/x.txt" moved together want the same name, which
        // the disk cannot show yet, so `names` catches it. An entry already in the destination is
        // found by the stat, and that includes an entry asked to move to the folder it is in.
        if (!names.insert(entry.name).second || statNoFollow(joinPath(into, entry.name), error).kind != FileKind::missing)
            return plainReply(409, "\"" + printableText(entry.name) + "\" is already in " + folderWords(intoPath));
        entries.push_back(std::move(entry));
    }
    std::string moved;
    std::size_t count = 0;
    std::optional<TextReply> failure;
    // The disk may have changed since the checks, so a move can still fail here. The first failure
    // ends the loop, and entries moved before it stay moved.
    for (const ShareEntry& entry : entries) {
        std::error_code error;
        if (!moveEntry(entry.local(), joinPath(into, entry.name), error)) {
            failure = error == std::errc::no_space_on_device
                          ? plainReply(507, "Not enough free space on the PC to move " + printableText(entry.path) +
                                                ": it stays where it was")
                          : changeFailure(error, entry.path, entry.name);
            break;
        }
        // `count` is 0 for the first entry, so no comma goes before it; the increment also counts
        // the finished moves for the log and the reply.
        moved += std::string(count++ ? "," : "") + "{\"from\":" + jsonString(entry.path) +
                 ",\"path\":" + jsonString(joinedSharePath(intoPath, entry.name)) + "}";
    }
    if (count > 0) {
        // The log names the source folder only when all entries share it. A line break marks mixed
        // folders, since the empty string already means the top folder.
        std::string from = entries.front().sharedFolder;
        for (const ShareEntry& entry : entries)
            if (entry.sharedFolder != from) from = "\n";  // from several folders
        context.reportInfo("Moved " + std::to_string(count) + (count == 1 ? " item" : " items") +
                           (from == "\n" ? std::string() : " from " + folderWords(from)) + " to " +
                           folderWords(intoPath) + " (" + peer + ")");
    }
    if (failure) {
        // The status stays that of the failure, but the text tells how far the move got: with the
        // third of five entries refused it begins "Moved 2 of 5, then: ".
        if (count > 0) failure->body = "Moved " + std::to_string(count) + " of " + std::to_string(entries.size()) + ", then: " + failure->body;
        return std::move(*failure);
    }
    return jsonReply("{\"moved\":[" + moved + "]}");
}

}  // namespace

RequestStart startRename(const RouteCall& call) {
    // The callback holds its own copies of the sharing snapshot and the peer, so it can run after
    // this function has returned, once a body has arrived. The context is held by reference and
    // must outlive the callback.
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
