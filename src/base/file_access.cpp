#include "base/file_access.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaline {

#ifdef _WIN32

namespace {
std::filesystem::path toFsPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

FileStatus statWith(const std::string& path, std::error_code& error, bool follow) {
    namespace fs = std::filesystem;
    error.clear();
    const fs::path p = toFsPath(path);
    const fs::file_status st = follow ? fs::status(p, error) : fs::symlink_status(p, error);
    FileStatus result;
    if (error) {
        if (error == std::errc::no_such_file_or_directory) error.clear();
        return result;
    }
    switch (st.type()) {
        case fs::file_type::not_found: return result;
        case fs::file_type::regular: result.kind = FileKind::regular; break;
        case fs::file_type::directory: result.kind = FileKind::directory; break;
        default: result.kind = FileKind::other; break;
    }
    result.permissions = static_cast<unsigned>(st.permissions()) & 0777u;
    if (result.kind == FileKind::regular) result.size = fs::file_size(p, error);
    const auto written = fs::last_write_time(p, error);
    if (!error)
        result.modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written));
    return result;
}
}  // namespace

FileStatus statFollowingLinks(const std::string& path, std::error_code& error) { return statWith(path, error, true); }
FileStatus statNoFollow(const std::string& path, std::error_code& error) { return statWith(path, error, false); }

ReadOnlyFile ReadOnlyFile::open(const std::string& path, std::error_code& error) {
    ReadOnlyFile file;
    const std::wstring wide = toFsPath(path).wstring();
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(::GetLastError()), std::system_category());
        return file;
    }
    file.handle_ = h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = std::make_error_code(std::errc::is_a_directory);
        file.close();
        return file;
    }
    file.size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // FILETIME counts 100 ns steps since 1601; the system clock counts from 1970.
    const std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    constexpr std::uint64_t ticksFrom1601To1970 = 116444736000000000ull;
    if (ticks >= ticksFrom1601To1970)
        file.modified_ = SystemTime(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<std::uint64_t, std::ratio<1, 10000000>>(ticks - ticksFrom1601To1970)));
    error.clear();
    return file;
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) const {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(handle_, buffer.data(), want, &read, &overlapped)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        error.assign(static_cast<int>(code), std::system_category());
        return 0;
    }
    error.clear();
    return read;
}

bool ReadOnlyFile::isOpen() const { return handle_ != nullptr; }

void ReadOnlyFile::close() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), size_(other.size_), modified_(other.modified_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        size_ = other.size_;
        modified_ = other.modified_;
    }
    return *this;
}

WriteOnlyFile WriteOnlyFile::create(const std::string& path, std::error_code& error) {
    WriteOnlyFile file;
    const std::wstring wide = toFsPath(path).wstring();
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(::GetLastError()), std::system_category());
        return file;
    }
    file.handle_ = h;
    error.clear();
    return file;
}

bool WriteOnlyFile::writeAll(std::span<const char> bytes, std::error_code& error) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(handle_, bytes.data(), want, &written, nullptr)) {
            error.assign(static_cast<int>(::GetLastError()), std::system_category());
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

void WriteOnlyFile::close() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
}

bool WriteOnlyFile::finish(std::error_code& error) {
    if (!handle_) return true;
    const bool ok = ::CloseHandle(handle_) != 0;
    if (!ok) error.assign(static_cast<int>(::GetLastError()), std::system_category());
    handle_ = nullptr;
    return ok;
}

WriteOnlyFile::WriteOnlyFile(WriteOnlyFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

WriteOnlyFile& WriteOnlyFile::operator=(WriteOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DirectoryReader::DirectoryReader(const std::string& path, std::error_code& error) : path_(path) {
    auto* iterator = new std::filesystem::directory_iterator(toFsPath(path), error);
    if (error) {
        delete iterator;
        return;
    }
    handle_ = iterator;
}

DirectoryReader::~DirectoryReader() { delete static_cast<std::filesystem::directory_iterator*>(handle_); }

std::optional<std::string> DirectoryReader::next(std::error_code& error) {
    error.clear();
    auto* iterator = static_cast<std::filesystem::directory_iterator*>(handle_);
    if (!iterator || *iterator == std::filesystem::directory_iterator()) return std::nullopt;
    const std::u8string name = (*iterator)->path().filename().u8string();
    iterator->increment(error);
    if (error) *iterator = std::filesystem::directory_iterator();
    return std::string(name.begin(), name.end());
}

FileStatus DirectoryReader::entryStatus(const std::string& name, bool followLinks, std::error_code& error) const {
    return statWith(joinPath(path_, name), error, followLinks);
}

std::optional<std::string> executablePath() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return std::nullopt;
    buffer.resize(n);
    const std::u8string utf8 = std::filesystem::path(buffer).u8string();
    return std::string(utf8.begin(), utf8.end());
}

#else

namespace {
FileStatus fromStat(const struct stat& st) {
    FileStatus result;
    result.size = static_cast<std::uint64_t>(st.st_size);
    result.permissions = static_cast<unsigned>(st.st_mode) & 0777u;
    if (S_ISREG(st.st_mode)) {
        result.kind = FileKind::regular;
    } else if (S_ISDIR(st.st_mode)) {
        result.kind = FileKind::directory;
    } else {
        result.kind = FileKind::other;
    }
    using namespace std::chrono;
    result.modified = SystemTime(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                       nanoseconds(st.st_mtim.tv_nsec)));
    return result;
}

FileStatus statAt(int directory, const char* path, std::error_code& error, bool follow) {
    struct stat st {};
    const int rc = ::fstatat(directory, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (rc != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            error.clear();
        } else {
            error.assign(errno, std::generic_category());
        }
        return {};
    }
    error.clear();
    return fromStat(st);
}

FileStatus statWith(const std::string& path, std::error_code& error, bool follow) {
    return statAt(AT_FDCWD, path.c_str(), error, follow);
}
}  // namespace

