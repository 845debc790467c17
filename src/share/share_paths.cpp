#include "share/share_paths.hpp"

#include "base/file_access.hpp"
#include "base/paths.hpp"

namespace tessaline::share {

namespace {

// Request text that names a place inside the shared directory, in native separators: on POSIX a
// back slash in a request is a separator too.
std::string nativeRequestPath(std::string text) {
    if constexpr (nativePathStyle == PathStyle::posix)
        for (char& c : text)
            if (c == '\\') c = '/';
    return text;
}

}  // namespace

bool namesUploadWorkspace(const std::string& root, const std::string& path) {
    const std::string workspace = joinPath(root, std::string(unfinishedUploadsFolder));
    return isSameOrInside(normalizePath(workspace), path);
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

}  // namespace tessaline::share
