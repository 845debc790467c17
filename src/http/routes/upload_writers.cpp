/*
 * Takes the bytes of an uploaded file as they arrive, puts them in a part file in the share's
 * upload workspace, and moves the finished file into its target folder. There are two writers: one
 * for a body that carries the whole file, one for a body that continues a resumable upload. The
 * server feeds pieces to write(), calls finish() once for the reply, then destroys the writer. A
 * failure met in write() is kept and answered by finish(). Both writers store the file through
 * land(), which checks the target again.
 */
#include "http/routes/upload_writers.hpp"

#include <optional>
#include <variant>

#include "base/paths.hpp"
#include "base/percent_coding.hpp"
#include "base/upload_names.hpp"
#include "http/routes/requested_folders.hpp"
#include "http/tus_headers.hpp"
#include "share/upload_book.hpp"
#include "share/upload_workspace.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaline::http {

namespace {

// True for a full disk, and also for a file too large to be stored: writeFailure answers both with
// 507 instead of 500.
bool isDiskFull(const std::error_code& error) {
    if (error == std::errc::no_space_on_device || error == std::errc::file_too_large) return true;
#ifdef _WIN32
    // The raw Windows codes are compared by value, so the result does not depend on how the
    // library maps them to std::errc.
    if (error.category() == std::system_category() &&
        (error.value() == ERROR_DISK_FULL || error.value() == ERROR_HANDLE_DISK_FULL))
        return true;
#endif
    return false;
}

// The folder as messages show it: "a\b/" becomes "/a/b", and the share's root, an empty string,
// becomes "/".
std::string shownFolder(const std::string& folder) {
    std::string shown = "/" + folder;
    for (char& c : shown)
        if (c == '\\') c = '/';
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    return shown;
}

}  // namespace

// Each folder segment is encoded on its own, so the slashes between segments stay separators. Both
// kinds of slash split, and empty segments are dropped: folder "a//b" with name "c" gives
// "/files/a/b/c", and an empty folder gives "/files/c".
std::string savedFileUrl(const std::string& folder, const std::string& name) {
    std::string url = "/files";
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = folder.find_first_of("/\\", start);
        if (end == std::string::npos) end = folder.size();
        if (end > start) url += "/" + percentEncodeComponent(folder.substr(start, end - start));
        start = end + 1;
    }
    return url + "/" + percentEncodeComponent(name);
}

namespace {

// The answer for bytes that could not be written, after the upload's data has been removed.
TextReply writeFailure(RequestContext& context, const UploadTarget& target, const std::error_code& error) {
    if (isDiskFull(error)) {
        context.reportError("HTTP upload failed: " + target.name + ": the PC's disk is full");
        return plainReply(507, "Not enough free space on the PC: the upload was stopped and its data removed");
    }
    context.reportError("HTTP upload failed: " + target.name + ": " + error.message());
    return plainReply(500, "The file could not be written: " + error.message());
}

// Moves a finished upload's bytes into its folder. The name it got, or the answer that says why
// it could not land (its bytes then stay where they are, for the caller to remove).
std::variant<std::string, TextReply> land(RequestContext& context, const UploadTarget& target,
                                          const std::string& partPath, std::uint64_t size) {
    // Every refusal goes through here, so the reason the client reads is also reported, with the
    // file's name.
    const auto failed = [&](unsigned status, const std::string& why) {
        context.reportError("HTTP upload failed: " + target.name + ": " + why);
        return plainReply(status, why);
    };
    // The share may have been stopped or switched while the bytes came in: nothing goes into
    // another share under this one's path.
    if (context.sharing().sharedDirectory != target.shareRoot) return failed(409, "The shared folder changed during the upload");
    // The name was checked when the upload began, but a resumable upload's record waits on disk
    // until its last bytes come: what lands is checked again as a new name is.
    if (uploadNameRefusal(target.name)) return failed(409, "The upload's record does not name a valid file");
    // The folder is looked up again now, because it may have gone since the upload began.
    auto folder = writableFolder(target.shareRoot, target.folder);
    if (std::holds_alternative<TextReply>(folder)) return failed(409, "The target folder " + shownFolder(target.folder) + " no longer exists");
    std::error_code error;
    // The name that comes back can differ from the one asked for when that is taken, so the report
    // and the callers' URLs use the returned name.
    const auto name = moveInWithoutOverwriting(partPath, std::get<std::string>(folder), target.name, error);
    if (!name) return failed(500, "The file could not be stored: " + error.message());
    context.reportInfo("HTTP upload finished: " + *name + " (" + std::to_string(size) + " bytes) in " +
                       shownFolder(target.folder));
    return *name;
}

class PutWriter final : public BodyWriter {
public:
    PutWriter(RequestContext& context, UploadTarget target, std::string id, WriteOnlyFile part)
        : context_(context), target_(std::move(target)), workspace_(target_.shareRoot), id_(std::move(id)),
          part_(std::move(part)) {}

    // Removes what is left of a body that did not land, and the workspace once it is empty.
    ~PutWriter() override { workspace_.remove(id_); }

    // Only bytes that were written are counted. On failure the reply is prepared at once and waits
    // in failure_ for finish().
    bool write(std::span<const char> bytes) override {
        std::error_code error;
        if (part_.writeAll(bytes, error)) {
            received_ += bytes.size();
            return true;
        }
        fail(error);
        return false;
    }

