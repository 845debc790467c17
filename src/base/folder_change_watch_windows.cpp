#include "base/folder_change_watch.hpp"

namespace tessaline {

// Nothing is watched on Windows yet (ReadDirectoryChangesW would do it): every listing is read
// afresh there.
struct FolderChangeWatch::State {};

FolderChangeWatch::FolderChangeWatch() = default;
FolderChangeWatch::~FolderChangeWatch() = default;

std::optional<FolderChangeWatch::WatchId> FolderChangeWatch::watch(const std::string&) { return std::nullopt; }
void FolderChangeWatch::unwatch(WatchId) {}
std::uint64_t FolderChangeWatch::changes(WatchId) { return 0; }
bool FolderChangeWatch::stillNames(WatchId, const std::string&) const { return false; }

}  // namespace tessaline
