// The file layer on Windows: wide-character handles, and std::filesystem for status and listing.
#include "base/file_access.hpp"

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "base/paths.hpp"

namespace tessaline {

namespace {

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::wstring widePath(const std::string& path) { return pathFromUtf8(path).wstring(); }

FileStatus statWith(const std::string& path, std::error_code& error, bool follow) {
    namespace fs = std::filesystem;
    error.clear();
    const fs::path p = pathFromUtf8(path);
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

bool NativeFile::close(std::error_code& error) noexcept {
    if (!isOpen()) return true;
    if (::CloseHandle(release())) return true;
    error = lastError();
    return false;
}

FileStatus statFollowingLinks(const std::string& path, std::error_code& error) { return statWith(path, error, true); }
FileStatus statNoFollow(const std::string& path, std::error_code& error) { return statWith(path, error, false); }

ReadOnlyFile ReadOnlyFile::open(const std::string& path, std::error_code& error) {
    ReadOnlyFile file;
    HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastError();
        return file;
    }
    NativeFile opened(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return file;
    }
    file.file_ = std::move(opened);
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
    if (!::ReadFile(file_.get(), buffer.data(), want, &read, &overlapped)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        error.assign(static_cast<int>(code), std::system_category());
        return 0;
    }
    error.clear();
    return read;
}

WriteOnlyFile WriteOnlyFile::open(const std::string& path, WriteMode mode, std::error_code& error) {
    WriteOnlyFile file;
    const DWORD disposition = mode == WriteMode::replace     ? CREATE_ALWAYS
                              : mode == WriteMode::createNew ? CREATE_NEW
                                                             : OPEN_EXISTING;
    // Sharing delete lets a finished or cancelled upload be moved or removed by name.
    HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastError();
        if (error.value() == ERROR_FILE_EXISTS) error = std::make_error_code(std::errc::file_exists);
        return file;
    }
    file.file_ = NativeFile(h);
    if (mode == WriteMode::append && !::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) {
        error = lastError();
        file.file_.reset();
        return file;
    }
    error.clear();
    return file;
}

bool WriteOnlyFile::writeAll(std::span<const char> bytes, std::error_code& error) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file_.get(), bytes.data(), want, &written, nullptr)) {
            error = lastError();
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

struct DirectoryReader::State {
    std::string path;
    std::filesystem::directory_iterator iterator;  // the end once the listing failed
};

DirectoryReader::DirectoryReader(const std::string& path, std::error_code& error)
    : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->iterator = std::filesystem::directory_iterator(pathFromUtf8(path), error);
    if (error) state_->iterator = std::filesystem::directory_iterator();
}

DirectoryReader::~DirectoryReader() = default;

std::optional<std::string> DirectoryReader::next(std::error_code& error) {
    error.clear();
    auto& iterator = state_->iterator;
    for (;;) {
        if (iterator == std::filesystem::directory_iterator()) return std::nullopt;
        std::string name = utf8FromPath(iterator->path().filename());
        iterator.increment(error);
        if (error) iterator = std::filesystem::directory_iterator();
        if (name != unfinishedUploadsFolder) return name;
        if (error) return std::nullopt;
    }
}

FileStatus DirectoryReader::entryStatus(const std::string& name, bool followLinks, std::error_code& error) const {
    return statWith(joinPath(state_->path, name), error, followLinks);
}

void removeEmptyDirectory(const std::string& path, std::error_code& error) {
    error.clear();
    if (!::RemoveDirectoryW(widePath(path).c_str())) error = lastError();
    if (error.value() == ERROR_DIR_NOT_EMPTY) error = std::make_error_code(std::errc::directory_not_empty);
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0)) {
        error.clear();
        return true;
    }
    const DWORD code = ::GetLastError();
    error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? std::make_error_code(std::errc::file_exists)
                                                                      : lastError();
    return false;
}

std::optional<std::string> executablePath() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return std::nullopt;
    buffer.resize(n);
    return utf8FromPath(std::filesystem::path(buffer));
}

}  // namespace tessaline
