#include "ftp/transfer_files.hpp"

#include "ftp/failure_reason.hpp"
#include "ftp/visible_status.hpp"
#include "ftp/write_place.hpp"

namespace tessaline::ftp {

std::string storeFailure(const std::string& reason) { return "550 Error creating file or directory: " + reason; }

std::variant<ReadOnlyFile, std::string> openForRetrieve(const VirtualTree& tree, const VirtualPath& current,
                                                        const std::string& argument) {
    const std::string notFound = "550 File not found " + argument;
    const auto resolved = tree.resolveLocal(current, argument);
    const auto* target = std::get_if<ResolvedPath>(&resolved);
    std::error_code error;
    if (!target || visibleStatus(*target, error).kind != FileKind::regular) return notFound;
    ReadOnlyFile file = ReadOnlyFile::open(target->localPath, error);
    if (error) return std::string("550 File transfer failed");
    return file;
}

std::variant<std::unique_ptr<IncomingFile>, std::string> openForStore(const VirtualTree& tree,
                                                                      const VirtualPath& current,
                                                                      const std::string& argument) {
    const auto resolved = tree.resolveLocal(current, argument);
    if (const auto* refused = std::get_if<PathError>(&resolved)) return storeFailure(refused->text);
    const auto& target = std::get<ResolvedPath>(resolved);
    if (target.inUploadWorkspace())
        return storeFailure(failureReason(std::make_error_code(std::errc::no_such_file_or_directory), argument));
    std::error_code error;
    if (statFollowingLinks(target.localPath, error).kind == FileKind::directory)
        return storeFailure(failureReason(std::make_error_code(std::errc::is_a_directory), argument));
    auto place = placeForWrite(target, argument, {.makesNames = true, .throughTargetLink = true});
    if (auto* refusal = std::get_if<std::string>(&place)) return storeFailure(*refusal);
    auto incoming = IncomingFile::begin(std::move(std::get<WritePlace>(place)), error);
    if (!incoming) return storeFailure(failureReason(error, argument));
    return incoming;
}

}  // namespace tessaline::ftp
