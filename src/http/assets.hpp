#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/embedded_assets.hpp"

namespace tessaline::http {

inline constexpr std::string_view pageAssetKey = "lib/assets/server_file_manager.html";
inline constexpr std::string_view stylesheetAssetKey = "assets/server_file_manager.css";
inline constexpr std::string_view iconAssetKey = "assets/ftp.ico";
inline constexpr std::string_view embeddedHtmlFallback = "<h1>Error loading file manager</h1>";

// Where the page is expected on disk for an executable at `exePath`: beside a Windows
// executable (".exe", any case) under data/app_assets/, otherwise beside the program.
// Absolute and normalised.
std::string assetPathForExecutable(const std::string& exePath, const std::string& workingDirectory);

// The page path for this process, printing "Asset path: ..." (or "Error getting asset path: ...")
// to the console; "" on failure.
std::string getAssetPath();

// Computed by getAssetPath on first use and kept for the life of the process.
const std::string& serverFileManagerPath();

using tessaline::findEmbeddedAsset;

// The page text from the embedded assets, or the fallback text (with a console line) when it is
// missing or not valid UTF-8.
std::string getEmbeddedHtml();
std::string embeddedHtmlFrom(std::optional<std::string_view> bytes);

// The page's scripts, "/page/<name>.js" (early.js, and app.js: the page's modules joined at build
// time): beside the page on disk first, then in the embedded assets. Only plain names (letters,
// digits, '_' and '-') are looked up, so a request cannot reach anything else. Nothing when there
// is no such script.
std::optional<std::string> pageModulePath(std::string_view fileName);
std::optional<std::string_view> embeddedPageModule(std::string_view fileName);

// Where the stylesheet is looked for, in order: the working directory, then beside the program.
// The embedded copy is the last resort, after these.
std::string stylesheetPathInWorkingDirectory();
std::string stylesheetPathBesideProgram();

}  // namespace tessaline::http
