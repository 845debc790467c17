// The parts of the file layer that are the same on every OS; the rest lives in
// file_access_posix.cpp and file_access_windows.cpp.
#include "base/file_access.hpp"

#include <filesystem>

#include "base/paths.hpp"

namespace tessaline {

bool isPlainEntryName(std::string_view name) {
    // The length 3 is given because a view built from the bare literal would stop at the NUL and
    // leave only the two separators to be searched for.
    constexpr std::string_view separatorsAndNul("/\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(separatorsAndNul) == std::string_view::npos;
}

void createDirectories(const std::string& path, std::error_code& error) {
    std::filesystem::create_directories(pathFromUtf8(path), error);
}

void removeFile(const std::string& path, std::error_code& error) {
    // remove() returns false without an error when nothing was at the path; that case becomes an
    // error here, so success means that an entry was really removed.
    if (!std::filesystem::remove(pathFromUtf8(path), error) && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
}

std::optional<std::string> readSmallFile(const std::string& path, std::error_code& error, std::uint64_t limit) {
    ReadOnlyFile file = ReadOnlyFile::open(path, error);
    if (error) return std::nullopt;
    // The size is checked before the memory is taken. A file of exactly `limit` bytes still
    // passes.
    if (file.size() > limit) {
        error = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(file.size()), '\0');
    std::size_t filled = 0;
    // One readAt may bring fewer bytes than asked: with 10 bytes, a read of 6 leaves `filled` at 6
    // and the next one asks for the last 4.
    while (filled < content.size()) {
        const std::size_t n = file.readAt(filled, std::span<char>(content).subspan(filled), error);
        if (error) return std::nullopt;
        // The file became shorter after it was opened; the resize below then drops the unfilled
        // NULs.
        if (n == 0) break;
        filled += n;
    }
    content.resize(filled);
    return content;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::error_code ignored;
    return readSmallFile(path, ignored);
}

std::optional<std::uint64_t> freeSpace(const std::string& path, std::error_code& error) {
    const auto info = std::filesystem::space(pathFromUtf8(path), error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

std::optional<std::string> realPath(const std::string& path, std::error_code& error) {
    const auto resolved = std::filesystem::canonical(pathFromUtf8(path), error);
    if (error) return std::nullopt;
    return utf8FromPath(resolved);
}

std::string currentDirectory() {
    // On failure current_path() gives an empty path, which becomes the "" that callers get.
    std::error_code error;
    return utf8FromPath(std::filesystem::current_path(error));
}

}  // namespace tessaline
