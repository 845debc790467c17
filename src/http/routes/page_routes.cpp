/*
 * Serves the page, its stylesheet and its script modules, preferring a file on disk to the copy
 * embedded in the program. Disk files are looked up and opened anew for each request. The routes
 * differ when a disk file exists but cannot be opened: the page answers with an error, while the
 * stylesheet and the modules go on to their next source.
 */
#include "http/routes/page_routes.hpp"

#include <iostream>

#include "http/assets.hpp"

namespace tessaline::http {
namespace {

constexpr std::string_view htmlType = "text/html; charset=utf-8";

// The styles are inline, which pagePolicy would block, so this page is sent without pageHeaders().
std::string errorPage(const std::string& error, const std::string& pagePath) {
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "  <head>\n"
           "    <title>Error</title>\n"
           "    <style>\n"
           "      #debug-info {\n"
           "        padding: 20px;\n"
           "        background-color: #fff8e1;\n"
           "        border: 1px solid #ffd54f;\n"
           "        border-radius: 4px;\n"
           "        margin: 20px;\n"
           "        font-family: sans-serif;\n"
           "      }\n"
           "      pre {\n"
           "        background-color: #ffffff;\n"
           "        padding: 10px;\n"
           "        border-radius: 4px;\n"
           "        white-space: pre-wrap;\n"
           "      }\n"
           "    </style>\n"
           "  </head>\n"
           "  <body>\n"
           "    <div id=\"debug-info\">\n"
           "      <h3>Error Loading File Manager</h3>\n"
           "      <pre>" + error + "</pre>\n"
           "      <p>Path attempted: " + pagePath + "</p>\n"
           "    </div>\n"
           "  </body>\n"
           "</html>\n";
}

// The page runs only its own scripts: no inline script, nothing from another host. Its pictures may
// come from blob: and data: addresses (thumbnails and the tab icon are data: pictures).
constexpr std::string_view pagePolicy = "default-src 'self'; img-src 'self' blob: data:";

// Shared by the disk and the embedded page, so both run under the same policy.
HeaderList pageHeaders() {
    return {{"Content-Type", std::string(htmlType)},
            {"Content-Security-Policy", std::string(pagePolicy)},
            {"X-Content-Type-Options", "nosniff"}};
}

}  // namespace

RequestStart servePage(const RouteCall&) {
    const std::string& pagePath = serverFileManagerPath();
    std::cout << "Attempting to serve file from: " << pagePath << std::endl;
    try {
        std::error_code error;
        // An empty path is not looked up on disk; a default status takes its place.
        const FileStatus status = pagePath.empty() ? FileStatus{} : statFollowingLinks(pagePath, error);
        if (status.kind == FileKind::regular) {
            std::cout << "File exists at path" << std::endl;
            ReadOnlyFile file = ReadOnlyFile::open(pagePath, error);
            // Thrown so that the handler below answers 500. The embedded page is used only when no
            // regular file is found, not when one cannot be read.
            if (error) throw std::system_error(error, "cannot open the page file");
            return FileReply{200, pageHeaders(), std::move(file), std::nullopt};
        }
        std::cout << "File not found at path: " << pagePath << std::endl;
        return TextReply{200, pageHeaders(), getEmbeddedHtml()};
    } catch (const std::exception& failure) {
        std::cout << "Error serving file: " << failure.what() << ": " << pagePath << std::endl;
        // The page names the asset, not where this computer keeps it.
        return TextReply{500, {{"Content-Type", std::string(htmlType)}}, errorPage(failure.what(), std::string(pageAssetKey))};
    }
}

RequestStart serveStylesheet(const RouteCall&) {
    const HeaderList cssHeaders{{"Content-Type", "text/css"}};
    // The working directory is tried before the program's own folder. A file that is missing, not
    // regular or impossible to open just leads to the next path, with a fresh error code.
    for (const std::string& path : {stylesheetPathInWorkingDirectory(), stylesheetPathBesideProgram()}) {
        std::error_code error;
        if (statFollowingLinks(path, error).kind != FileKind::regular) continue;
        ReadOnlyFile file = ReadOnlyFile::open(path, error);
        // The headers are copied, not moved, as they are constant and shared with the embedded
        // answer.
        if (!error) return FileReply{200, cssHeaders, std::move(file), std::nullopt};
    }
    if (const auto embedded = findEmbeddedAsset(stylesheetAssetKey))
        return TextReply{200, cssHeaders, std::string(*embedded)};
    return plainReply(404, "CSS file not found");
}

RequestStart servePageModule(const RouteCall& call) {
    // The path must begin with "/page/": "/page/main.js" leaves "main.js", and a path shorter than
    // the prefix would make substr throw.
    const std::string_view fileName = std::string_view(call.path).substr(std::string_view("/page/").size());
    HeaderList headers{{"Content-Type", "text/javascript; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    // Names for which pageModulePath gives no path go straight to the embedded modules.
    if (const auto onDisk = pageModulePath(fileName)) {
        std::error_code error;
        if (statFollowingLinks(*onDisk, error).kind == FileKind::regular) {
            ReadOnlyFile file = ReadOnlyFile::open(*onDisk, error);
            // The headers are moved only in a return, so they are still whole for the embedded
            // module when the file cannot be opened.
            if (!error) return FileReply{200, std::move(headers), std::move(file), std::nullopt};
        }
    }
    if (const auto embedded = embeddedPageModule(fileName)) return TextReply{200, std::move(headers), std::string(*embedded)};
    return plainReply(404, "Not found");
}

}  // namespace tessaline::http
