// Confined folders on POSIX systems: a descriptor of the folder, every step and every entry
// reached with the *at calls and O_NOFOLLOW.
#include "base/confined_folder.hpp"
#include "base/posix_rename.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaline {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

#ifdef O_PATH
// The folder is only a starting point for other calls: it need not be readable.
constexpr int folderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool isLinkAt(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

struct ConfinedFolder::State {
    NativeFile folder;
};

ConfinedFolder::ConfinedFolder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConfinedFolder::~ConfinedFolder() = default;
ConfinedFolder::ConfinedFolder(ConfinedFolder&&) noexcept = default;
ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&&) noexcept = default;

std::optional<ConfinedFolder> ConfinedFolder::open(const std::string& root, std::span<const std::string> steps,
                                                   MissingFolders missing, std::error_code& error) {
    NativeFile folder(::open(root.c_str(), folderOpenFlags));
    if (!folder.isOpen()) {
        error = lastError();
        return std::nullopt;
    }
    for (const std::string& step : steps) {
        if (!isSingleEntryName(step)) {
            error = std::make_error_code(std::errc::invalid_argument);
            return std::nullopt;
        }
        if (missing == MissingFolders::create && ::mkdirat(folder.get(), step.c_str(), 0777) != 0 && errno != EEXIST) {
            error = lastError();
            return std::nullopt;
        }
        NativeFile next(::openat(folder.get(), step.c_str(), folderOpenFlags | O_NOFOLLOW));
        if (!next.isOpen()) {
            error = lastError();
            if (isLinkAt(folder.get(), step)) error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return std::nullopt;
        }
        folder = std::move(next);
    }
    error.clear();
    auto state = std::make_unique<State>();
    state->folder = std::move(folder);
    return ConfinedFolder(std::move(state));
}

FileStatus ConfinedFolder::status(const std::string& name, std::error_code& error) const {
    struct stat st {};
    error.clear();
    if (::fstatat(state_->folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) error = lastError();
        return {};
    }
    FileStatus result;
    result.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
    result.size = static_cast<std::uint64_t>(st.st_size);
    result.permissions = static_cast<unsigned>(st.st_mode) & 0777u;
    return result;
}

WriteOnlyFile ConfinedFolder::createFile(const std::string& name, std::error_code& error) const {
    NativeFile file(::openat(state_->folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isOpen()) {
        error = lastError();
        return {};
    }
    error.clear();
    return WriteOnlyFile(std::move(file));
}

void ConfinedFolder::makeDirectory(const std::string& name, std::error_code& error) const {
    error.clear();
    if (::mkdirat(state_->folder.get(), name.c_str(), 0777) != 0) error = lastError();
}

void ConfinedFolder::removeDirectory(const std::string& name, std::error_code& error) const {
    error.clear();
    if (::unlinkat(state_->folder.get(), name.c_str(), AT_REMOVEDIR) != 0) error = lastError();
}

void ConfinedFolder::removeFile(const std::string& name, std::error_code& error) const {
    error.clear();
    if (::unlinkat(state_->folder.get(), name.c_str(), 0) != 0) error = lastError();
}

void ConfinedFolder::replace(const std::string& from, const std::string& to, std::error_code& error) const {
    error.clear();
    if (::renameat(state_->folder.get(), from.c_str(), state_->folder.get(), to.c_str()) != 0) error = lastError();
}

bool ConfinedFolder::renameWithoutReplacing(const std::string& from, const std::string& to,
                                            std::error_code& error) const {
    const int folder = state_->folder.get();
    return renameWithoutReplacingAt(folder, from.c_str(), folder, to.c_str(), error);
}

void ConfinedFolder::setPermissions(const std::string& name, unsigned permissions, std::error_code& error) const {
    error.clear();
    if (::fchmodat(state_->folder.get(), name.c_str(), permissions & 0777u, AT_SYMLINK_NOFOLLOW) != 0) error = lastError();
}

}  // namespace tessaline
