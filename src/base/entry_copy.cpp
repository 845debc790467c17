#include "base/entry_copy.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/file_access.hpp"
#include "base/paths.hpp"

namespace tessaline {
namespace {

namespace fs = std::filesystem;

// Byte by byte rather than with fs::copy_file, whose failures on a full disk say only "I/O error".
bool copyFile(const fs::path& from, const fs::path& to, std::error_code& error) {
    const ReadOnlyFile source = ReadOnlyFile::open(utf8FromPath(from), error);
    if (error) return false;
    WriteOnlyFile copy = WriteOnlyFile::open(utf8FromPath(to), WriteMode::createNew, error);
    if (error) return false;
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t offset = 0;;) {
        const std::size_t got = source.readAt(offset, buffer, error);
        if (error) return false;
        if (got == 0) break;
        if (!copy.writeAll(std::span<const char>(buffer.data(), got), error)) return false;
        offset += got;
    }
    if (!copy.finish(error)) return false;
    fs::permissions(to, fs::status(from, error).permissions(), error);
    return !error;
}

bool copyInto(const fs::path& from, const fs::path& to, std::error_code& error) {
    const fs::file_status status = fs::symlink_status(from, error);
    if (error) return false;
    std::error_code probe;
    if (fs::exists(fs::symlink_status(to, probe))) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, error);
        return !error;
    }
    if (fs::is_regular_file(status)) return copyFile(from, to, error);
    if (!fs::is_directory(status)) {
        error = std::make_error_code(std::errc::operation_not_supported);  // a device, a pipe, a socket
        return false;
    }
    if (!fs::create_directory(to, from, error)) {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    // Every entry, the names that listings leave out included: the original is removed after.
    for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error))
        if (!copyInto(entry->path(), to / entry->path().filename(), error)) return false;
    return !error;
}

}  // namespace

bool copyEntryWhole(const std::string& from, const std::string& to, std::error_code& error) {
    const fs::path target = pathFromUtf8(to);
    std::error_code probe;
    if (fs::exists(fs::symlink_status(target, probe))) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (copyInto(pathFromUtf8(from), target, error)) return true;
    std::error_code ignored;
    fs::remove_all(target, ignored);
    return false;
}

bool removeEntryTree(const std::string& path, std::error_code& error) {
    fs::remove_all(pathFromUtf8(path), error);
    return !error;
}

}  // namespace tessaline
