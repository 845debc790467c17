// The file layer on Windows: wide-character handles and the file system's own status records;
// std::filesystem walks folders.
#include "base/file_access.hpp"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/ascii_case.hpp"
#include "base/paths.hpp"

namespace tessaline {

namespace {

// Win32 codes belong to the system category. Where the header promises a certain std::errc, the
// functions below put the generic code in its place.
std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::wstring widePath(const std::string& path) { return pathFromUtf8(path).wstring(); }

// FILETIME counts 100 ns steps since 1601; the system clock counts from 1970.
SystemTime systemTimeOf(const FILETIME& time) {
    // The time comes as two 32-bit halves; the high one is widened before the shift, or its bits
    // would be lost.
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    constexpr std::uint64_t ticksFrom1601To1970 = 116444736000000000ull;
    // Times before 1970 become the epoch; the unsigned subtraction below would otherwise wrap to a
    // huge value. A time 10,000,000 ticks after the constant comes out as one second past the
    // epoch.
    if (ticks < ticksFrom1601To1970) return SystemTime{};
    return SystemTime(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<std::uint64_t, std::ratio<1, 10000000>>(ticks - ticksFrom1601To1970)));
}

// The codes that mean nothing is there rather than that reading failed. A name that Windows does
// not accept, or a server or share that is not found, counts as a missing path, so statWith
// reports it without an error.
bool isMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME || code == ERROR_DIRECTORY;
}

// The C runtime's stat gives read for all, write unless read-only, and execute for folders and
// programs; the FTP listing shows these bits.
unsigned permissionsOf(const std::string& path, DWORD attributes) {
    unsigned bits = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
    // Searching for separators together with the dot keeps a dot in a folder's name from counting:
    // "a.b/readme" stops at the slash and has no extension, while "setup.EXE" gives ".EXE",
    // compared without regard to case.
    const std::size_t dot = path.find_last_of("./\\");
    const std::string_view extension =
        dot == std::string::npos || path[dot] != '.' ? std::string_view() : std::string_view(path).substr(dot);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || equalsIgnoringAsciiCase(extension, ".exe") ||
        equalsIgnoringAsciiCase(extension, ".com") || equalsIgnoringAsciiCase(extension, ".bat") ||
        equalsIgnoringAsciiCase(extension, ".cmd"))
        bits |= 0111u;
    return bits;
}

// "file.txt:name" and "file.txt::$DATA" name a file's alternate data streams, hidden data such as
// where a download came from. No path that this program serves names one: they count as missing.
bool namesAStream(std::wstring_view path) {
    // The "\\?\" prefix and the drive's colon are taken off first, since neither marks a stream:
    // "C:\a.txt" leaves "\a.txt" without a colon, "C:\a.txt:x" leaves "\a.txt:x" with one.
    if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
    if (path.size() >= 2 && path[1] == L':') path.remove_prefix(2);
    return path.find(L':') != std::wstring_view::npos;
}

// The common form of what three different Win32 structures report, so that statWith decides kind,
// size and time in one place whichever call answered.
struct Record {
    DWORD attributes = 0;
    FILETIME written{};
    std::uint64_t size = 0;
};

// The folder's entry for the path: it answers for files the system holds open without sharing
// (pagefile.sys, say), and carries the reparse tag. Never called with wildcards, which would match
// other names.
std::optional<WIN32_FIND_DATAW> folderEntry(const std::wstring& path) {
    if (path.find_first_of(L"*?") != std::wstring::npos) return std::nullopt;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    ::FindClose(search);
    return found;
}

// Only symbolic links and junctions point elsewhere; other reparse points (files that a cloud
// folder keeps online, deduplicated files) are ordinary files and folders.
bool isLink(const std::wstring& path) {
    const auto entry = folderEntry(path);
    // The tag in dwReserved0 has a meaning only when the entry has the reparse point attribute, so
    // callers check that first. An entry that cannot be read counts as a link, which makes
    // statWith open the target instead of trusting the record it has.
    return !entry || IsReparseTagNameSurrogate(entry->dwReserved0);
}

