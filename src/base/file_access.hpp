#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "base/local_time.hpp"

namespace tessaline {

enum class FileKind { missing, regular, directory, other };

struct FileStatus {
    FileKind kind = FileKind::missing;
    std::uint64_t size = 0;
    SystemTime modified{};
};

// Status of a path, following links. A missing path gives kind `missing` and no error; a
// failure to read the status (permissions, I/O) sets `error`.
FileStatus statFollowingLinks(const std::string& path, std::error_code& error);

// Status of the path itself, without following a link.
FileStatus statNoFollow(const std::string& path, std::error_code& error);

// A regular file opened for reading, closed on destruction.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens a regular file; any other kind of file is refused with an error.
    static ReadOnlyFile open(const std::string& path, std::error_code& error);

    bool isOpen() const;
    std::uint64_t size() const { return size_; }
    // Reads up to buffer.size() bytes at offset; 0 at the end of the file.
    std::size_t readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) const;
#ifdef _WIN32
    void* nativeHandle() const { return handle_; }
#else
    int nativeHandle() const { return fd_; }
#endif

private:
    void close();
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

// Reads a whole small file; nothing when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path);

// The running executable's absolute path (UTF-8), or nothing.
std::optional<std::string> executablePath();

// The directory part of a path in the native style ("" when there is none).
std::string parentDirectory(const std::string& path);

}  // namespace tessaline
