#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline {

// Path conventions: Windows (back slashes, forward slashes accepted, drive letters, UNC roots)
// or POSIX (forward slashes only). Both are available on every platform so both can be tested.
enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::posix;
#endif

// Joins two paths: a part that is absolute replaces the base; on Windows a part that starts with
// a separator keeps only the drive (or UNC share) of the base. An empty part leaves the base.
std::string joinPath(std::string_view base, std::string_view part, PathStyle style = nativePathStyle);

// Collapses "." and ".." segments and repeated separators; ".." never climbs above a root.
// Separators become the style's own, and a trailing separator is dropped (except on a root).
std::string normalizePath(std::string_view path, PathStyle style = nativePathStyle);

// True when `path` is `root` itself or lies inside it. Both must be normalised; the comparison
// is exact and case-sensitive.
bool isSameOrInside(std::string_view root, std::string_view path, PathStyle style = nativePathStyle);

// The last component of a path ("" for a root).
std::string baseName(std::string_view path, PathStyle style = nativePathStyle);

// The directory holding a path, normalised ("." for a bare name; a root for itself).
std::string parentDirectory(std::string_view path, PathStyle style = nativePathStyle);

// Paths are UTF-8 strings throughout the program; these convert at the std::filesystem border
// (on Windows a filesystem path holds UTF-16, elsewhere the same bytes).
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

}  // namespace tessaline
