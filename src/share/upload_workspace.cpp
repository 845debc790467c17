/*
 * Maps an upload id to two files in one folder and creates, reads, measures and deletes them.
 * Nothing but the folder's path is held in memory, so answers come from the disk at the time of
 * the call. The removals may delete the folder again, so prepare belongs before each new upload.
 * Only the two readers check the id themselves; partPath, writeInfo and remove need one that
 * already passed isValidId.
 */
#include "share/upload_workspace.hpp"

#include <boost/json.hpp>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/secure_random.hpp"

namespace tessaline::share {

namespace {
constexpr std::string_view partSuffix = ".part";
constexpr std::string_view infoSuffix = ".info";
constexpr std::size_t idLength = 32;
}  // namespace

UploadWorkspace::UploadWorkspace(const std::string& shareRoot)
    : folder_(joinPath(shareRoot, std::string(unfinishedUploadsFolder))) {}

// Each random byte becomes two hex digits, so 16 bytes give the 32 characters isValidId expects.
std::string UploadWorkspace::newId() { return secureRandomHex(idLength / 2); }

// Lowercase hex at a fixed length leaves no room for a separator or a dot, so a joined path stays
// inside the folder.
bool UploadWorkspace::isValidId(std::string_view id) {
    if (id.size() != idLength) return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string UploadWorkspace::partPath(std::string_view id) const {
    return joinPath(folder_, std::string(id) + std::string(partSuffix));
}

std::string UploadWorkspace::infoPath(std::string_view id) const {
    return joinPath(folder_, std::string(id) + std::string(infoSuffix));
}

bool UploadWorkspace::prepare(std::error_code& error) const {
    error.clear();
    if (statNoFollow(folder_, error).kind == FileKind::directory) return true;
    // A missing folder has to arrive here as a kind without an error, or it would never be
    // created.
    if (error) return false;
    createDirectories(folder_, error);
    return !error;
}

bool UploadWorkspace::writeInfo(std::string_view id, const UploadInfo& info, std::error_code& error) const {
    const std::string text = boost::json::serialize(boost::json::object{
        {"length", info.length}, {"folder", info.folder}, {"filename", info.filename}});
    WriteOnlyFile file = WriteOnlyFile::open(infoPath(id), WriteMode::createNew, error);
    if (error) return false;
    return file.writeAll(text, error) && file.finish(error);
}

std::optional<UploadInfo> UploadWorkspace::readInfo(std::string_view id) const {
    if (!isValidId(id)) return std::nullopt;
    const auto text = readSmallFile(infoPath(id));
    if (!text) return std::nullopt;
    boost::system::error_code parseError;
    const boost::json::value value = boost::json::parse(*text, parseError);
    if (parseError || !value.is_object()) return std::nullopt;
    const auto& object = value.as_object();
    const auto* length = object.if_contains("length");
    const auto* folder = object.if_contains("folder");
    const auto* filename = object.if_contains("filename");
    if (!length || !folder || !filename || !folder->is_string() || !filename->is_string()) return std::nullopt;
    // The parser yields int64 for whatever fits it and uint64 only above that, so a length written
    // unsigned usually comes back signed. Negative numbers and fractions are refused.
    if (!length->is_uint64() && !(length->is_int64() && length->as_int64() >= 0)) return std::nullopt;
    return UploadInfo{length->is_uint64() ? length->as_uint64() : static_cast<std::uint64_t>(length->as_int64()),
                      std::string(folder->as_string()), std::string(filename->as_string())};
}

std::optional<std::uint64_t> UploadWorkspace::receivedBytes(std::string_view id) const {
    if (!isValidId(id)) return std::nullopt;
    std::error_code error;
    const FileStatus status = statNoFollow(partPath(id), error);
    // An empty file gives 0, which differs from nothing: the upload exists but has no bytes yet.
    if (error || status.kind != FileKind::regular) return std::nullopt;
    return status.size;
}

void UploadWorkspace::remove(std::string_view id) const {
    std::error_code ignored;
    // Bytes go first: if the second removal never happens, the leftover facts have no part file
    // and removeIdle clears them whatever their age.
    removeFile(partPath(id), ignored);
    removeFile(infoPath(id), ignored);
    removeFolderWhenEmpty();
}

void UploadWorkspace::removeFolderWhenEmpty() const {
    std::error_code ignored;
    // Fails while other uploads still have files here, which is the wanted result, so the error is
    // dropped.
    removeEmptyDirectory(folder_, ignored);
}

void UploadWorkspace::removeIdle(std::chrono::system_clock::duration idle) const {
    std::error_code error;
    if (statNoFollow(folder_, error).kind != FileKind::directory) return;
    DirectoryReader reader(folder_, error);
    if (error) return;
    const auto cutoff = std::chrono::system_clock::now() - idle;
    while (const auto name = reader.next(error)) {
        if (!name->ends_with(partSuffix) && !name->ends_with(infoSuffix)) continue;
        const std::string id = name->substr(0, name->size() - (name->ends_with(partSuffix) ? partSuffix : infoSuffix).size());
        if (!isValidId(id)) continue;
        // An upload is as fresh as its bytes; facts without bytes are left from a removal that
        // was cut short.
        std::error_code statError;
        // The part file's age decides for both names, so facts written long ago survive while
        // bytes still arrive. If the part was removed earlier in this loop, it is no longer
        // regular and its facts follow.
        const FileStatus part = statNoFollow(partPath(id), statError);
        if (part.kind == FileKind::regular && part.modified > cutoff) continue;
        removeFile(joinPath(folder_, *name), statError);
    }
    removeFolderWhenEmpty();
}

}  // namespace tessaline::share
