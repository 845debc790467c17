/*
 * Brings files and folders from clients into the share: by a single PUT, by resumable uploads in
 * the tus protocol, and by folder creation. File bytes first go to a part file in the share's
 * UploadWorkspace under a new id, and a PUT or PATCH writer receives the open file with the
 * UploadTarget it is meant for. For resumable uploads the workspace also stores length, folder and
 * name, while the UploadBook tracks what is open, being written or finished. POST creates such an
 * upload; HEAD, PATCH and DELETE then address it by id. A PATCH must claim the upload with
 * startWriting before its offset is compared.
 */
#include "http/routes/upload_routes.hpp"

#include <utility>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/percent_coding.hpp"
#include "base/upload_names.hpp"
#include "http/routes/requested_folders.hpp"
#include "http/routes/upload_writers.hpp"
#include "http/tus_headers.hpp"
#include "share/upload_book.hpp"
#include "share/upload_workspace.hpp"

namespace tessaline::http {

namespace {

constexpr std::string_view uploadRoute = "/api/upload";

// An answer of the resumable-upload routes: every one says which protocol version it speaks.
TextReply asTus(TextReply reply, HeaderList extra = {}) {
    reply.headers.emplace_back("Tus-Resumable", std::string(tusVersion));
    for (auto& header : extra) reply.headers.push_back(std::move(header));
    return reply;
}

TextReply tusReply(unsigned status, std::string body, HeaderList extra = {}) {
    return asTus(plainReply(status, std::move(body)), std::move(extra));
}

// The folder text and the file name of a path under /files/ that a PUT names.
struct PutTarget {
    std::string folder;
    std::string name;
};

// Splits after decoding, so an encoded slash separates folders like a plain one.
// "/files/Trip/a.jpg" gives folder "Trip" and name "a.jpg"; "/files/a.jpg" gives an empty folder,
// the top of the share; "/files/Trip/" has no name and is refused. The path must begin with
// "/files/": a shorter one would make substr throw.
std::variant<PutTarget, TextReply> putTarget(std::string_view path) {
    const auto decoded = percentDecodeUtf8(path.substr(std::string_view("/files/").size()));
    if (!decoded) return plainReply(400, "The path is not valid UTF-8");
    const std::size_t split = decoded->find_last_of("/\\");
    PutTarget target;
    target.folder = split == std::string::npos ? std::string() : decoded->substr(0, split);
    target.name = split == std::string::npos ? *decoded : decoded->substr(split + 1);
    if (target.name.empty()) return plainReply(400, "The file name is missing: add it to the path");
    if (const auto refusal = uploadNameRefusal(target.name)) return plainReply(400, *refusal);
    return target;
}

// Refuses a file of `length` bytes that cannot fit on the share's disk.
std::optional<TextReply> refuseWhenNoRoom(const std::string& shareRoot, std::uint64_t length) {
    std::error_code error;
    const auto available = freeSpace(shareRoot, error);
    // A file of exactly the free size passes. When the free space cannot be read the upload goes
    // ahead, and a full disk would show only when writing.
    if (available && length > *available)
        return plainReply(507, "Not enough free space on the PC for this file");
    return std::nullopt;
}

// A new file in the workspace for an upload's bytes.
std::variant<WriteOnlyFile, TextReply> createPart(const share::UploadWorkspace& workspace, const std::string& id) {
    std::error_code error;
    if (!workspace.prepare(error)) return plainReply(500, "The upload cannot be stored: " + error.message());
    // Opened with createNew, so that a new upload does not start on top of a part file that
    // already exists.
    WriteOnlyFile file = WriteOnlyFile::open(workspace.partPath(id), WriteMode::createNew, error);
    if (error) return plainReply(500, "The upload cannot be stored: " + error.message());
    return file;
}

// Checks the headers first, then the folder, the device's cap and the disk space, and only then
// creates files. The upload is entered in the book after both its part file and its info record
// are stored, so a failure before that leaves no entry to undo.
RequestStart createTusUpload(const Request& request, const SharingSnapshot& sharing, RequestContext& context,
                             share::UploadBook& uploads) {
    if (request.header("Upload-Defer-Length"))
        return tusReply(400, "Uploads of unknown length are not supported: send Upload-Length");
    const auto lengthText = request.header("Upload-Length");
    const auto length = lengthText ? parseUploadNumber(*lengthText) : std::nullopt;
    if (!length) return tusReply(400, "Upload-Length must be the file's size in bytes");
    const auto metadata = parseUploadMetadata(request.header("Upload-Metadata").value_or(""));
    if (!metadata) return tusReply(400, "Upload-Metadata is not valid");
    const auto filename = metadata->find("filename");
    if (filename == metadata->end() || filename->second.empty())
        return tusReply(400, "The file name is missing: send it as filename in Upload-Metadata");
    if (const auto refusal = uploadNameRefusal(filename->second)) return tusReply(400, *refusal);
    // The folder is optional in the metadata; without it the file goes to the top of the share.
    const auto folderEntry = metadata->find("folder");
    const std::string folderText = folderEntry == metadata->end() ? std::string() : folderEntry->second;
    // Only the refusal matters here. The record keeps the folder as the client's text, and the
    // landing gets that text rather than the resolved path.
    auto folder = writableFolder(sharing.sharedDirectory, folderText);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return asTus(std::move(*refusal));

    const share::UploadWorkspace workspace(sharing.sharedDirectory);
    // Idle uploads are cleared before the book is compared with the workspace, and both come
    // before atCap. In another order, uploads that no longer exist would still count against the
    // device.
    workspace.removeIdle(share::unfinishedUploadLifetime);
    // Tests whether a byte count exists, not whether it is zero: an upload just created, with 0
    // bytes received, stays in the book.
    uploads.forgetGone([&workspace](const std::string& id) { return !workspace.receivedBytes(id); });
    if (uploads.atCap(request.peer)) return tusReply(429, "Too many unfinished uploads from this device: finish or cancel some first");
    if (auto refusal = refuseWhenNoRoom(sharing.sharedDirectory, *length)) return asTus(std::move(*refusal));
    const std::string id = share::UploadWorkspace::newId();
    auto part = createPart(workspace, id);
    if (auto* refusal = std::get_if<TextReply>(&part)) return std::move(*refusal);
    std::error_code error;
    // The part file is closed off before the record is written. If finish fails, writeInfo is
    // skipped and error still holds the first cause; either failure removes what was stored under
    // the id.
    if (!std::get<WriteOnlyFile>(part).finish(error) ||
        !workspace.writeInfo(id, share::UploadInfo{*length, folderText, filename->second}, error)) {
        workspace.remove(id);
        return tusReply(500, "The upload cannot be stored: " + error.message());
    }
    uploads.opened(id, std::string(request.peer));
    TextReply created = tusReply(201, {}, {{"Location", std::string(uploadRoute) + "/" + id}, {"Upload-Offset", "0"}});
    if (*length > 0) return created;
    // An empty file is complete as it is created.
    uploads.startWriting(id);
    WriteOnlyFile empty = WriteOnlyFile::open(workspace.partPath(id), WriteMode::append, error);
    // Finishes a writer on the spot, with length and offset both 0, so an empty file lands through
    // the same code as a longer upload and needs no PATCH.
    Reply landed = makePatchWriter(context, uploads, UploadTarget{sharing.sharedDirectory, folderText, filename->second},
                                   id, 0, 0, std::move(empty))
                       ->finish(true);
    // Landing reports success as 204, which is replaced by the 201 the creating client expects.
    // Another status is passed on as it is.
    if (std::get<TextReply>(landed).status != 204) return landed;
    return created;
}

// An upload that has landed: asked again by a client that did not hear the last answer.
TextReply answerFinished(const Request& request, const share::UploadBook::Finished& finished) {
    const std::string length = std::to_string(finished.length);
    HeaderList facts{{"Upload-Offset", length}, {"Upload-Saved-As", finished.savedAs}};
    if (request.method == "HEAD") {
        facts.emplace_back("Upload-Length", length);
        facts.emplace_back("Cache-Control", "no-store");
        return tusReply(200, {}, std::move(facts));
    }
    // A PATCH repeated at the very end with no data is answered as a success. For a finished
    // length of 1000 that means Upload-Offset 1000 and Content-Length 0; a missing Content-Length
    // counts as 0. The offset is compared as text, so "01000" does not match. Other requests
    // except HEAD get 409 with the same facts.
    const bool nothingMore = request.header("Upload-Offset") == std::optional<std::string_view>(length) &&
                             request.header("Content-Length").value_or("0") == "0";
    if (request.method == "PATCH" && nothingMore) return tusReply(204, {}, std::move(facts));
    return tusReply(409, "This upload is complete", std::move(facts));
}

// Serves HEAD, DELETE and PATCH for one upload. The info record and the part file must both exist
// for it to count as unfinished; otherwise the book is asked whether it has landed. Checks that
// need no claim come before startWriting, and those after it must answer through refuse.
RequestStart startWriteToUpload(const Request& request, std::string_view id, const SharingSnapshot& sharing,
                                RequestContext& context, share::UploadBook& uploads) {
    const share::UploadWorkspace workspace(sharing.sharedDirectory);
    const auto info = workspace.readInfo(id);
    // A record changed on disk since the upload began (by anything else that writes the share)
    // names no file to land: the upload is over, and nothing of it is left.
    if (info && uploadNameRefusal(info->filename)) {
        context.reportError("HTTP upload failed: the record of upload " + std::string(id) + " does not name a valid file");
        workspace.remove(id);
        uploads.closed(std::string(id));
        return tusReply(409, "The upload's record does not name a valid file: the upload was removed");
    }
    const auto received = info ? workspace.receivedBytes(id) : std::nullopt;
    if (!info || !received) {
        if (const auto finished = uploads.finishedUpload(id)) return answerFinished(request, *finished);
        return tusReply(404, "Upload not found");
    }
    const std::string offsetText = std::to_string(*received);
    if (request.method == "HEAD")
        return tusReply(200, {},
                        {{"Upload-Offset", offsetText},
                         {"Upload-Length", std::to_string(info->length)},
                         {"Cache-Control", "no-store"}});
    if (request.method == "DELETE") {
        workspace.remove(id);
        uploads.closed(std::string(id));
        return tusReply(204, {});
    }
    if (request.method != "PATCH") return tusReply(405, "Method not allowed", {{"Allow", "HEAD, PATCH, DELETE, OPTIONS"}});

    if (request.header("Content-Type") != std::optional<std::string_view>("application/offset+octet-stream"))
        return tusReply(415, "The data must be sent as application/offset+octet-stream");
    // While another request writes this upload its offset is still moving.
    if (!uploads.startWriting(std::string(id)))
        return tusReply(423, "This upload is being written by another request; try again in a moment");
    // Gives up the claim before answering. A plain return after startWriting would leave the
    // upload marked as being written, and later PATCH requests would get 423. The successful path
    // does not release it here: the writer receives the book and the id.
    const auto refuse = [&](TextReply reply) -> RequestStart {
        uploads.stopWriting(std::string(id));
        return reply;
    };
    const auto offsetHeader = request.header("Upload-Offset");
    const auto offset = offsetHeader ? parseUploadNumber(*offsetHeader) : std::nullopt;
    if (!offset) return refuse(tusReply(400, "Upload-Offset must be a number of bytes"));
    // Data may only be appended at the byte where the part file ends; another offset would leave a
    // gap or repeat bytes. The answer carries the right offset so that the client can go on from
    // there.
    if (*offset != *received)
        return refuse(tusReply(409, "The upload is at byte " + offsetText + ", not " + std::string(*offsetHeader),
                               {{"Upload-Offset", offsetText}}));
    if (const auto lengthText = request.header("Content-Length")) {
        const auto chunk = parseUploadNumber(*lengthText);
        // With a length of 1000 and 600 received, a chunk of 400 passes and 401 is refused.
        // Subtracting avoids the overflow that adding a huge chunk to the received count could
        // cause. A missing or unreadable Content-Length is not judged here.
        if (chunk && *chunk > info->length - *received)
            return refuse(tusReply(400, "The data goes beyond the upload's length of " + std::to_string(info->length) +
                                            " bytes",
                                   {{"Upload-Offset", offsetText}}));
    }
    std::error_code error;
    WriteOnlyFile file = WriteOnlyFile::open(workspace.partPath(id), WriteMode::append, error);
    if (error) return refuse(tusReply(500, "The upload cannot be continued: " + error.message()));
    UploadTarget landing{sharing.sharedDirectory, info->folder, info->filename};
    return makePatchWriter(context, uploads, std::move(landing), std::string(id), info->length, *received,
                           std::move(file));
}

// What every request of the resumable-upload routes meets first: OPTIONS says what the server
// speaks, and any other request must speak its version.
std::optional<TextReply> tusPreamble(const Request& request) {
    // OPTIONS is answered before the version check, since a client may send it to learn which
    // version to speak. An empty result means that the request may go on to its route.
    if (request.method == "OPTIONS")
        return tusReply(204, {},
                        {{"Tus-Version", std::string(tusVersion)}, {"Tus-Extension", "creation,termination"}});
    if (request.header("Tus-Resumable") != std::optional<std::string_view>(tusVersion))
        return tusReply(412, "This server speaks tus " + std::string(tusVersion) + ": send Tus-Resumable: " + std::string(tusVersion),
                        {{"Tus-Version", std::string(tusVersion)}});
    return std::nullopt;
}

}  // namespace

// Walks the path one segment at a time, creating what is missing. Each parent goes through
// writableFolder again before anything is made in it, so a refusal deep in the path still stops
// the request, though folders created earlier in the walk stay.
RequestStart makeFolder(const RouteCall& call) {
    const SharingSnapshot& sharing = call.sharing;
    const std::string requested = queryParameter(call.url, "path");
    std::string done;  // the folders walked so far, as request text
    bool created = false;
    std::size_t start = 0;
    // The bound includes size() itself: after the last segment start becomes size() + 1 and the
    // loop ends. Empty segments are skipped, so "/a//b/" walks only "a" and "b", and an empty path
    // leaves done empty for the 400 below.
    while (start <= requested.size()) {
        std::size_t end = requested.find_first_of("/\\", start);
        if (end == std::string::npos) end = requested.size();
        const std::string segment = requested.substr(start, end - start);
        start = end + 1;
        if (segment.empty()) continue;
        auto parent = writableFolder(sharing.sharedDirectory, done);
        if (auto* refusal = std::get_if<TextReply>(&parent)) return std::move(*refusal);
        const std::string local = joinPath(std::get<std::string>(parent), segment);
        done += (done.empty() ? "" : "/") + segment;
        std::error_code error;
        // "." and ".." would be found on disk as existing folders. Treating them as missing sends
        // them to the name check instead of letting them pass as a step of the walk.
        const FileKind kind = segment == "." || segment == ".." ? FileKind::missing : statNoFollow(local, error).kind;
        // A link to a folder is accepted as a step; whether it may be written through is decided
        // by writableFolder on the next round. A link to something else, or to nothing, is
        // reported as in the way.
        if (kind == FileKind::directory || (kind != FileKind::missing && statFollowingLinks(local, error).kind == FileKind::directory))
            continue;
        if (kind != FileKind::missing) return plainReply(409, "A file named \"" + segment + "\" is in the way");
        if (const auto refusal = uploadNameRefusal(segment)) return plainReply(400, *refusal);
        createDirectories(local, error);
        if (error) return plainReply(500, "The folder cannot be created: " + error.message());
        created = true;
    }
    if (done.empty()) return plainReply(400, "The folder path is missing");
    if (!created) return plainReply(409, "The folder already exists");
    call.context.reportInfo("HTTP folder created: /" + done);
    return TextReply{201, {{"Content-Type", "text/plain; charset=utf-8"}}, "Folder created: /" + done + "\n"};
}

// Stores the whole body under a fresh id, as a tus upload does, but writes no info record and
// makes no entry in the book. The resumable routes therefore cannot continue a PUT that broke off,
// and it does not count towards the device's cap.
RequestStart startPut(const RouteCall& call) {
    const SharingSnapshot& sharing = call.sharing;
    auto target = putTarget(call.path);
    if (auto* refusal = std::get_if<TextReply>(&target)) return std::move(*refusal);
    auto& [folderText, name] = std::get<PutTarget>(target);
    auto folder = writableFolder(sharing.sharedDirectory, folderText);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    // A body sent without a readable Content-Length cannot be measured beforehand, so the space
    // check is skipped for it.
    if (const auto length = call.request.header("Content-Length")) {
        if (const auto bytes = parseUploadNumber(*length))
            if (auto refusal = refuseWhenNoRoom(sharing.sharedDirectory, *bytes)) return std::move(*refusal);
    }
    const share::UploadWorkspace workspace(sharing.sharedDirectory);
    workspace.removeIdle(share::unfinishedUploadLifetime);
    const std::string id = share::UploadWorkspace::newId();
    auto part = createPart(workspace, id);
    if (auto* refusal = std::get_if<TextReply>(&part)) return std::move(*refusal);
    UploadTarget landing{sharing.sharedDirectory, folderText, name};
    return makePutWriter(call.context, std::move(landing), id, std::move(std::get<WriteOnlyFile>(part)));
}

RequestStart startUploadCreation(const RouteCall& call) {
    if (auto answer = tusPreamble(call.request)) return std::move(*answer);
    if (call.request.method == "POST") return createTusUpload(call.request, call.sharing, call.context, call.state.uploads);
    return tusReply(405, "Method not allowed", {{"Allow", "POST, OPTIONS"}});
}

RequestStart startUploadRequest(const RouteCall& call) {
    if (auto answer = tusPreamble(call.request)) return std::move(*answer);
    // Skips the route and the slash after it: "/api/upload" has 11 characters, so the id starts at
    // index 12. The id is a view into call.path, and the path must hold at least those 12
    // characters or substr throws.
    const std::string_view id = std::string_view(call.path).substr(uploadRoute.size() + 1);
    // Checked before the id reaches the workspace, which turns it into file paths.
    if (!share::UploadWorkspace::isValidId(id)) return tusReply(404, "Upload not found");
    return startWriteToUpload(call.request, id, call.sharing, call.context, call.state.uploads);
}

}  // namespace tessaline::http
