#include "ftp/visible_status.hpp"

namespace tessaline::ftp {

FileStatus visibleStatus(const ResolvedPath& target, std::error_code& error) {
    if (target.inUploadWorkspace()) {
        error.clear();
        return {};
    }
    return statFollowingLinks(target.localPath, error);
}

}  // namespace tessaline::ftp
