/*
 * Locates the file manager page, its scripts and its stylesheet, as paths on disk or as bytes
 * embedded in the program. The page's path is worked out once per process, and the scripts' disk
 * paths are derived from it, so both succeed or fail together. Embedded lookups use the
 * '/'-separated keys as they stand, while disk paths first get native separators. The functions
 * here build paths and fetch embedded bytes; they don't open the files they name on disk.
 */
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
    // An unknown executable path falls back to the working directory here, whereas getAssetPath
    // treats it as a failure.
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
    // On Windows "C:\app\tool.exe" gives the base "C:\app\data\app_assets", to which the page key
    // is added below. A program at "/opt/app/tool" keeps "/opt/app" as its base.
    if (windowsExecutable) base = joinPath(joinPath(base, "data"), "app_assets");
    const std::string path = joinPath(base, nativeKey(pageAssetKey));
    // The working directory matters when exePath is relative; joining onto it is what makes the
    // result absolute.
    return normalizePath(joinPath(workingDirectory, path));
}

std::string getAssetPath() {
    try {
        const auto exe = executablePath();
        // Thrown so that this failure takes the same way out as an exception from the path
        // helpers: one console line and an empty string.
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
    // The static is initialised once, even when several threads arrive together. A failure is kept
    // too: the empty string stays for the life of the process and is not retried.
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

namespace {

bool isModuleFileName(std::string_view name) {
    constexpr std::string_view suffix = ".js";
    // The 64 characters include the suffix, so at most 61 remain for the name. Dots and slashes
    // fail the test below: "app.js" passes, while ".js", "a.min.js" and "../app.js" do not.
    if (!name.ends_with(suffix) || name.size() == suffix.size() || name.size() > 64) return false;
    for (const char c : name.substr(0, name.size() - suffix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

std::optional<std::string> pageModulePath(std::string_view fileName) {
    const std::string& pagePath = serverFileManagerPath();
    // An empty page path means its lookup failed, and joining onto it would name a place unrelated
    // to the page.
    if (!isModuleFileName(fileName) || pagePath.empty()) return std::nullopt;
    return joinPath(joinPath(parentDirectory(pagePath), "page"), std::string(fileName));
}

std::optional<std::string_view> embeddedPageModule(std::string_view fileName) {
    if (!isModuleFileName(fileName)) return std::nullopt;
    return findEmbeddedAsset("lib/assets/page/" + std::string(fileName));
}

std::string stylesheetPathInWorkingDirectory() {
    return joinPath(currentDirectory(), nativeKey(stylesheetAssetKey));
}

std::string stylesheetPathBesideProgram() { return joinPath(programDirectory(), nativeKey(stylesheetAssetKey)); }

}  // namespace tessaline::http
