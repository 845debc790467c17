/*
 * Answers the requests that delete entries of the share and undo such a deletion. withFields
 * passes the request's fields to a callback, which calls deleteEntries or restoreEntry with the
 * sharing snapshot, the context and the TrashBook. The book is the state the two share:
 * deleteEntries stores a record of each entry it moved to the trash and sends the client the token
 * for it, and restoreEntry takes the record out by that token. A restore that fails while the
 * entry may still be in the trash gives the record back under the same token. Permanent deletion
 * bypasses the book, so it has no undo.
 */
#include "http/routes/trash_routes.hpp"

#include <boost/json.hpp>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/recycle_bin.hpp"
#include "base/upload_names.hpp"
#include "base/utf8.hpp"
#include "http/routes/change_requests.hpp"
#include "share/share_paths.hpp"
#include "share/trash_book.hpp"

namespace tessaline::http {
namespace {

// The most entries one request may delete.
constexpr std::size_t deleteLimit = 10'000;
// How many entries a log line names before it counts the rest.
constexpr std::size_t namedInLog = 3;

TextReply jsonAnswer(const boost::json::value& value) { return jsonReply(boost::json::serialize(value)); }

// "Docs/a.txt, Docs/b.txt, Docs/c.txt and 997 more"
std::string namedFew(const std::vector<std::string>& names) {
    std::string text;
    // With five names this writes the first three, and the next line adds " and 2 more"; with
    // exactly three nothing is added.
    for (std::size_t i = 0; i < names.size() && i < namedInLog; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > namedInLog) text += " and " + std::to_string(names.size() - namedInLog) + " more";
    return text;
}

// Resolves every path before touching the disk, so one refused path ends the request with nothing
// deleted. After that the two modes differ: permanent deletion stops at the first failure and
// cannot bring back what went before it, while the trash branch tries to restore what it has
// moved.
Reply deleteEntries(const ChangeFields& fields, const SharingSnapshot& sharing, RequestContext& context,
                    share::TrashBook& book, const std::string& peer) {
    const std::vector<std::string>& paths = fields.paths;
    if (paths.empty()) return plainReply(400, "Say what to delete: path");
    if (paths.size() > deleteLimit) return plainReply(400, "Too many entries: at most " + std::to_string(deleteLimit));
    std::vector<ShareEntry> entries;
    for (const std::string& path : paths) {
        auto entry = existingEntry(sharing.sharedDirectory, path);
        if (auto* refusal = std::get_if<TextReply>(&entry)) return std::move(*refusal);
        entries.push_back(std::move(std::get<ShareEntry>(entry)));
    }
    std::vector<std::string> named;
    // The log and error messages use printableText, while the JSON answers use sanitizeUtf8,
    // because a name on disk need not be valid UTF-8 and JSON text must be.
    for (const ShareEntry& entry : entries) named.push_back(printableText(entry.path));
    const std::string by = " (" + peer + ")";

    if (fields.permanent) {
        boost::json::array deleted;
        for (const ShareEntry& entry : entries) {
            std::error_code error;
            if (!removeForGood(entry.local(), error)) {
                // Entries removed before the failure stay removed, so they are logged even though
                // the client gets a 500. When the very first entry fails there is nothing to log.
                if (!deleted.empty()) context.reportInfo("Deleted for good: " + namedFew(named) + by);
                return plainReply(500, "Could not delete " + printableText(entry.path) + ": " + error.message());
            }
            deleted.push_back(boost::json::value(sanitizeUtf8(entry.path)));
        }
        context.reportInfo("Deleted for good: " + namedFew(named) + by);
        return jsonAnswer(boost::json::object{{"deleted", std::move(deleted)}});
    }

    // Records wait here until every entry has moved. Only then do they enter the book, so a
    // request that fails halfway leaves no undo tokens behind.
    std::vector<share::TrashBook::Kept> done;
    for (const ShareEntry& entry : entries) {
        TrashOutcome outcome = moveToTrash(entry.local());
        // The rollback runs newest first because a later entry may be the folder of an earlier
        // one. If "Docs/b.txt" went and then "Docs", the folder has to return before the file can
        // go back into it.
        if (outcome.result != TrashOutcome::Result::trashed) {
            // Nothing deleted: what went already comes back.
            for (auto it = done.rbegin(); it != done.rend(); ++it) restoreFromTrash(it->record, it->record.originalPath);
            if (outcome.result == TrashOutcome::Result::noTrash) return plainReply(409, outcome.reason);
            return plainReply(500, "Could not move " + printableText(entry.path) + " to the " + std::string(trashName()) + ": " + outcome.reason);
        }
        done.push_back({std::move(outcome.record), entry.path});
    }
    boost::json::array trashed;
    for (auto& kept : done) {
        // Read out before kept is moved into the book on the next line.
        const std::string path = sanitizeUtf8(kept.shown);
        trashed.push_back(boost::json::object{{"path", path}, {"undo", book.keep(std::move(kept))}});
    }
    context.reportInfo("Moved to the " + std::string(trashName()) + ": " + namedFew(named) + by);
    return jsonAnswer(boost::json::object{{"trashed", std::move(trashed)}});
}

// Where a restored entry goes: its old place, or the first free numbered name beside it.
std::optional<std::string> freePlace(const std::string& original) {
    // Links are not followed, so a link whose target is gone still counts as taking the name. The
    // answer holds only for the moment of the check; restoreEntry copes with a name that is taken
    // afterwards.
    std::error_code error;
    if (statNoFollow(original, error).kind == FileKind::missing) return original;
    const std::string folder = parentDirectory(original), name = baseName(original);
    for (unsigned n = 1; n < 10'000; ++n) {
        const std::string candidate = joinPath(folder, numberedName(name, n));
        if (statNoFollow(candidate, error).kind == FileKind::missing) return candidate;
    }
    return std::nullopt;
}

// Takes the record out of the book first and puts it back on each failure except "gone", where the
// trash no longer has the entry and the token has nothing left to restore.
Reply restoreEntry(const ChangeFields& fields, const SharingSnapshot& sharing, RequestContext& context,
                   share::TrashBook& book, const std::string& peer) {
    const std::string token = fields.undo.value_or("");
    if (token.empty()) return plainReply(400, "Say what to restore: undo");
    auto taken = book.take(token);
    if (auto* refusal = std::get_if<share::TrashBook::Refusal>(&taken))
        return *refusal == share::TrashBook::Refusal::used ? plainReply(410, "That was undone already")
                                                           : plainReply(404, "Nothing to undo under that token");
    share::TrashBook::Kept kept = std::move(std::get<share::TrashBook::Kept>(taken));
    // A reference into kept, so kept must not be moved from while original is in use.
    const std::string& original = kept.record.originalPath;
    // It goes back only into a folder that is still inside the share.
    std::error_code error;
    const auto realRoot = realPath(sharing.sharedDirectory, error);
    const std::string folder = parentDirectory(original);
    // The order matters: realRoot is dereferenced only once it is known to be set. Links in the
    // folder are followed, so a folder replaced by a link out of the share is refused, and so is
    // the upload workspace although it lies inside the share.
    if (!realRoot || statFollowingLinks(folder, error).kind != FileKind::directory ||
        !share::isReallyInside(*realRoot, folder) || share::namesUploadWorkspace(*realRoot, folder)) {
        // Passed without std::move, since the answer below still reads kept.shown.
        book.giveBack(token, kept);
        return plainReply(409, "The folder it was in is gone: " + printableText(parentDirectory(kept.shown, PathStyle::posix)));
    }
    // Finding a free name and restoring to it are two steps, so something else can take the name
    // in between. That shows up as file_exists and leads to a new search, three attempts in all;
    // other errors end the request at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto place = freePlace(original);
        if (!place) break;
        const RestoreOutcome outcome = restoreFromTrash(kept.record, *place);
        if (outcome.result == RestoreOutcome::Result::gone) return plainReply(410, "It is no longer in the " + std::string(trashName()));
        if (outcome.result == RestoreOutcome::Result::restored) {
            std::string path = parentDirectory(kept.shown, PathStyle::posix);
            // Builds the path the client sees from the old shown folder and the name really used:
            // "Docs/b.txt" restored as "b (1).txt" becomes "Docs/b (1).txt". An entry from the top
            // of the share has no folder part and gets the bare name.
            path = path.empty() || path == "." ? baseName(*place) : path + "/" + baseName(*place);
            context.reportInfo("Restored " + printableText(path) + " (" + peer + ")");
            return jsonAnswer(boost::json::object{{"path", sanitizeUtf8(path)}});
        }
        if (outcome.error != std::errc::file_exists) {
            book.giveBack(token, kept);
            return plainReply(500, "Could not restore " + printableText(kept.shown) + ": " + outcome.reason);
        }
    }
    book.giveBack(token, kept);
    return plainReply(409, "No free name to restore " + printableText(kept.shown) + " under");
}

}  // namespace

RequestStart startDelete(const RouteCall& call) {
    if (!call.state.trash) return plainReply(503, "Deleting is not available here");
    // The callback owns copies of the sharing snapshot and the peer text, but holds the context
    // and the book by reference, so those two must outlive it.
    return withFields(call, [sharing = call.sharing, &context = call.context, &book = *call.state.trash,
                             peer = std::string(call.request.peer)](const ChangeFields& fields) {
        return deleteEntries(fields, sharing, context, book, peer);
    });
}

RequestStart startRestore(const RouteCall& call) {
    if (!call.state.trash) return plainReply(503, "Deleting is not available here");
    // Same capture rules as in startDelete: the snapshot and peer are copied, the context and book
    // are only referred to.
    return withFields(call, [sharing = call.sharing, &context = call.context, &book = *call.state.trash,
                             peer = std::string(call.request.peer)](const ChangeFields& fields) {
        return restoreEntry(fields, sharing, context, book, peer);
    });
}

}  // namespace tessaline::http