// Status from the file system's own records, times to the 100 ns they are kept in. A link is
// followed by opening what it points at; not followed, it is "other", as a symbolic link is on
// POSIX.
FileStatus statWith(const std::string& path, std::error_code& error, bool follow) {
    error.clear();
    const std::wstring wide = widePath(path);
    FileStatus result;
    if (namesAStream(wide)) return result;
    Record record;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // For a link this describes the link itself, not its target, which is why links are handled
    // separately below.
    if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        // The size too comes in two halves: a high part of 1 and a low part of 0 make 4294967296
        // bytes.
        record = {data.dwFileAttributes, data.ftLastWriteTime, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
    } else {
        // Kept at once, because the search in folderEntry can overwrite the last error, and it is
        // this first failure that gets reported if the search finds nothing either.
        const DWORD code = ::GetLastError();
        if (isMissing(code)) return result;
        const auto entry = folderEntry(wide);
        if (!entry) {
            error.assign(static_cast<int>(code), std::system_category());
            return result;
        }
        record = {entry->dwFileAttributes, entry->ftLastWriteTime,
                  (std::uint64_t{entry->nFileSizeHigh} << 32) | entry->nFileSizeLow};
    }
    // The attribute is tested first, so ordinary entries are spared the extra folder search in
    // isLink.
    if ((record.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLink(wide)) {
        // The link's own time and permissions are reported; the size stays 0.
        if (!follow) {
            result.kind = FileKind::other;
            result.modified = systemTimeOf(record.written);
            result.permissions = permissionsOf(path, record.attributes);
            return result;
        }
        // Opening without FILE_FLAG_OPEN_REPARSE_POINT makes the system follow the link.
        // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and asking only for attributes
        // avoids needing the right to read the data.
        const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // A link whose target is gone gives kind `missing` without an error, as on POSIX.
            if (!isMissing(::GetLastError())) error = lastError();
            return result;
        }
        // Owns the handle from here, so each return below closes it.
        const NativeFile target(h);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info)) {
            error = lastError();
            return result;
        }
        // The target's record replaces the link's, and the code below then treats it like any
        // other entry.
        record = {info.dwFileAttributes, info.ftLastWriteTime,
                  (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
    }
    // Folders are tested first and keep a size of 0; only regular files get the recorded size.
    if (record.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.kind = FileKind::directory;
    } else if (record.attributes & FILE_ATTRIBUTE_DEVICE) {
        result.kind = FileKind::other;
    } else {
        result.kind = FileKind::regular;
        result.size = record.size;
    }
    result.modified = systemTimeOf(record.written);
    result.permissions = permissionsOf(path, record.attributes);
    return result;
}

}  // namespace

bool NativeFile::close(std::error_code& error) noexcept {
    if (!isOpen()) return true;
    // release() gives the handle up before it is closed, so the destructor does not close it
    // again, even when CloseHandle fails. A file that is not open counts as closed and leaves
    // `error` untouched.
    if (::CloseHandle(release())) return true;
    error = lastError();
    return false;
}

FileStatus statFollowingLinks(const std::string& path, std::error_code& error) { return statWith(path, error, true); }
FileStatus statNoFollow(const std::string& path, std::error_code& error) { return statWith(path, error, false); }

ReadOnlyFile ReadOnlyFile::open(const std::string& path, std::error_code& error) {
    ReadOnlyFile file;
    const std::wstring wide = widePath(path);
    // Refused as missing, to agree with statWith, which reports such a path as missing too.
    if (namesAStream(wide)) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return file;
    }
    // Sharing read, write and delete lets others change, rename or remove the file while it is
    // being read.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    // On the returns above `opened` still owns the handle and closes it, and the caller gets a
    // file that is not open.
    file.file_ = std::move(opened);
    file.size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    file.modified_ = systemTimeOf(info.ftLastWriteTime);
    error.clear();
    return file;
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) const {
    // The structure carries the offset with the call, so a read does not depend on where the last
    // one ended. Offset 0x100000002 splits into Offset 2 and OffsetHigh 1.
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. A larger buffer is filled
    // only in part, and the caller goes on from there, as readSmallFile does.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(file_.get(), buffer.data(), want, &read, &overlapped)) {
        const DWORD code = ::GetLastError();
        // With an offset given, reading at the end of the file is reported as a failure with this
        // code; here it becomes the plain 0 that means the end.
        if (code == ERROR_HANDLE_EOF) return 0;
        error.assign(static_cast<int>(code), std::system_category());
        return 0;
    }
    error.clear();
    return read;
}

