#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/time_format.hpp"
#include "base/native_file.hpp"

namespace tessaline {

enum class FileKind { missing, regular, directory, other };

struct FileStatus {
    FileKind kind = FileKind::missing;
    std::uint64_t size = 0;  // of regular files; for other kinds what the OS reports
    SystemTime modified{};
    unsigned permissions = 0;  // the nine rwx bits for owner, group and others
};

// Status of a path, following links. A missing path gives kind `missing` and no error; a
// failure to read the status (permissions, I/O) sets `error`.
FileStatus statFollowingLinks(const std::string& path, std::error_code& error);

// Status of the path itself, without following a link.
FileStatus statNoFollow(const std::string& path, std::error_code& error);

// A regular file opened for reading, closed on destruction.
class ReadOnlyFile {
public:
    // Opens a regular file; any other kind of file is refused with an error.
    static ReadOnlyFile open(const std::string& path, std::error_code& error);

    bool isOpen() const { return file_.isOpen(); }
    std::uint64_t size() const { return size_; }
    // The last modification time when the file was opened.
    SystemTime modified() const { return modified_; }
    // Reads up to buffer.size() bytes at offset; 0 at the end of the file.
    std::size_t readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) const;
    NativeFileHandle nativeHandle() const { return file_.get(); }

private:
    NativeFile file_;
    std::uint64_t size_ = 0;
    SystemTime modified_{};
};

// How WriteOnlyFile::open treats what is already at the path.
enum class WriteMode {
    replace,    // create the file, or empty it when it exists
    createNew,  // create the file; refused with file_exists when anything is there
    append,     // add to the end of an existing file; refused when there is none
};

// A file opened for writing. Closed on destruction.
class WriteOnlyFile {
public:
    WriteOnlyFile() = default;
    // Takes over a file already opened for writing.
    explicit WriteOnlyFile(NativeFile opened) : file_(std::move(opened)) {}
    static WriteOnlyFile open(const std::string& path, WriteMode mode, std::error_code& error);
    static WriteOnlyFile create(const std::string& path, std::error_code& error) {
        return open(path, WriteMode::replace, error);
    }
    bool isOpen() const { return file_.isOpen(); }
    bool writeAll(std::span<const char> bytes, std::error_code& error);
    // Closes the file and says whether everything written reached it: false with `error` set
    // when the system reports a failure on closing (a full disk, a lost network share).
    bool finish(std::error_code& error) { return file_.close(error); }
    void close() { file_.reset(); }

private:
    NativeFile file_;
};

// The folder at the top of a share where uploads wait until all their bytes are in. Directory
// listings never show it, so no client sees a half file.
inline constexpr std::string_view unfinishedUploadsFolder = ".tessaline-uploads";

// True for a name that can only mean an entry of a folder itself: not empty, not "." or "..",
// and without "/", "\" or NUL.
bool isPlainEntryName(std::string_view name);

// Reads the names in a directory one by one, in the order the file system returns them,
// without ".", ".." and unfinishedUploadsFolder.
class DirectoryReader {
public:
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    explicit DirectoryReader(const std::string& path, std::error_code& error);
    // The next name; nothing at the end or on an error (then `error` is set).
    std::optional<std::string> next(std::error_code& error);

    // What the directory itself says of an entry's kind while listing it (a link is a link
    // here, not what it leads to), so a walk through many folders need not read the status of
    // every entry: `unknown` where the file system or the OS does not say.
    enum class ListedKind { unknown, regular, directory, link, other };
    struct Listed {
        std::string name;
        ListedKind kind = ListedKind::unknown;
    };
    // Like next(), into `entry`, with the kind the listing tells; the name reuses its storage from
    // one call to the next. False at the end or on an error (then `error` is set).
    bool nextListed(Listed& entry, std::error_code& error);
    // The status of an entry of this directory by its name, like statFollowingLinks or
    // statNoFollow on its path, without looking the directory up again.
    FileStatus entryStatus(const std::string& name, bool followLinks, std::error_code& error) const;

private:
    struct State;  // what each OS keeps while reading
    std::unique_ptr<State> state_;
};

// Creates a directory with any missing directories above it.
void createDirectories(const std::string& path, std::error_code& error);
// Removes one empty directory; a directory that holds anything is refused (directory_not_empty).
void removeEmptyDirectory(const std::string& path, std::error_code& error);
// Removes one file (or link).
void removeFile(const std::string& path, std::error_code& error);
// Renames `from` to `to` only when nothing is at `to`; when something is, nothing changes and
// the error is file_exists. The check and the rename are one step for the file system, so two
// callers racing for one name cannot both get it. Between file systems (drives) nothing changes
// and the error is cross_device_link.
bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code& error);

// The bytes that an unprivileged writer may still put on the file system holding `path`, or
// nothing with `error` set.
std::optional<std::uint64_t> freeSpace(const std::string& path, std::error_code& error);

// The absolute path with every link resolved, or nothing with `error` set (the path must exist).
std::optional<std::string> realPath(const std::string& path, std::error_code& error);

// The most readSmallFile reads unless told otherwise; ample for the settings and the icon.
inline constexpr std::uint64_t smallFileLimit = std::uint64_t{1} << 20;

// Reads a whole file of at most `limit` bytes. Nothing when it cannot be read, with `error`
// set; a larger file is refused with file_too_large.
std::optional<std::string> readSmallFile(const std::string& path, std::error_code& error,
                                         std::uint64_t limit = smallFileLimit);
// The same where the reason does not matter.
std::optional<std::string> readSmallFile(const std::string& path);

// The running executable's absolute path (UTF-8), or nothing.
std::optional<std::string> executablePath();

// The working directory (UTF-8); "" when it cannot be told (it was removed, say).
std::string currentDirectory();

}  // namespace tessaline
