#include "http/assets.hpp"

#include <iostream>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "http/mime_types.hpp"

namespace tessaline::http {
namespace {

std::string programDirectory() {
    const auto exe = executablePath();
    return exe ? parentDirectory(*exe) : currentDirectory();
}

std::string nativeKey(std::string_view key) {
    std::string path(key);
    if constexpr (nativePathStyle == PathStyle::windows)
        for (char& c : path)
            if (c == '/') c = '\\';
    return path;
}

}  // namespace

std::string assetPathForExecutable(const std::string& exePath, const std::string& workingDirectory) {
    const std::string lower = toLowerAscii(exePath);
    const bool windowsExecutable = lower.size() >= 4 && lower.ends_with(".exe");
    std::string base = parentDirectory(exePath);
    if (windowsExecutable) base = joinPath(joinPath(base, "data"), "app_assets");
    const std::string path = joinPath(base, nativeKey(pageAssetKey));
    return normalizePath(joinPath(workingDirectory, path));
}

std::string getAssetPath() {
    try {
        const auto exe = executablePath();
        if (!exe) throw std::runtime_error("cannot read the executable's path");
        std::string path = assetPathForExecutable(*exe, currentDirectory());
        std::cout << "Asset path: " << path << std::endl;
        return path;
    } catch (const std::exception& error) {
        std::cout << "Error getting asset path: " << error.what() << std::endl;
        return {};
    }
}

const std::string& serverFileManagerPath() {
    static const std::string path = getAssetPath();
    return path;
}

std::string embeddedHtmlFrom(std::optional<std::string_view> bytes) {
    if (!bytes) {
        std::cout << "Error loading embedded HTML: asset " << pageAssetKey << " not found" << std::endl;
        return std::string(embeddedHtmlFallback);
    }
    if (!isValidUtf8(*bytes)) {
        std::cout << "Error loading embedded HTML: the asset is not valid UTF-8" << std::endl;
        return std::string(embeddedHtmlFallback);
    }
    return std::string(*bytes);
}

std::string getEmbeddedHtml() { return embeddedHtmlFrom(findEmbeddedAsset(pageAssetKey)); }

std::string stylesheetPathInWorkingDirectory() {
    return joinPath(currentDirectory(), nativeKey(stylesheetAssetKey));
}

std::string stylesheetPathBesideProgram() { return joinPath(programDirectory(), nativeKey(stylesheetAssetKey)); }

}  // namespace tessaline::http
