#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_access.hpp"
#include "http/body_source.hpp"
#include "http/zip_records.hpp"

namespace tessaline::http {

// A folder and everything below it as a ZIP archive, made while it is sent: files are stored as
// they are read (no compression), in the order of the listing, folders before their contents,
// links followed like the listing does (a link back to a folder above is left out). Nothing is
// kept but the small records of the central directory. Files that cannot be opened, or that shrink
// or fail while being read, end where they ended: the archive always stays readable.
class FolderArchiveSource final : public BodySource {
public:
    // `topName` is the folder's name inside the archive. `error` is set when the folder cannot
    // be read.
    FolderArchiveSource(const std::string& directory, std::string topName, std::error_code& error);
    // Only the named entries of `directory`, at the archive's top level, in the order given:
    // files, and folders with everything below them. A name that is gone by now is left out.
    // `error` is set when `directory` is no folder.
    FolderArchiveSource(const std::string& directory, const std::vector<std::string>& names, std::error_code& error);
    bool produce(std::string& out, std::size_t budget) override;

private:
    struct Item {
        std::string name;
        FileStatus status;
    };
    struct Level {
        std::string path;         // on disk
        std::string archivePath;  // inside the archive, ending with "/"
        std::string canonical;    // to recognise a link back to a folder above
        std::vector<Item> items;
        std::size_t next = 0;
    };
    struct OpenFile {
        ReadOnlyFile file;
        ZipEntry entry;
        std::uint64_t remaining = 0;
    };

    enum class Opening { entered, unreadable, loop };
    Opening enterFolder(const std::string& path, const std::string& archivePath);
    void startItem(std::string& out, const std::string& folderPath, const std::string& archiveFolder, const Item& item);
    void addFolder(std::string& out, const std::string& path, std::string archivePath, SystemTime modified);
    void copyFileData(std::string& out, std::size_t limit);
    void finishFile(std::string& out);
    void emit(std::string& out, const std::string& bytes);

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

}  // namespace tessaline::http
