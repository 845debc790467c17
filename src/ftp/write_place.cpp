#include "ftp/write_place.hpp"

#include <vector>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/upload_names.hpp"
#include "ftp/failure_reason.hpp"

namespace tessaline::ftp {

namespace {

// The folders from `root` down to `path`, which lies inside it.
std::vector<std::string> stepsBelow(const std::string& root, const std::string& path) {
    constexpr std::string_view separators = nativePathStyle == PathStyle::windows ? "\\/" : "/";
    std::vector<std::string> steps;
    const std::string_view rest = std::string_view(path).substr(root.size());
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t end = rest.find_first_of(separators, i);
        if (end == std::string_view::npos) end = rest.size();
        if (end > i) steps.emplace_back(rest.substr(i, end - i));
        i = end + 1;
    }
    return steps;
}

}  // namespace

std::variant<WritePlace, std::string> placeForWrite(const ResolvedPath& target, const std::string& clientPath,
                                                     WriteRules rules) {
    const std::string outside(outsideAllowedText);
    // The root and the shared folders themselves are no entries to write.
    if (target.isRoot() || target.virtualPath.segments.size() < 2) return outside;
    if (rules.makesNames)
        if (auto refusal = uploadNameRefusal(target.virtualPath.segments.back())) return *refusal;

    std::error_code error;
    const auto realRoot = realPath(target.share->localPath, error);
    if (!realRoot) return failureReason(error, clientPath);

    std::string place = target.localPath;
    if (rules.throughTargetLink && statNoFollow(place, error).kind != FileKind::missing) {
        const auto real = realPath(place, error);
        if (!real) return outside;  // a link that leads nowhere
        place = *real;
    }
    // The nearest folder that exists; the missing ones below it are made one by one later, so
    // a link put in their place meanwhile is not followed.
    std::string existing = parentDirectory(place);
    std::vector<std::string> missing;
    while (statFollowingLinks(existing, error).kind == FileKind::missing && !error) {
        if (!rules.makesNames) return failureReason(std::make_error_code(std::errc::no_such_file_or_directory), clientPath);
        const std::string above = parentDirectory(existing);
        if (above == existing) break;
        missing.insert(missing.begin(), baseName(existing));
        existing = above;
    }
    if (error) return failureReason(error, clientPath);
    const auto realExisting = realPath(existing, error);
    if (!realExisting) return failureReason(error, clientPath);
    if (!isSameOrInside(*realRoot, *realExisting)) return outside;

    std::vector<std::string> steps = stepsBelow(*realRoot, *realExisting);
    steps.insert(steps.end(), missing.begin(), missing.end());
    const std::string name = baseName(place);
    // The uploads workspace reached by a link, or spelled in another case.
    if (equalsIgnoringAsciiCase(steps.empty() ? name : steps.front(), unfinishedUploadsFolder)) return outside;
    if (rules.makesNames)
        for (const auto& folder : missing)
            if (auto refusal = uploadNameRefusal(folder)) return *refusal;

    auto folder = ConfinedFolder::open(*realRoot, steps,
                                       rules.makesNames ? MissingFolders::create : MissingFolders::refuse, error);
    if (!folder)
        return error == std::errc::too_many_symbolic_link_levels ? outside : failureReason(error, clientPath);
    return WritePlace{std::move(*folder), name};
}

}  // namespace tessaline::ftp
