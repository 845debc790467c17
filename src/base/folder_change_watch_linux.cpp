#include "base/folder_change_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <unordered_map>

namespace tessaline {
namespace {

constexpr std::uint32_t noticesWanted = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                         IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose changes may come from elsewhere without a notice here: network and cluster
// file systems, user-space ones, and the shared folders of virtual machines and WSL.
bool changesGoUnnoticed(const std::string& folder) {
    struct statfs about {};
    if (::statfs(folder.c_str(), &about) != 0) return true;
    switch (static_cast<unsigned long>(about.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x786F4256UL:  // VirtualBox shared folders
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
    case 0x47504653UL:  // GPFS
    case 0x73757245UL:  // Coda
        return true;
    default:
        return false;
    }
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<Identity> identityOf(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

}  // namespace

struct FolderChangeWatch::State {
    int notices = -1;
    struct Watched {
        Identity identity;
        int holders = 0;
        std::uint64_t changes = 0;
        bool gone = false;  // the OS ended the watch: the folder was removed
    };
    std::unordered_map<int, Watched> watched;
    std::uint64_t lostNotices = 0;  // counted as changes of every folder

    void readQueued() {
        alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
        for (;;) {
            const ssize_t length = ::read(notices, buffer.data(), buffer.size());
            if (length <= 0) return;  // EAGAIN: nothing more queued
            for (ssize_t at = 0; at < length;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
                if (notice->mask & IN_Q_OVERFLOW) {
                    ++lostNotices;
                    continue;
                }
                const auto found = watched.find(notice->wd);
                if (found == watched.end()) continue;
                ++found->second.changes;
                if (notice->mask & IN_IGNORED) found->second.gone = true;
            }
        }
    }
};

FolderChangeWatch::FolderChangeWatch() : state_(std::make_unique<State>()) {
    state_->notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FolderChangeWatch::~FolderChangeWatch() {
    if (state_->notices >= 0) ::close(state_->notices);
}

std::optional<FolderChangeWatch::WatchId> FolderChangeWatch::watch(const std::string& folder) {
    if (state_->notices < 0 || changesGoUnnoticed(folder)) return std::nullopt;
    // Read first, so that a watch the OS has just ended is not taken for a live one of the same number.
    state_->readQueued();
    const auto identity = identityOf(folder);
    if (!identity) return std::nullopt;
    const int id = ::inotify_add_watch(state_->notices, folder.c_str(), noticesWanted);
    if (id < 0) return std::nullopt;
    auto& watched = state_->watched[id];
    if (watched.holders == 0 || watched.gone) watched = State::Watched{*identity, 0, watched.changes + 1, false};
    ++watched.holders;
    return id;
}

void FolderChangeWatch::unwatch(WatchId id) {
    const auto found = state_->watched.find(id);
    if (found == state_->watched.end() || --found->second.holders > 0) return;
    if (!found->second.gone) ::inotify_rm_watch(state_->notices, id);
    state_->watched.erase(found);
}

std::uint64_t FolderChangeWatch::changes(WatchId id) {
    state_->readQueued();
    const auto found = state_->watched.find(id);
    const std::uint64_t own = found == state_->watched.end() ? 0 : found->second.changes;
    return own + state_->lostNotices;
}

bool FolderChangeWatch::stillNames(WatchId id, const std::string& folder) const {
    const auto found = state_->watched.find(id);
    if (found == state_->watched.end() || found->second.gone) return false;
    const auto identity = identityOf(folder);
    return identity && identity->device == found->second.identity.device &&
           identity->inode == found->second.identity.inode;
}

}  // namespace tessaline
