#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/time_format.hpp"

namespace tessaline {

// The place where the PC keeps what its user deleted, as that user's own file manager knows it:
// the trash on Linux (the home trash, or the trash at the top of another file system), the
// Recycle Bin on Windows. What goes there can be restored from the file manager as well as here.

// What restoring an entry needs. Plain text, so it can be kept for as long as the program runs.
struct TrashRecord {
    std::string originalPath;  // where the entry was, absolute
    // Where the trash keeps it: Linux the entry in the trash's `files` folder; Windows the item's
    // file in the Recycle Bin ("C:\$Recycle.Bin\S-1-5-...\$R1A2B3C.txt").
    std::string keptAt;
    // Linux: the entry's .trashinfo file and its text as written, which tell whether the entry at
    // `keptAt` is still this one. Empty on Windows.
    std::string infoPath;
    std::string infoText;
    SystemTime deletedAt{};
};

struct TrashOutcome {
    enum class Result {
        trashed,  // `record` says where it went
        noTrash,  // this place has no trash or bin that can take it; nothing changed
        failed,   // the system refused; nothing changed
    };
    Result result = Result::failed;
    TrashRecord record;
    // Plain words for noTrash ("This drive has no Recycle Bin") and failed (the system's reason).
    std::string reason;
    std::error_code error;  // for failed

    // An entry left where it was, and why.
    static TrashOutcome refused(Result result, std::string reason, std::error_code error = {}) {
        return {result, {}, std::move(reason), error};
    }
};

struct RestoreOutcome {
    enum class Result {
        restored,  // the entry is at the destination and no longer in the trash
        gone,      // the trash no longer holds it (the user emptied it or restored it elsewhere)
        failed,    // nothing changed; `error` is file_exists when the destination is taken
    };
    Result result = Result::failed;
    // Where it is when restored: the destination, or on Windows a name beside it that the shell
    // picked when the destination was taken meanwhile.
    std::string path;
    std::string reason;
    std::error_code error;
};

// What the PC's user calls it: "Recycle Bin" on Windows, "trash" elsewhere (as in "Moved to the
// trash").
std::string_view trashName();

// Moves a file, a link or a folder with everything in it to the trash for the file system it is
// on. Never copies: a trash that would need a copy is noTrash. On any other outcome than trashed
// the entry is where it was.
TrashOutcome moveToTrash(const std::string& path);

// Moves an entry out of the trash to `destination` (a full path the caller picks, usually the
// original one). Never replaces what is at `destination`.
RestoreOutcome restoreFromTrash(const TrashRecord& record, const std::string& destination);

// Deletes a file, a link or a whole folder for good (a link is removed, not followed). False with
// `error` set when something could not be removed; what could be is gone.
bool removeForGood(const std::string& path, std::error_code& error);

}  // namespace tessaline
