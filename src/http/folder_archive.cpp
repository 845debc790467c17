/*
 * Builds a ZIP archive piece by piece while it is sent. The stack levels_ holds the folders being
 * walked, and produce() either copies data of the open file or starts the next item of the
 * innermost folder. Each finished entry adds its record to central_, which is sent once the stack
 * is empty, followed by the end records. All of these records need exact positions, so offset_
 * must count every byte of the entries, including those still in pending_.
 */
#include "http/folder_archive.hpp"

#include <algorithm>
#include <filesystem>
#include <span>

#include "base/crc32.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace tessaline::http {
namespace {

// Where a folder really is, links resolved; "" when that cannot be told.
std::string canonicalFolder(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(pathFromUtf8(path), error);
    // An empty result matches no level in enterFolder, so the folder is archived without loop
    // detection.
    if (error) return {};
    return utf8FromPath(canonical);
}

constexpr std::size_t largestRead = 1u << 20;

}  // namespace

FolderArchiveSource::FolderArchiveSource(const std::string& directory, std::string topName, std::error_code& error) {
    const FileStatus status = statFollowingLinks(directory, error);
    if (error) return;
    std::string first;
    addFolder(first, directory, sanitizeUtf8(topName) + "/", status.modified);
    // No level can be open before this one, so a loop is impossible here and an empty stack means
    // the folder could not be read. The caller learns this before any of the body is sent.
    if (levels_.empty()) {
        error = std::make_error_code(std::errc::permission_denied);
        return;
    }
    pending_ = std::move(first);
}

FolderArchiveSource::FolderArchiveSource(const std::string& directory, const std::vector<std::string>& names,
                                         std::error_code& error) {
    if (statFollowingLinks(directory, error).kind != FileKind::directory) {
        if (!error) error = std::make_error_code(std::errc::not_a_directory);
        return;
    }
    // The empty archive path puts the names at the top of the archive. The canonical path lets a
    // chosen link back to this same folder be recognised.
    Level level{directory, "", canonicalFolder(directory), {}, 0};
    for (const std::string& name : names) {
        // Each name has its own error code, so one that has vanished does not make the whole
        // archive fail.
        std::error_code itemError;
        const FileStatus status = statFollowingLinks(joinPath(directory, name), itemError);
        if (itemError || status.kind == FileKind::missing) continue;  // gone, a dangling link, or unreadable
        level.items.push_back({name, status});
    }
    levels_.push_back(std::move(level));
}

FolderArchiveSource::Opening FolderArchiveSource::enterFolder(const std::string& path, const std::string& archivePath) {
    std::string canonical = canonicalFolder(path);
    // Finished folders have left the stack, so the comparison is with the folders above. Two links
    // to one folder side by side are therefore both archived, while a link inside "a" that leads
    // back to "a" is not.
    for (const Level& level : levels_)
        if (!canonical.empty() && level.canonical == canonical) return Opening::loop;
    Level level{path, archivePath, std::move(canonical), {}, 0};
    std::error_code error;
    DirectoryReader reader(path, error);
    if (error) return Opening::unreadable;
    while (auto name = reader.next(error)) {
        FileStatus status = reader.entryStatus(*name, true, error);
        if (error || status.kind == FileKind::missing) continue;  // gone, a dangling link, or unreadable
        level.items.push_back({std::move(*name), status});
    }
    levels_.push_back(std::move(level));
    return Opening::entered;
}

void FolderArchiveSource::addFolder(std::string& out, const std::string& path, std::string archivePath,
                                    SystemTime modified) {
    // The central record must give the place where the local header starts. enterFolder emits
    // nothing, so this is still that place when the header is written.
    const std::uint64_t headerOffset = offset_;
    // A link back to a folder above would repeat it forever: left out. A folder that cannot be
    // read is archived empty.
    if (enterFolder(path, archivePath) == Opening::loop) return;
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
        addFolder(out, path, archivePath + "/", item.status.modified);
        return;
    }
    if (item.status.kind != FileKind::regular) return;  // devices, pipes, sockets: not archived
    std::error_code error;
    ReadOnlyFile file = ReadOnlyFile::open(path, error);
    if (error) return;  // unreadable now: left out
    ZipEntry entry;
    entry.name = std::move(archivePath);
    entry.dosTime = dosDateTime(file.modified());
    // The local header goes out before the data, so this choice rests on the size at opening. The
    // remaining count holds reading to that size, even if the file grows meanwhile.
    entry.zip64 = needsZip64(file.size());
    entry.localHeaderOffset = offset_;
    std::string header;
    appendLocalHeader(header, entry);
    emit(out, header);
    // Read before the file is moved: the initialiser below is evaluated from left to right, so
    // asking there would reach a moved-from file.
    const std::uint64_t size = file.size();
    current_ = OpenFile{std::move(file), std::move(entry), size};
    if (size == 0) finishFile(out);
}

void FolderArchiveSource::copyFileData(std::string& out, std::size_t limit) {
    OpenFile& open = *current_;
    const std::size_t room = limit > out.size() ? limit - out.size() : 0;
    // The read follows the room left, but stays between 64 KiB and 1 MiB unless less of the file
    // remains. With 10 KiB of room it reads 64 KiB and overshoots, which avoids many tiny reads.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(open.remaining, std::clamp<std::size_t>(room, 64 * 1024, largestRead)));
    const std::size_t start = out.size();
    out.resize(start + want);
    std::error_code error;
    // The entry's size counts the bytes stored so far, so it is also the position to read from
    // next.
    const std::size_t n = open.file.readAt(open.entry.size, std::span<char>(out.data() + start, want), error);
    // A short read must give back the unused space, or filler bytes would end up in the archive
    // without being counted in offset_.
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
    // The checksum and size are known only now that the data has been read, so they follow it in a
    // descriptor; the central record takes the same values.
    appendDataDescriptor(descriptor, current_->entry);
    emit(out, descriptor);
    appendCentralHeader(central_, current_->entry);
    ++entryCount_;
    current_.reset();
}

void FolderArchiveSource::emit(std::string& out, const std::string& bytes) {
    out += bytes;
    // The length of `out` can't serve as the position, since `out` may hold bytes from before and
    // is handed over between calls.
    offset_ += bytes.size();
}

bool FolderArchiveSource::produce(std::string& out, std::size_t budget) {
    // The budget counts from what `out` already holds: 100 bytes there and a budget of 1000 give a
    // limit of 1100.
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
                // All entries are out, so the current position is where the central directory
                // starts; the end records need it.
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
            // The directory of a huge tree can be large, so it is sent in pieces within the
            // budget. central_ is kept until the end records have been written, because they need
            // its full size.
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
    // The budget ran out first. Unless the archive is complete, the caller must ask again, even if
    // this call appended nothing.
    return stage_ != Stage::done;
}

}  // namespace tessaline::http
