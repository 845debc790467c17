/*
 * Handles paths purely as text, for either style, without asking the file system. splitRoot is the
 * base of it: it cuts off the drive, share or leading separator, and joining, normalising and
 * taking the base name build on what it reports. parentDirectory is simply a join with ".."
 * followed by normalising. The last two functions convert to and from std::filesystem paths.
 */
#include "base/paths.hpp"

#include <vector>

namespace tessaline {
namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char separatorOf(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

bool hasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

struct Root {
    std::string text;       // normalised root, e.g. "C:\", "\", "C:", "\\server\share\", "/"
    std::size_t length = 0;  // how many characters of the input it took
    bool absolute = false;   // a full root: the path does not depend on any base
};

// `text` and `length` can differ, because the text is written in the style's own separators and
// may gain one the input lacks. On Windows "C:\a" has the absolute root "C:\", while "C:a" has the
// root "C:", which still depends on that drive's current directory.
Root splitRoot(std::string_view path, PathStyle style) {
    const char sep = separatorOf(style);
    if (style == PathStyle::posix) {
        if (!path.empty() && path[0] == '/') return {"/", 1, true};
        return {};
    }
    if (hasDrive(path)) {
        if (path.size() >= 3 && isSeparator(path[2], style))
            return {std::string(path.substr(0, 2)) + sep, 3, true};
        return {std::string(path.substr(0, 2)), 2, false};
    }
    if (path.size() >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
        // UNC: \\server\share\ is the root.
        std::size_t i = 2;
        std::string text(2, sep);
        // Takes server, then share. "//srv/share/x" gives the text "\\srv\share\" and length 12;
        // without "/x" the text is the same but the length is 11, as there is no closing separator
        // to consume.
        for (int segment = 0; segment < 2; ++segment) {
            const std::size_t start = i;
            while (i < path.size() && !isSeparator(path[i], style)) ++i;
            text.append(path.substr(start, i - start));
            text += sep;
            if (i < path.size()) ++i;
        }
        return {text, i, true};
    }
    if (!path.empty() && isSeparator(path[0], style)) return {std::string(1, sep), 1, false};
    return {};
}

}  // namespace

std::string joinPath(std::string_view base, std::string_view part, PathStyle style) {
    if (part.empty()) return std::string(base);
    if (base.empty()) return std::string(part);
    const Root partRoot = splitRoot(part, style);
    // A part with a drive wins even when it is relative to that drive, as "D:x" is: it cannot be
    // appended to another path.
    if (partRoot.absolute || (style == PathStyle::windows && hasDrive(part))) return std::string(part);
    if (partRoot.length > 0) {
        // Root-relative on Windows: keep the drive or share of the base.
        const Root baseRoot = splitRoot(base, style);
        // The root's closing separators go because the part brings its own: "C:\a\b" with "\x"
        // becomes "C:" plus "\x". A base without a root leaves `drive` empty, and the part stands
        // alone.
        std::string drive = baseRoot.text;
        while (!drive.empty() && isSeparator(drive.back(), style)) drive.pop_back();
        return drive + std::string(part);
    }
    std::string joined(base);
    if (!isSeparator(joined.back(), style)) joined += separatorOf(style);
    joined.append(part);
    return joined;
}

std::string normalizePath(std::string_view path, PathStyle style) {
    const char sep = separatorOf(style);
    const Root root = splitRoot(path, style);
    // Tells whether ".." has a floor. "\" is not absolute but counts as rooted; "C:" does not, so
    // "C:..\a" keeps its "..". The length test also keeps back() off an empty text.
    const bool rooted = root.length > 0 && (root.absolute || root.text.back() == sep);
    std::vector<std::string_view> segments;
    std::size_t i = root.length;
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && !isSeparator(path[end], style)) ++end;
        const std::string_view segment = path.substr(i, end - i);
        if (segment.empty() || segment == ".") {
            // skip
        } else if (segment == "..") {
            // A ".." removes a real segment but not an earlier "..": "a/../../b" becomes "../b".
            // With nothing left to remove it is dropped under a root, so "/../a" becomes "/a".
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (!rooted)
                segments.push_back(segment);
        } else {
            segments.push_back(segment);
        }
        i = end + 1;
    }
    std::string out = root.text;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (k > 0) out += sep;
        out.append(segments[k]);
    }
    if (out.empty()) out = ".";
    return out;
}

bool isSameOrInside(std::string_view root, std::string_view path, PathStyle style) {
    if (path == root) return true;
    std::string prefix(root);
    // The closing separator keeps "/data" from matching "/database". A root such as "/" already
    // ends in one and must not get a second.
    if (prefix.empty() || !isSeparator(prefix.back(), style)) prefix += separatorOf(style);
    return path.substr(0, prefix.size()) == prefix;
}

std::string baseName(std::string_view path, PathStyle style) {
    const Root root = splitRoot(path, style);
    // The root is cut off first so that a drive or share is not taken for a name. Trailing
    // separators go next: "/a/b/" gives "b".
    std::string_view rest = path.substr(root.length);
    while (!rest.empty() && isSeparator(rest.back(), style)) rest.remove_suffix(1);
    std::size_t start = rest.size();
    while (start > 0 && !isSeparator(rest[start - 1], style)) --start;
    return std::string(rest.substr(start));
}

std::string parentDirectory(std::string_view path, PathStyle style) {
    return normalizePath(joinPath(path, "..", style), style);
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    // char8_t marks the text as UTF-8; from plain char, Windows would convert using the active
    // code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace tessaline
