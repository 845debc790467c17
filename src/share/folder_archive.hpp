#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/file_access.hpp"
#include "share/body_source.hpp"
#include "share/zip_records.hpp"

namespace tessaline::share {

// A folder and everything below it as a ZIP archive, made while it is sent: files are stored as
// they are read (no compression), in the order of the listing, folders before their contents.
// Links are followed like the listing follows them as long as they lead to a place inside the
// share; one that leads out of it is left out, and so is a link to a folder already archived (a
// link back up, or a second way to one folder), so that links cannot make an archive endless.
// Nothing is kept but the small records of the central directory and the real paths of the
// folders archived. Files that cannot be opened, or that shrink
// or fail while being read, end where they ended: the archive always stays readable.
class FolderArchiveSource final : public BodySource {
public:
    // `shareRoot` is the share's folder, `directory` a folder inside it and `topName` that
    // folder's name inside the archive. `error` is set when the folder cannot be read, or is
    // really somewhere outside the share.
    FolderArchiveSource(const std::string& shareRoot, const std::string& directory, std::string topName,
                        std::error_code& error);
    // Only the named entries of `directory`, at the archive's top level, in the order given:
    // files, and folders with everything below them. A name that is gone by now, or a link that
    // leads out of the share, is left out. `error` is set when `directory` is no folder.
    FolderArchiveSource(const std::string& shareRoot, const std::string& directory,
                        const std::vector<std::string>& names, std::error_code& error);
    bool produce(std::string& out, std::size_t budget) override;

private:
    struct Item {
        std::string name;
        FileStatus status;  // of what it leads to, for a link
        bool throughLink = false;
    };
    struct Level {
        std::string path;         // on disk
        std::string archivePath;  // inside the archive, ending with "/"
        std::string canonical;    // where it really is
        std::vector<Item> items;
        std::size_t next = 0;
    };
    struct OpenFile {
        ReadOnlyFile file;
        ZipEntry entry;
        std::uint64_t remaining = 0;
    };

    enum class Opening { entered, unreadable, leftOut };
    // What an entry of a folder is to the archive, or nothing when it is left out.
    // `itself` says whether the entry is a file or a folder itself (no link), `status` is what it
    // leads to.
    std::optional<Item> archivable(std::string name, bool itself, const FileStatus& status, const std::string& path) const;
    Opening enterFolder(const std::string& path, const std::string& archivePath, bool throughLink);
    void startItem(std::string& out, const std::string& folderPath, const std::string& archiveFolder, const Item& item);
    void addFolder(std::string& out, const std::string& path, std::string archivePath, SystemTime modified,
                   bool throughLink);
    void copyFileData(std::string& out, std::size_t limit);
    void finishFile(std::string& out);
    void emit(std::string& out, const std::string& bytes);

    std::string shareRoot_;  // the share's real path
    std::unordered_set<std::string> archivedFolders_;  // their real paths
    std::string pending_;  // the top folder's entry, made before the first call
    std::vector<Level> levels_;
    std::optional<OpenFile> current_;
    std::string central_;
    std::size_t centralSent_ = 0;
    std::uint64_t entryCount_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t centralOffset_ = 0;
    enum class Stage { entries, central, done } stage_ = Stage::entries;
};

}  // namespace tessaline::share