    Reply finish(bool complete) override {
        // A failed write comes first: its part file is already closed and removed, so there is
        // nothing left to finish or land.
        if (failure_) return std::move(*failure_);
        if (!complete) {
            context_.reportError("HTTP upload failed: " + target_.name + ": the connection ended before the whole file arrived");
            return plainReply(400, "The upload was cut short");
        }
        std::error_code error;
        // The part file has to be finished before land() moves it, and an error that shows up only
        // here still counts as a failed write.
        if (!part_.finish(error)) {
            fail(error);
            return std::move(*failure_);
        }
        auto name = land(context_, target_, workspace_.partPath(id_), received_);
        if (auto* refusal = std::get_if<TextReply>(&name)) return std::move(*refusal);
        const std::string location = savedFileUrl(target_.folder, std::get<std::string>(name));
        return TextReply{201,
                         {{"Content-Type", "text/plain; charset=utf-8"}, {"Location", location}},
                         std::get<std::string>(name) + "\n"};
    }

private:
    // Closes the part file before removing it, so the writer no longer holds it open, and leaves
    // the reply in failure_.
    void fail(const std::error_code& error) {
        part_.close();
        workspace_.remove(id_);
        failure_ = writeFailure(context_, target_, error);
    }

    RequestContext& context_;
    // Declared before workspace_, which is built from this member's shareRoot once the
    // constructor's argument has been moved from.
    UploadTarget target_;
    share::UploadWorkspace workspace_;
    std::string id_;
    WriteOnlyFile part_;
    std::uint64_t received_ = 0;
    std::optional<TextReply> failure_;
};

// Unlike PutWriter, it leaves the part file in place when destroyed, since a later request may
// continue it. Data is removed only through abandon().
class PatchWriter final : public BodyWriter {
public:
    PatchWriter(RequestContext& context, share::UploadBook& uploads, UploadTarget target, std::string id,
                std::uint64_t length, std::uint64_t received, WriteOnlyFile part)
        : context_(context), uploads_(uploads), target_(std::move(target)), workspace_(target_.shareRoot),
          id_(std::move(id)), length_(length), offset_(received), part_(std::move(part)) {}

    // Runs however the request ended, so the book does not go on holding the upload as being
    // written.
    ~PatchWriter() override { uploads_.stopWriting(id_); }

    bool write(std::span<const char> bytes) override {
        // Written as a subtraction so that a huge size cannot overflow a sum; it relies on offset_
        // never exceeding length_. With length 100 and offset 90, a piece of 11 bytes is refused
        // whole, and what was stored before stays.
        if (bytes.size() > length_ - offset_) {
            failure_ = answer(400, "The data goes beyond the upload's length of " + std::to_string(length_) + " bytes");
            return false;
        }
        std::error_code error;
        if (part_.writeAll(bytes, error)) {
            offset_ += bytes.size();
            return true;
        }
        part_.close();
        abandon();
        TextReply failure = writeFailure(context_, target_, error);
        // The failure is wrapped again so that it carries the resumable-upload headers too.
        failure_ = answer(failure.status, std::move(failure.body));
        return false;
    }

    // The flag is not needed: the offset tells whether the upload is complete. If 30 bytes reach
    // an upload of 100 that held 40, the reply is 204 with Upload-Offset 70.
    Reply finish(bool) override {
        if (failure_) return std::move(*failure_);
        std::error_code error;
        if (!part_.finish(error)) {
            abandon();
            TextReply failure = writeFailure(context_, target_, error);
            return answer(failure.status, std::move(failure.body));
        }
        // Bytes received before a cut stay: the client resumes from there.
        if (offset_ < length_) return answer(204, {});
        auto name = land(context_, target_, workspace_.partPath(id_), length_);
        // Called whether or not the file landed, but only after land() has used the part file.
        abandon();
        if (auto* refusal = std::get_if<TextReply>(&name)) return answer(refusal->status, std::move(refusal->body));
        const std::string savedAs = savedFileUrl(target_.folder, std::get<std::string>(name));
        // Recorded after the upload is closed, and only for a file that landed.
        uploads_.finished(id_, {length_, savedAs});
        TextReply done = answer(204, {});
        done.headers.emplace_back("Upload-Saved-As", savedAs);
        return done;
    }

private:
    // Every reply to a PATCH passes through here to get the version and current offset. A 204 has
    // no body, so the text is ignored for it.
    TextReply answer(unsigned status, std::string body) {
        TextReply reply = status == 204 ? TextReply{204, {}, {}} : plainReply(status, std::move(body));
        reply.headers.emplace_back("Tus-Resumable", std::string(tusVersion));
        reply.headers.emplace_back("Upload-Offset", std::to_string(offset_));
        return reply;
    }

    // The upload is over: its data is removed (after it landed, only its facts are left).
    void abandon() {
        workspace_.remove(id_);
        uploads_.closed(id_);
    }

    RequestContext& context_;
    share::UploadBook& uploads_;
    UploadTarget target_;
    share::UploadWorkspace workspace_;
    std::string id_;
    std::uint64_t length_;
    // Starts at the bytes already held and grows with each successful write; never more than
    // length_.
    std::uint64_t offset_;
    WriteOnlyFile part_;
    std::optional<TextReply> failure_;
};

}  // namespace

// The writer takes over the open part file but only refers to the context, which must outlive it.
std::unique_ptr<BodyWriter> makePutWriter(RequestContext& context, UploadTarget target, std::string id,
                                          WriteOnlyFile part) {
    return std::make_unique<PutWriter>(context, std::move(target), std::move(id), std::move(part));
}

// `received` must not exceed `length`, or the room left, an unsigned difference, would wrap round.
// The context and the book must outlive the writer.
std::unique_ptr<BodyWriter> makePatchWriter(RequestContext& context, share::UploadBook& uploads, UploadTarget target,
                                            std::string id, std::uint64_t length, std::uint64_t received,
                                            WriteOnlyFile part) {
    return std::make_unique<PatchWriter>(context, uploads, std::move(target), std::move(id), length, received,
                                         std::move(part));
}

}  // namespace tessaline::http
