#include "http/request_handler.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <algorithm>
#include <future>
#include <iostream>

#include "base/paths.hpp"
#include "base/percent_coding.hpp"
#include "http/assets.hpp"
#include "http/byte_range.hpp"
#include "http/file_validators.hpp"
#include "http/routes/archive_route.hpp"
#include "http/routes/listing_route.hpp"
#include "http/mime_types.hpp"
#include "http/routes/search_route.hpp"
#include "share/search_workers.hpp"
#include "share/share_paths.hpp"
#include "share/upload_book.hpp"
#include "http/routes/text_routes.hpp"
#include "http/routes/thumbnail_route.hpp"
#include "http/transfer_coding.hpp"
#include "http/routes/upload_routes.hpp"
#include "base/ascii_case.hpp"

namespace tessaline::http {
namespace {

constexpr std::string_view plainText = "text/plain; charset=utf-8";
constexpr std::string_view htmlType = "text/html; charset=utf-8";

TextReply text(unsigned status, std::string body) { return plainReply(status, std::move(body)); }

TextReply challenge() {
    return TextReply{401,
                     {{"WWW-Authenticate", "Basic realm=\"" + std::string(authRealm) + "\""},
                      {"Content-Type", std::string(plainText)}},
                     {}};
}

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

HeaderList pageHeaders() {
    return {{"Content-Type", std::string(htmlType)},
            {"Content-Security-Policy", std::string(pagePolicy)},
            {"X-Content-Type-Options", "nosniff"}};
}

Reply servePage() {
    const std::string& pagePath = serverFileManagerPath();
    std::cout << "Attempting to serve file from: " << pagePath << std::endl;
    try {
        std::error_code error;
        const FileStatus status = pagePath.empty() ? FileStatus{} : statFollowingLinks(pagePath, error);
        if (status.kind == FileKind::regular) {
            std::cout << "File exists at path" << std::endl;
            ReadOnlyFile file = ReadOnlyFile::open(pagePath, error);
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

Reply serveStylesheet() {
    const HeaderList cssHeaders{{"Content-Type", "text/css"}};
    for (const std::string& path : {stylesheetPathInWorkingDirectory(), stylesheetPathBesideProgram()}) {
        std::error_code error;
        if (statFollowingLinks(path, error).kind != FileKind::regular) continue;
        ReadOnlyFile file = ReadOnlyFile::open(path, error);
        if (!error) return FileReply{200, cssHeaders, std::move(file), std::nullopt};
    }
    if (const auto embedded = findEmbeddedAsset(stylesheetAssetKey))
        return TextReply{200, cssHeaders, std::string(*embedded)};
    return text(404, "CSS file not found");
}

// "/page/<name>.js": one of the page's scripts. Like the page, sent without validators, so a
// browser never runs a new page with an old module.
Reply servePageModule(std::string_view path) {
    const std::string_view fileName = path.substr(std::string_view("/page/").size());
    HeaderList headers{{"Content-Type", "text/javascript; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    if (const auto onDisk = pageModulePath(fileName)) {
        std::error_code error;
        if (statFollowingLinks(*onDisk, error).kind == FileKind::regular) {
            ReadOnlyFile file = ReadOnlyFile::open(*onDisk, error);
            if (!error) return FileReply{200, std::move(headers), std::move(file), std::nullopt};
        }
    }
    if (const auto embedded = embeddedPageModule(fileName)) return TextReply{200, std::move(headers), std::string(*embedded)};
    return text(404, "Not found");
}

enum class FileRoute { download, view };

// "/files/..." answers a file as a download, "/view/..." for showing in the browser; both answer
// one byte range when asked.
Reply serveFile(const Request& request, std::string_view path, FileRoute route, const SharingSnapshot& sharing) {
    const std::string_view prefix = route == FileRoute::download ? "/files/" : "/view/";
    const auto decoded = percentDecodeUtf8(path.substr(prefix.size()));
    if (!decoded) {
        std::cout << "Error serving file: the path is not valid percent-encoded UTF-8: " << path << std::endl;
        return text(500, "Error serving file");
    }
    const auto filePath = confine(sharing.sharedDirectory, *decoded);
    if (!filePath) return text(403, "Access denied");
    std::error_code error;
    if (statFollowingLinks(*filePath, error).kind != FileKind::regular) return text(404, "File not found");
    ReadOnlyFile file = ReadOnlyFile::open(*filePath, error);
    if (error) {
        std::cout << "Error serving file: " << *filePath << ": " << error.message() << std::endl;
        return text(500, "Error serving file");
    }
    const std::string name = baseName(*filePath);
    const std::string encodedName = percentEncodeComponent(name);
    const std::string extension = toLowerAscii(fileExtension(name));
    const ViewType viewType = route == FileRoute::view ? getViewType(extension) : ViewType{getMimeType(extension), false};
    const bool shownInline = viewType.inlineAllowed;
    HeaderList headers{
        {"Content-Type", std::string(viewType.contentType)},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'"},
        {"X-Frame-Options", "SAMEORIGIN"},
        {"Content-Disposition", std::string(shownInline ? "inline" : "attachment") + "; filename=\"" + encodedName +
                                    "\"; filename*=UTF-8''" + encodedName},
        // Shown files may be kept by the browser as long as it asks whether they changed.
        {"Cache-Control", route == FileRoute::view ? "private, no-cache" : "private, no-cache, no-store, must-revalidate"},
        {"Pragma", "no-cache"},
        {"Expires", "0"},
    };
    const std::string entityTag = fileEntityTag(file.size(), file.modified());
    const std::string lastModified = httpDate(file.modified());
    headers.emplace_back("Accept-Ranges", "bytes");
    headers.emplace_back("ETag", entityTag);
    headers.emplace_back("Last-Modified", lastModified);

    if (route == FileRoute::view && request.ifNoneMatch && entityTagListMatches(*request.ifNoneMatch, entityTag))
        return TextReply{304, {{"ETag", entityTag}, {"Last-Modified", lastModified}, {"Cache-Control", "private, no-cache"}}, {}};
    const bool rangeApplies =
        request.range && (!request.ifRange || ifRangeMatches(*request.ifRange, entityTag, lastModified));
    if (rangeApplies) {
        const ByteRangeChoice choice = chooseByteRange(*request.range, file.size());
        const std::string size = std::to_string(file.size());
        if (choice.kind == ByteRangeChoice::Kind::unsatisfiable) {
            return TextReply{416,
                             {{"Content-Range", "bytes */" + size},
                              {"Accept-Ranges", "bytes"},
                              {"Content-Type", std::string(plainText)}},
                             "Range not satisfiable"};
        }
        if (choice.kind == ByteRangeChoice::Kind::part) {
            headers.emplace_back("Content-Range", "bytes " + std::to_string(choice.first) + "-" +
                                                      std::to_string(choice.first + choice.length - 1) + "/" + size);
            return FileReply{206, std::move(headers), std::move(file), FilePart{choice.first, choice.length}};
        }
    }
    return FileReply{200, std::move(headers), std::move(file), std::nullopt};
}

Reply serveLogin(const Request& request, const SharingSnapshot& sharing) {
    if (request.authorization.size() != 1) return challenge();
    const auto credentials = parseAuthHeader(request.authorization.front());
    if (!credentials || !credentialsMatch(sharing.access, *credentials)) return challenge();
    return TextReply{302,
                     {{"Set-Cookie", "auth_token=" + generateAuthToken() + "; HttpOnly"},
                      {"Location", "/"},
                      {"Content-Type", std::string(plainText)}},
                     {}};
}

// What the page needs to know of the server's settings to show the right controls, and which
// files it may ask thumbnails of.
Reply serveSettings(const SharingSnapshot& sharing, bool thumbnails) {
    std::string body = std::string("{\"uploadsAllowed\":") + (sharing.uploadsAllowed ? "true" : "false") +
                       ",\"thumbnails\":" + (thumbnails ? "true" : "false") + ",\"thumbnailTypes\":[";
    bool first = true;
    for (const std::string_view type : thumbnailTypes()) {
        body += first ? "\"" : ",\"";
        body += type;
        body += '"';
        first = false;
    }
    body += "]}";
    return TextReply{200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     std::move(body)};
}

// The answer to a request refused before its login is looked at: a Host that does not name this
// PC, or a body in a transfer coding not understood. Nothing when it goes on.
std::optional<TextReply> refusalBeforeLogin(const Request& request, const SharingSnapshot& sharing) {
    if (sharing.hosts) {
        const HostVerdict host = judgeHostHeaders(request.values("Host"), request.http11, *sharing.hosts);
        if (host == HostVerdict::malformed) return text(400, "Bad request");
        // Nothing of the share for a name that is not this PC's: no body at all.
        if (host == HostVerdict::misdirected) return TextReply{421, {}, {}};
    }
    if (refusesTransferCoding(request.values("Transfer-Encoding")))
        return text(501, "Only the chunked transfer coding is understood");
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> Request::values(std::string_view name) const {
    std::vector<std::string_view> found;
    for (const auto& [fieldName, value] : fields)
        if (equalsIgnoringAsciiCase(fieldName, name)) found.push_back(value);
    return found;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    std::optional<std::string_view> found;
    for (const auto& [fieldName, value] : fields) {
        if (!equalsIgnoringAsciiCase(fieldName, name)) continue;
        if (found) return std::nullopt;
        found = value;
    }
    return found;
}

RequestStart startRequest(const Request& request, RequestContext& context, UploadBook& uploads, ListingCache* listings) {
    const auto parsed = boost::urls::parse_uri_reference(request.target);
    const std::string path =
        parsed ? normalizeEncodedPath(parsed->encoded_path()) : std::string(request.target);
    // The chunks of a resumable upload, and the offset checks between them, are not logged one
    // by one: the upload is, once, when it lands or fails.
    // Nor are thumbnails: a grid of photos asks for hundreds of them.
    const bool uploadChunk = (request.method == "PATCH" || request.method == "HEAD") && path.starts_with("/api/upload/");
    context.noteClient(request.peer, request.header("User-Agent").value_or(std::string_view()));
    if (!uploadChunk && path != "/api/thumb") context.logRequest("HTTP Request: " + std::string(request.method) + " " + path);
    const SharingSnapshot sharing = context.sharing();
    if (auto refusal = refusalBeforeLogin(request, sharing)) return std::move(*refusal);
    if (!parsed) return text(400, "Bad request");

    if (!sharing.access.allowAnonymous) {
        if (path == "/login") return serveLogin(request, sharing);
        if (!isAuthenticated(sharing.access, request.authorization)) return challenge();
    }
    if (isTextRoute(path)) return startTextRequest(request, path, sharing, context);
    if (isWriteRoute(request.method, path)) return startWrite(request, path, *parsed, sharing, context, uploads);
    if (path == "/" || path == "/index.html") return servePage();
    if (path == "/server_file_manager.css") return serveStylesheet();
    if (path.starts_with("/page/")) return servePageModule(path);
    if (path == "/api/list") return serveListing(*parsed, sharing, context, listings);
    if (path.starts_with("/files/")) return serveFile(request, path, FileRoute::download, sharing);
    if (path.starts_with("/view/")) return serveFile(request, path, FileRoute::view, sharing);
    if (path == "/api/zip") {
        if (request.method == "POST") return startArchiveForm(request, sharing, context);
        return serveArchive(*parsed, sharing, context);
    }
    if (path == "/api/search") return serveSearch(request, *parsed, sharing, SearchWorkers::shared(), context);
    if (path == "/api/settings") return serveSettings(sharing, context.thumbnails() != nullptr);
    if (path == "/api/thumb") {
        auto started = startThumbnail(request, *parsed, sharing, context.thumbnails());
        if (auto* wait = std::get_if<ThumbnailWait>(&started)) return std::move(*wait);
        return std::move(std::get<Reply>(started));
    }
    return text(404, "Not found");
}

Reply handleRequest(const Request& request, RequestContext& context) {
    UploadBook uploads;
    return handleRequest(request, context, uploads, {});
}

Reply handleRequest(const Request& request, RequestContext& context, UploadBook& uploads, std::string_view body) {
    RequestStart start = startRequest(request, context, uploads);
    if (auto* writer = std::get_if<std::unique_ptr<BodyWriter>>(&start)) {
        constexpr std::size_t piece = 64 * 1024;
        bool complete = true;
        for (std::size_t at = 0; at < body.size() && complete; at += piece)
            complete = (*writer)->write(std::span<const char>(body.data() + at, std::min(piece, body.size() - at)));
        return (*writer)->finish(complete);
    }
    if (auto* wait = std::get_if<ThumbnailWait>(&start)) {
        std::promise<ThumbnailOutcome> made;
        auto outcome = made.get_future();
        const auto ticket = context.thumbnails()->order(wait->key, [&made](ThumbnailOutcome o) { made.set_value(std::move(o)); });
        return thumbnailReply(*wait, outcome.get());
    }
    if (auto* stream = std::get_if<TextEventStream>(&start))  // what the stream sends at once
        return TextReply{200, {{"Content-Type", std::string(TextEventStream::contentType)}}, TextEventStream::opening(*stream->board())};
    return std::move(std::get<Reply>(start));
}

}  // namespace tessaline::http
