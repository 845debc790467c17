#include "share/folder_archive.hpp"

#include <algorithm>
#include <span>

#include "base/crc32.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "share/share_paths.hpp"
#include "share/walked_entries.hpp"

namespace tessaline::share {
namespace {

// Where a folder really is, links resolved; "" when that cannot be told.
std::string canonicalFolder(const std::string& path) {
    std::error_code error;
    return realPath(path, error).value_or(std::string());
}

constexpr std::size_t largestRead = 1u << 20;

}  // namespace

FolderArchiveSource::FolderArchiveSource(const std::string& shareRoot, const std::string& directory, std::string topName,
                                         std::error_code& error)
    : shareRoot_(canonicalFolder(shareRoot)) {
    const FileStatus status = statFollowingLinks(directory, error);
    if (error) return;
    std::string first;
    addFolder(first, directory, sanitizeUtf8(topName) + "/", status.modified, false);
    if (levels_.empty()) {
        error = std::make_error_code(std::errc::permission_denied);
        return;
    }
    pending_ = std::move(first);
}

FolderArchiveSource::FolderArchiveSource(const std::string& shareRoot, const std::string& directory,
                                         const std::vector<std::string>& names, std::error_code& error)
    : shareRoot_(canonicalFolder(shareRoot)) {
    if (statFollowingLinks(directory, error).kind != FileKind::directory) {
        if (!error) error = std::make_error_code(std::errc::not_a_directory);
        return;
    }
    Level level{directory, "", canonicalFolder(directory), {}, 0};
    if (shareRoot_.empty() || level.canonical.empty() || !isRealPathInShare(shareRoot_, level.canonical)) {
        error = std::make_error_code(std::errc::permission_denied);
        return;
    }
    archivedFolders_.insert(level.canonical);
    for (const std::string& name : names) {
        const std::string path = joinPath(directory, name);
        std::error_code ownError, itemError;
        const FileKind own = statNoFollow(path, ownError).kind;
        const FileStatus status = statFollowingLinks(path, itemError);
        if (itemError || status.kind == FileKind::missing) continue;  // gone, a dangling link, or unreadable
        const bool itself = own == FileKind::regular || own == FileKind::directory;
        if (auto item = archivable(name, itself, status, path)) level.items.push_back(std::move(*item));
    }
    levels_.push_back(std::move(level));
}

std::optional<FolderArchiveSource::Item> FolderArchiveSource::archivable(std::string name, bool itself,
                                                                         const FileStatus& status,
                                                                         const std::string& path) const {
    const bool archived = status.kind == FileKind::regular || status.kind == FileKind::directory;
    const bool throughLink = archived && !itself;
    // What a link leads to is archived only when it is inside the share.
    if (throughLink && !isReallyInside(shareRoot_, path)) return std::nullopt;
    return Item{std::move(name), status, throughLink};
}

FolderArchiveSource::Opening FolderArchiveSource::enterFolder(const std::string& path, const std::string& archivePath,
                                                              bool throughLink) {
    std::string canonical = canonicalFolder(path);
    // Looked at again as the folder is entered: it may have been changed into a link since it
    // was listed.
    if (canonical.empty() || !isRealPathInShare(shareRoot_, canonical)) return Opening::leftOut;
    // A link back to a folder above would repeat it forever, and links that meet again in one
    // folder would archive it once for every way to it: a folder reached through a link is
    // archived only the first time.
    for (const Level& level : levels_)
        if (level.canonical == canonical) return Opening::leftOut;
    if (throughLink && archivedFolders_.contains(canonical)) return Opening::leftOut;
    archivedFolders_.insert(canonical);
    Level level{path, archivePath, std::move(canonical), {}, 0};
    std::error_code error;
    DirectoryReader reader(path, error);
    if (error) return Opening::unreadable;
    DirectoryReader::Listed listed;
    while (reader.nextListed(listed, error)) {
        std::error_code statusError;
        const FileStatus status = reader.entryStatus(listed.name, true, statusError);
        if (statusError || status.kind == FileKind::missing) continue;  // gone, a dangling link, or unreadable
        const auto own = ownKind(reader, listed);
        const bool itself = own == DirectoryReader::ListedKind::regular || own == DirectoryReader::ListedKind::directory;
        if (auto item = archivable(listed.name, itself, status, joinPath(path, listed.name)))
            level.items.push_back(std::move(*item));
    }
    levels_.push_back(std::move(level));
    return Opening::entered;
}

void FolderArchiveSource::addFolder(std::string& out, const std::string& path, std::string archivePath,
                                    SystemTime modified, bool throughLink) {
    const std::uint64_t headerOffset = offset_;
    // A folder that cannot be read is archived empty.
    if (enterFolder(path, archivePath, throughLink) == Opening::leftOut) return;
    ZipEntry entry;
    entry.name = std::move(archivePath);
    entry.isDirectory = true;
    entry.dosTime = dosDateTime(modified);
    entry.localHeaderOffset = headerOffset;
    std::string header;
    appendLocalHeader(header, entry);
    emit(out, header);
    appendCentralHeader(central_, entry);
    ++entryCount_;
}

void FolderArchiveSource::startItem(std::string& out, const std::string& folderPath, const std::string& archiveFolder,
                                    const Item& item) {
    const std::string path = joinPath(folderPath, item.name);
    std::string archivePath = archiveFolder + sanitizeUtf8(item.name);
    if (item.status.kind == FileKind::directory) {
        addFolder(out, path, archivePath + "/", item.status.modified, item.throughLink);
        return;
    }
    if (item.status.kind != FileKind::regular) return;  // devices, pipes, sockets: not archived
    // A link looked at again as it is opened: it may lead elsewhere since it was listed.
    if (item.throughLink && !isReallyInside(shareRoot_, path)) return;
    std::error_code error;
    ReadOnlyFile file = ReadOnlyFile::open(path, error);
    if (error) return;  // unreadable now: left out
    ZipEntry entry;
    entry.name = std::move(archivePath);
    entry.dosTime = dosDateTime(file.modified());
    entry.zip64 = needsZip64(file.size());
    entry.localHeaderOffset = offset_;
    std::string header;
    appendLocalHeader(header, entry);
    emit(out, header);
    const std::uint64_t size = file.size();
    current_ = OpenFile{std::move(file), std::move(entry), size};
    if (size == 0) finishFile(out);
}

void FolderArchiveSource::copyFileData(std::string& out, std::size_t limit) {
    OpenFile& open = *current_;
    const std::size_t room = limit > out.size() ? limit - out.size() : 0;
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(open.remaining, std::clamp<std::size_t>(room, 64 * 1024, largestRead)));
    const std::size_t start = out.size();
    out.resize(start + want);
    std::error_code error;
    const std::size_t n = open.file.readAt(open.entry.size, std::span<char>(out.data() + start, want), error);
    out.resize(start + n);
    open.entry.crc = crc32Update(open.entry.crc, std::string_view(out.data() + start, n));
    open.entry.size += n;
    open.remaining -= n;
    offset_ += n;
    // A file that shrank or failed ends here; what was read of it stays a valid entry.
    if (error || n == 0 || open.remaining == 0) finishFile(out);
}

