#include "ftp/virtual_tree.hpp"

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"

namespace tessaline::ftp {

std::string VirtualPath::text() const {
    if (segments.empty()) return "\\";
    std::string out;
    for (const auto& segment : segments) {
        out += '\\';
        out += segment;
    }
    return out;
}

VirtualPath VirtualPath::parent() const {
    VirtualPath up = *this;
    if (!up.segments.empty()) up.segments.pop_back();
    return up;
}

bool ResolvedPath::inUploadWorkspace() const {
    const auto& segments = virtualPath.segments;
    return share && segments.size() >= 2 && equalsIgnoringAsciiCase(segments[1], unfinishedUploadsFolder);
}

VirtualTree::VirtualTree(std::vector<SharedDirectory> shares) : shares_(std::move(shares)) {}

VirtualTree VirtualTree::forFolders(const std::vector<std::string>& localFolders) {
    std::vector<SharedDirectory> shares;
    for (const auto& folder : localFolders) {
        const std::string normalized = normalizePath(folder);
        shares.push_back({baseName(normalized), normalized});
    }
    return VirtualTree(std::move(shares));
}

std::variant<ResolvedPath, PathError> VirtualTree::resolve(const VirtualPath& current,
                                                            std::string_view clientPath) const {
    VirtualPath target;
    if (clientPath.empty()) {
        target = current;
    } else {
        if (clientPath.front() != '\\' && clientPath.front() != '/') target = current;
        std::size_t i = 0;
        while (i <= clientPath.size()) {
            std::size_t end = clientPath.find_first_of("\\/", i);
            if (end == std::string_view::npos) end = clientPath.size();
            const std::string_view segment = clientPath.substr(i, end - i);
            if (segment == "..") {
                if (!target.segments.empty()) target.segments.pop_back();
            } else if (!segment.empty() && segment != ".") {
                // A NUL would cut the path short in the OS calls.
                if (segment.find('\0') != std::string_view::npos) return PathError{std::string(outsideAllowedText)};
                target.segments.emplace_back(segment);
            }
            i = end + 1;
        }
    }
    if (target.isRoot()) return ResolvedPath{std::move(target), nullptr, {}};

    const std::string& first = target.segments.front();
    const SharedDirectory* share = nullptr;
    for (const auto& candidate : shares_)
        if (candidate.name == first) share = &candidate;
    if (!share)
        return PathError{"Access denied or directory not found: path requested " + std::string(clientPath)};

    std::string local = share->localPath;
    for (std::size_t k = 1; k < target.segments.size(); ++k) local = joinPath(local, target.segments[k]);
    local = normalizePath(local);
    if (!isSameOrInside(share->localPath, local)) return PathError{std::string(outsideAllowedText)};
    return ResolvedPath{std::move(target), share, std::move(local)};
}

std::variant<ResolvedPath, PathError> VirtualTree::resolveLocal(const VirtualPath& current,
                                                                 std::string_view clientPath) const {
    auto result = resolve(current, clientPath);
    if (const auto* resolved = std::get_if<ResolvedPath>(&result); resolved && resolved->isRoot())
        return PathError{std::string(outsideAllowedText)};
    return result;
}

}  // namespace tessaline::ftp