FileStatus statFollowingLinks(const std::string& path, std::error_code& error) { return statWith(path, error, true); }
FileStatus statNoFollow(const std::string& path, std::error_code& error) { return statWith(path, error, false); }

ReadOnlyFile ReadOnlyFile::open(const std::string& path, std::error_code& error) {
    ReadOnlyFile file;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return file;
    }
    file.fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error.assign(errno, std::generic_category());
        file.close();
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        file.close();
        return file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    file.modified_ = fromStat(st).modified;
    error.clear();
    return file;
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) const {
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error.assign(errno, std::generic_category());
            return 0;
        }
        error.clear();
        return static_cast<std::size_t>(n);
    }
}

bool ReadOnlyFile::isOpen() const { return fd_ >= 0; }

void ReadOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_(other.modified_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        modified_ = other.modified_;
    }
    return *this;
}

WriteOnlyFile WriteOnlyFile::create(const std::string& path, std::error_code& error) {
    WriteOnlyFile file;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return file;
    }
    file.fd_ = fd;
    error.clear();
    return file;
}

bool WriteOnlyFile::writeAll(std::span<const char> bytes, std::error_code& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error.assign(errno, std::generic_category());
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

void WriteOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool WriteOnlyFile::finish(std::error_code& error) {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    if (result == 0) return true;
    error.assign(errno, std::generic_category());
    return false;
}

WriteOnlyFile::WriteOnlyFile(WriteOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WriteOnlyFile& WriteOnlyFile::operator=(WriteOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DirectoryReader::DirectoryReader(const std::string& path, std::error_code& error) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        error.assign(errno, std::generic_category());
        return;
    }
    error.clear();
    handle_ = dir;
}

DirectoryReader::~DirectoryReader() {
    if (handle_) ::closedir(static_cast<DIR*>(handle_));
}

std::optional<std::string> DirectoryReader::next(std::error_code& error) {
    error.clear();
    if (!handle_) return std::nullopt;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(static_cast<DIR*>(handle_));
        if (!item) {
            if (errno != 0) error.assign(errno, std::generic_category());
            return std::nullopt;
        }
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") return std::string(name);
    }
}

FileStatus DirectoryReader::entryStatus(const std::string& name, bool followLinks, std::error_code& error) const {
    if (!handle_) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return {};
    }
    return statAt(::dirfd(static_cast<DIR*>(handle_)), name.c_str(), error, followLinks);
}

std::optional<std::string> executablePath() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

#endif

ReadOnlyFile::~ReadOnlyFile() { close(); }
WriteOnlyFile::~WriteOnlyFile() { close(); }

namespace {
std::filesystem::path utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
}  // namespace

void createDirectories(const std::string& path, std::error_code& error) {
    std::filesystem::create_directories(utf8Path(path), error);
}

void removeAll(const std::string& path, std::error_code& error) { std::filesystem::remove_all(utf8Path(path), error); }

void removeEmptyDirectory(const std::string& path, std::error_code& error) {
    error.clear();
#ifdef _WIN32
    if (!::RemoveDirectoryW(utf8Path(path).c_str()))
        error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    if (error.value() == ERROR_DIR_NOT_EMPTY) error = std::make_error_code(std::errc::directory_not_empty);
#else
    if (::rmdir(path.c_str()) != 0) error = std::error_code(errno, std::generic_category());
#endif
}

void removeFile(const std::string& path, std::error_code& error) {
    if (!std::filesystem::remove(utf8Path(path), error) && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::error_code error;
    ReadOnlyFile file = ReadOnlyFile::open(path, error);
    if (error) return std::nullopt;
    std::string content(static_cast<std::size_t>(file.size()), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const std::size_t n = file.readAt(filled, std::span<char>(content).subspan(filled), error);
        if (error) return std::nullopt;
        if (n == 0) break;
        filled += n;
    }
    content.resize(filled);
    return content;
}

std::string parentDirectory(const std::string& path) { return normalizePath(joinPath(path, "..")); }

}  // namespace tessaline
