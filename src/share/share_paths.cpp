#include "share/share_paths.hpp"

#include "base/file_access.hpp"
#include "base/paths.hpp"

namespace tessaline::http {

namespace {

// Request text that names a place inside the shared directory, in native separators: on POSIX a
// back slash in a request is a separator too.
std::string nativeRequestPath(std::string text) {
    if constexpr (nativePathStyle == PathStyle::posix)
        for (char& c : text)
            if (c == '\\') c = '/';
    return text;
}

bool namesUploadWorkspace(const std::string& root, const std::string& path) {
    const std::string workspace = joinPath(root, std::string(unfinishedUploadsFolder));
    return isSameOrInside(normalizePath(workspace), path);
}

}  // namespace

TextReply plainReply(unsigned status, std::string body) {
    return TextReply{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

TextReply listingFailure(FailureReport& report, const std::string& directory, const std::string& why) {
    report.reportRepeatedError("listing " + directory, "Error listing directory: " + directory + ": " + why);
    return plainReply(500, "Error listing directory");
}

std::string queryParameter(const boost::urls::url_view& url, std::string_view key) {
    for (const auto& param : url.params())
        if (param.key == key) return param.value;
    return {};
}

std::optional<std::string> confine(const std::string& sharedDirectory, const std::string& requested) {
    // The system reads a path only up to its first NUL: "..<NUL>" would pass the check below and
    // then name the folder above the share.
    if (requested.find('\0') != std::string::npos) return std::nullopt;
    const std::string root = normalizePath(sharedDirectory);
    std::string result = normalizePath(joinPath(sharedDirectory, nativeRequestPath(requested)));
    if (!isSameOrInside(root, result) || namesUploadWorkspace(root, result)) return std::nullopt;
    return result;
}

bool isRealPathInShare(const std::string& realRoot, const std::string& real) {
    return isSameOrInside(realRoot, real) && !namesUploadWorkspace(realRoot, real);
}

bool isReallyInside(const std::string& realRoot, const std::string& path) {
    std::error_code error;
    const auto real = realPath(path, error);
    return real && isRealPathInShare(realRoot, *real);
}

std::variant<std::string, TextReply> readableFolder(const std::string& sharedDirectory, const std::string& requested) {
    const auto folder = confine(sharedDirectory, requested);
    if (!folder) return plainReply(403, "Access denied");
    std::error_code error;
    if (statFollowingLinks(*folder, error).kind != FileKind::directory) return plainReply(404, "Directory not found");
    return *folder;
}

std::variant<std::string, TextReply> writableFolder(const std::string& sharedDirectory, const std::string& requested) {
    const auto folder = confine(sharedDirectory, requested);
    if (!folder) return plainReply(403, "Access denied");
    std::error_code error;
    if (statFollowingLinks(*folder, error).kind != FileKind::directory) return plainReply(404, "Folder not found");
    // A link inside the share may lead anywhere; what is written must land inside the share.
    const auto realRoot = realPath(sharedDirectory, error);
    const auto realFolder = realRoot ? realPath(*folder, error) : std::nullopt;
    if (!realFolder) return plainReply(404, "Folder not found");
    if (!isSameOrInside(*realRoot, *realFolder)) return plainReply(403, "Access denied");
    if (namesUploadWorkspace(*realRoot, *realFolder)) return plainReply(404, "Folder not found");
    return *realFolder;
}

}  // namespace tessaline::http