WriteOnlyFile WriteOnlyFile::open(const std::string& path, WriteMode mode, std::error_code& error) {
    WriteOnlyFile file;
    // CREATE_ALWAYS empties an existing file, CREATE_NEW fails when the name is taken, and
    // OPEN_EXISTING fails when there is no file to append to.
    const DWORD disposition = mode == WriteMode::replace     ? CREATE_ALWAYS
                              : mode == WriteMode::createNew ? CREATE_NEW
                                                             : OPEN_EXISTING;
    // Sharing delete lets a finished or cancelled upload be moved or removed by name.
    HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastError();
        // Callers compare with the generic file_exists, which is the same on every OS.
        if (error.value() == ERROR_FILE_EXISTS) error = std::make_error_code(std::errc::file_exists);
        return file;
    }
    file.file_ = NativeFile(h);
    // A newly opened handle starts at offset 0, so without this move an append would overwrite the
    // beginning of the file.
    if (mode == WriteMode::append && !::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) {
        error = lastError();
        // The error is read before the reset, as closing the handle may change it. Afterwards
        // isOpen() is false, as after any failed open.
        file.file_.reset();
        return file;
    }
    error.clear();
    return file;
}

bool WriteOnlyFile::writeAll(std::span<const char> bytes, std::error_code& error) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // The count is 32 bits wide here too, so larger spans go out in pieces: 3 GiB take at
        // least three writes.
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
    // Kept for entryStatus, which builds an entry's full path from it.
    std::string path;
    std::filesystem::directory_iterator iterator;  // the end once the listing failed
};

DirectoryReader::DirectoryReader(const std::string& path, std::error_code& error)
    : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->iterator = std::filesystem::directory_iterator(pathFromUtf8(path), error);
    // A default iterator is the end, so after a failed open next() finds no names.
    if (error) state_->iterator = std::filesystem::directory_iterator();
}

DirectoryReader::~DirectoryReader() = default;

std::optional<std::string> DirectoryReader::next(std::error_code& error) {
    error.clear();
    auto& iterator = state_->iterator;
    for (;;) {
        if (iterator == std::filesystem::directory_iterator()) return std::nullopt;
        // The name is taken before the increment, which moves the iterator on to another entry.
        // The iterator leaves out "." and ".." by itself, so only the uploads folder is filtered
        // here.
        std::string name = utf8FromPath(iterator->path().filename());
        iterator.increment(error);
        if (error) iterator = std::filesystem::directory_iterator();
        if (name != unfinishedUploadsFolder) return name;
        if (error) return std::nullopt;
    }
}

bool DirectoryReader::nextListed(Listed& entry, std::error_code& error) {
    auto name = next(error);
    if (!name) return false;
    entry.name = std::move(*name);
    // No kind is told on Windows, so a caller that needs one has to ask entryStatus.
    entry.kind = ListedKind::unknown;
    return true;
}

FileStatus DirectoryReader::entryStatus(const std::string& name, bool followLinks, std::error_code& error) const {
    // The entry is looked up by path, so a relative path given to the constructor is resolved
    // against the working directory at the time of this call.
    return statWith(joinPath(state_->path, name), error, followLinks);
}

void removeEmptyDirectory(const std::string& path, std::error_code& error) {
    error.clear();
    if (!::RemoveDirectoryW(widePath(path).c_str())) error = lastError();
    // The generic code replaces the Win32 one, so callers can test for directory_not_empty alike
    // on every OS.
    if (error.value() == ERROR_DIR_NOT_EMPTY) error = std::make_error_code(std::errc::directory_not_empty);
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0)) {
        error.clear();
        return true;
    }
    // The flags of 0 also leave out MOVEFILE_COPY_ALLOWED, so a file is not copied to another
    // drive: the move fails with ERROR_NOT_SAME_DEVICE, which becomes cross_device_link.
    const DWORD code = ::GetLastError();
    // Windows has two codes for a name that is taken; both become file_exists.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) error = std::make_error_code(std::errc::file_exists);
    else if (code == ERROR_NOT_SAME_DEVICE) error = std::make_error_code(std::errc::cross_device_link);
    else error = lastError();
    return false;
}

std::optional<std::string> executablePath() {
    // Room for the longest path that Windows allows, 32767 characters, and its closing NUL.
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and the buffer's full size returned, so `n` equal to the
    // size means a cut path, and 0 means failure.
    if (n == 0 || n >= buffer.size()) return std::nullopt;
    buffer.resize(n);
    return utf8FromPath(std::filesystem::path(buffer));
}

}  // namespace tessaline
