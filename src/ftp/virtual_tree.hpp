#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaline::ftp {

struct SharedDirectory {
    std::string name;       // last component of the local folder
    std::string localPath;  // normalised absolute local folder
};

// A place in the tree clients see: no segments for the root "\", else the shared directory's
// name followed by the path inside it.
struct VirtualPath {
    std::vector<std::string> segments;

    bool isRoot() const { return segments.empty(); }
    // "\" or "\Shared\photos\2024".
    std::string text() const;
    VirtualPath parent() const;
};

// A client path that names a place on the local disk (or the root).
struct ResolvedPath {
    VirtualPath virtualPath;
    const SharedDirectory* share = nullptr;  // none for the root
    std::string localPath;                   // empty for the root
    bool isRoot() const { return share == nullptr; }
    // The folder at the top of a share where unfinished uploads wait, or anything in it: the
    // program's alone, so FTP treats it as missing (the name compared as Windows compares it).
    bool inUploadWorkspace() const;
};

struct PathError {
    std::string text;
};

inline constexpr std::string_view outsideAllowedText = "Access denied: Path is outside the allowed directories";

// Maps the paths of FTP clients onto the shared directories.
class VirtualTree {
public:
    explicit VirtualTree(std::vector<SharedDirectory> shares);

    // Builds the tree for local folders, naming each by its last path component.
    static VirtualTree forFolders(const std::vector<std::string>& localFolders);

    const std::vector<SharedDirectory>& shares() const { return shares_; }

    // Resolves a client path against the current directory: empty means the current directory,
    // a leading "\" or "/" starts at the root, both separate segments, "." is dropped and ".."
    // never climbs above the root.
    std::variant<ResolvedPath, PathError> resolve(const VirtualPath& current, std::string_view clientPath) const;

    // The same, for operations that need a local file or folder: the root is refused.
    std::variant<ResolvedPath, PathError> resolveLocal(const VirtualPath& current, std::string_view clientPath) const;

private:
    std::vector<SharedDirectory> shares_;
};

}  // namespace tessaline::ftp
