#include "http/routes/requested_folders.hpp"

#include <vector>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "http/routes/archive_route.hpp"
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
    const auto realFolder = realRoot ? realPath(*folder, error) : std::nullopt;
    if (!realFolder) return plainReply(404, "Folder not found");
    if (!isSameOrInside(*realRoot, *realFolder)) return plainReply(403, "Access denied");
    if (share::namesUploadWorkspace(*realRoot, *realFolder)) return plainReply(404, "Folder not found");
    return *realFolder;
}

std::variant<ChangedEntry, TextReply> changedEntry(const std::string& sharedDirectory, const std::string& requested) {
    std::vector<std::string_view> names;
    for (std::string_view rest = requested; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!name.empty()) names.push_back(name);
    }
    if (names.empty()) return plainReply(400, "The shared folder itself cannot be changed");
    for (const std::string_view name : names)
        if (!isPlainEntryName(name)) return plainReply(400, "Not a path of the shared folder");
    if (names.back() == unfinishedUploadsFolder) return plainReply(400, "The folder of unfinished uploads cannot be changed");
    std::string parent, shown;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i + 1 < names.size()) parent += (parent.empty() ? "" : "/") + std::string(names[i]);
        shown += (shown.empty() ? "" : "/") + std::string(names[i]);
    }
    auto folder = writableFolder(sharedDirectory, parent);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    ChangedEntry entry{std::move(std::get<std::string>(folder)), std::string(names.back()), {}, std::move(shown)};
    entry.path = joinPath(entry.folder, entry.name);
    std::error_code error;
    if (statNoFollow(entry.path, error).kind == FileKind::missing || error) return plainReply(404, "Not found: " + entry.shown);
    return entry;
}

TextReply listingFailure(FailureReport& report, const std::string& directory, const std::string& why) {
    report.reportRepeatedError("listing " + directory, "Error listing directory: " + directory + ": " + why);
    return plainReply(500, "Error listing directory");
}

}  // namespace tessaline::http
