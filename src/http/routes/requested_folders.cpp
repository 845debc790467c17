/*
 * Turns the folder text of a request into a local path, or into the reply that refuses it. Both
 * lookups confine the text to the share first and look for a directory second, so a path outside
 * gets 403 whether or not it exists. Reading stops there; writing goes on to compare real paths.
 */
#include "http/routes/requested_folders.hpp"

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {

std::variant<std::string, TextReply> readableFolder(const std::string& sharedDirectory, const std::string& requested) {
    const auto folder = share::confine(sharedDirectory, requested);
    if (!folder) return plainReply(403, "Access denied");
    std::error_code error;
    if (statFollowingLinks(*folder, error).kind != FileKind::directory) return plainReply(404, "Directory not found");
    return *folder;
}

std::variant<std::string, TextReply> writableFolder(const std::string& sharedDirectory, const std::string& requested) {
    const auto folder = share::confine(sharedDirectory, requested);
    if (!folder) return plainReply(403, "Access denied");
    std::error_code error;
    if (statFollowingLinks(*folder, error).kind != FileKind::directory) return plainReply(404, "Folder not found");
    // A link inside the share may lead anywhere; what is written must land inside the share.
    const auto realRoot = realPath(sharedDirectory, error);
    // Root and folder are both resolved before they are compared: a share that is itself reached
    // through a link would otherwise not match its own folders.
    const auto realFolder = realRoot ? realPath(*folder, error) : std::nullopt;
    if (!realFolder) return plainReply(404, "Folder not found");
    if (!isSameOrInside(*realRoot, *realFolder)) return plainReply(403, "Access denied");
    if (share::namesUploadWorkspace(*realRoot, *realFolder)) return plainReply(404, "Folder not found");
    return *realFolder;
}

TextReply listingFailure(FailureReport& report, const std::string& directory, const std::string& why) {
    // The path and the cause go only to the report; the client gets neither.
    report.reportRepeatedError("listing " + directory, "Error listing directory: " + directory + ": " + why);
    return plainReply(500, "Error listing directory");
}

}  // namespace tessaline::http