void FolderArchiveSource::finishFile(std::string& out) {
    std::string descriptor;
    appendDataDescriptor(descriptor, current_->entry);
    emit(out, descriptor);
    appendCentralHeader(central_, current_->entry);
    ++entryCount_;
    current_.reset();
}

void FolderArchiveSource::emit(std::string& out, const std::string& bytes) {
    out += bytes;
    offset_ += bytes.size();
}

bool FolderArchiveSource::produce(std::string& out, std::size_t budget) {
    const std::size_t limit = out.size() + budget;
    if (!pending_.empty()) {
        out += pending_;
        pending_.clear();
    }
    while (out.size() < limit) {
        if (current_) {
            copyFileData(out, limit);
            continue;
        }
        if (stage_ == Stage::entries) {
            if (levels_.empty()) {
                stage_ = Stage::central;
                centralOffset_ = offset_;
                continue;
            }
            Level& level = levels_.back();
            if (level.next == level.items.size()) {
                levels_.pop_back();
                continue;
            }
            const Item item = std::move(level.items[level.next++]);
            const std::string folderPath = level.path, archiveFolder = level.archivePath;  // levels_ may grow
            startItem(out, folderPath, archiveFolder, item);
            continue;
        }
        if (stage_ == Stage::central) {
            const std::size_t piece = std::min(central_.size() - centralSent_, limit - out.size());
            out.append(central_, centralSent_, piece);
            centralSent_ += piece;
            if (centralSent_ < central_.size()) continue;
            appendEndRecords(out, entryCount_, centralOffset_, central_.size());
            central_.clear();
            central_.shrink_to_fit();
            stage_ = Stage::done;
        }
        return false;
    }
    return stage_ != Stage::done;
}

}  // namespace tessaline::share
