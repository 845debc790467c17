/*
 * Answers requests for a single file of the share and works out which keys can open it. Both
 * routes run through serveFile, which decodes the path, confines it to the shared folder, opens
 * the file and then chooses between the whole file, one part of it, "not modified" and a range
 * error. Size and time are taken from the opened file, and the validators, the range arithmetic
 * and the headers all build on them.
 */
#include "http/routes/file_routes.hpp"

#include <iostream>

#include "base/ascii_case.hpp"
#include "base/paths.hpp"
#include "base/percent_coding.hpp"
#include "http/byte_range.hpp"
#include "http/file_validators.hpp"
#include "http/mime_types.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

// Decides the prefix to cut off, how the content type is chosen, the caching rule and whether a
// 304 is possible.
enum class FileRoute { download, view };

// "/files/..." answers a file as a download, "/view/..." for showing in the browser; both answer
// one byte range when asked.
Reply serveFile(const Request& request, std::string_view path, FileRoute route, const SharingSnapshot& sharing) {
    // The path must begin with the prefix of its route, as only its length is used:
    // "/files/Docs/a.txt" loses 7 characters and leaves "Docs/a.txt".
    const std::string_view prefix = route == FileRoute::download ? "/files/" : "/view/";
    const auto decoded = percentDecodeUtf8(path.substr(prefix.size()));
    if (!decoded) {
        std::cout << "Error serving file: the path is not valid percent-encoded UTF-8: " << path << std::endl;
        return plainReply(500, "Error serving file");
    }
    // Confining comes after decoding, so that "%2e%2e" is judged as the ".." it stands for.
    const auto filePath = share::confine(sharing.sharedDirectory, *decoded);
    if (!filePath) return plainReply(403, "Access denied");
    std::error_code error;
    // Links are followed, so what counts is the target. A folder gets the same 404 as a missing
    // file.
    if (statFollowingLinks(*filePath, error).kind != FileKind::regular) return plainReply(404, "File not found");
    ReadOnlyFile file = ReadOnlyFile::open(*filePath, error);
    if (error) {
        std::cout << "Error serving file: " << *filePath << ": " << error.message() << std::endl;
        return plainReply(500, "Error serving file");
    }
    const std::string name = baseName(*filePath);
    const std::string encodedName = percentEncodeComponent(name);
    const std::string extension = toLowerAscii(fileExtension(name));
    // The extension is in lower case by now, so "A.PNG" and "a.png" get the same type. A download
    // is given false here and so goes out as an attachment whatever its type.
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
    // Both validators are needed before any condition is judged: If-None-Match is compared with
    // the tag, If-Range with the tag or the date.
    const std::string entityTag = fileEntityTag(file.size(), file.modified());
    const std::string lastModified = httpDate(file.modified());
    headers.emplace_back("Accept-Ranges", "bytes");
    headers.emplace_back("ETag", entityTag);
    headers.emplace_back("Last-Modified", lastModified);

    // This comes before the range, so a browser whose copy is current gets 304 even when it asked
    // for a part. Downloads are sent with no-store and skip this check.
    if (route == FileRoute::view && request.ifNoneMatch && entityTagListMatches(*request.ifNoneMatch, entityTag))
        return TextReply{304, {{"ETag", entityTag}, {"Last-Modified", lastModified}, {"Cache-Control", "private, no-cache"}}, {}};
    // A client resuming with If-Range gets a part only if its copy is of this same file state.
    // Otherwise the whole file follows with 200, so that pieces of two versions are not joined.
    const bool rangeApplies =
        request.range && (!request.ifRange || ifRangeMatches(*request.ifRange, entityTag, lastModified));
    if (rangeApplies) {
        // A choice that is neither unsatisfiable nor a part falls through to the full answer
        // below.
        const ByteRangeChoice choice = chooseByteRange(*request.range, file.size());
        const std::string size = std::to_string(file.size());
        if (choice.kind == ByteRangeChoice::Kind::unsatisfiable) {
            return TextReply{416,
                             {{"Content-Range", "bytes */" + size},
                              {"Accept-Ranges", "bytes"},
                              {"Content-Type", "text/plain; charset=utf-8"}},
                             "Range not satisfiable"};
        }
        if (choice.kind == ByteRangeChoice::Kind::part) {
            // The last position in Content-Range is inclusive, hence the minus one: first 100 and
            // length 50 of a 1000-byte file give "bytes 100-149/1000".
            headers.emplace_back("Content-Range", "bytes " + std::to_string(choice.first) + "-" +
                                                      std::to_string(choice.first + choice.length - 1) + "/" + size);
            return FileReply{206, std::move(headers), std::move(file), FilePart{choice.first, choice.length}};
        }
    }
    return FileReply{200, std::move(headers), std::move(file), std::nullopt};
}

}  // namespace

// Cuts at the second slash, which serves both routes without knowing their prefixes: in
// "/view/Docs/a.txt" it is at 5, leaving "Docs/a.txt". A path that cannot be decoded, or that
// names the shared folder itself, yields no targets.
std::vector<KeyTarget> fileKeyTargets(const RouteCall& call) {
    const std::string_view path = call.path;
    const std::size_t start = path.find('/', 1);
    const auto decoded = percentDecodeUtf8(path.substr(start == std::string_view::npos ? path.size() : start + 1));
    if (!decoded) return {};
    auto file = sharePathOf(*decoded);
    if (!file || file->empty()) return {};
    // The folder is copied out before `file` is moved from below. "Docs/Old/a.txt" gives
    // "Docs/Old", and "a.txt" gives "", the top folder.
    const std::size_t slash = file->rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : file->substr(0, slash);
    return {{KeyScope::file, std::move(*file)}, {KeyScope::folderEntries, std::move(folder)}};
}

RequestStart serveDownload(const RouteCall& call) {
    return serveFile(call.request, call.path, FileRoute::download, call.sharing);
}

RequestStart serveView(const RouteCall& call) { return serveFile(call.request, call.path, FileRoute::view, call.sharing); }

}  // namespace tessaline::http
