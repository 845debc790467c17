// The file layer on POSIX systems: descriptors, stat and readdir.
#include "base/file_access.hpp"
#include "base/posix_rename.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaline {

namespace {

// Reads errno, so it has to come before any other call that may change it. The generic category
// makes the codes comparable with std::errc: EEXIST equals file_exists.
std::error_code lastError() { return {errno, std::generic_category()}; }

FileStatus fromStat(const struct stat& st) {
    FileStatus result;
    result.size = static_cast<std::uint64_t>(st.st_size);
    // The mask drops the file type and the setuid, setgid and sticky bits: a mode of 0100644
    // becomes 0644.
    result.permissions = static_cast<unsigned>(st.st_mode) & 0777u;
    if (S_ISREG(st.st_mode)) {
        result.kind = FileKind::regular;
    } else if (S_ISDIR(st.st_mode)) {
        result.kind = FileKind::directory;
    } else {
        // FIFOs, sockets and devices end here, and so does a symbolic link when the status was
        // taken without following it.
        result.kind = FileKind::other;
    }
    using namespace std::chrono;
    result.modified = SystemTime(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                       nanoseconds(st.st_mtim.tv_nsec)));
    return result;
}

// The one place where status is read. A relative `path` is looked up from `directory`, which is
// AT_FDCWD for the functions that take a whole path and the open folder's descriptor for
// entryStatus.
FileStatus statAt(int directory, const char* path, std::error_code& error, bool follow) {
    struct stat st {};
    const int rc = ::fstatat(directory, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (rc != 0) {
        // ENOENT also covers a followed link whose target is gone, and ENOTDIR a path that goes
        // through a file, as in "a.txt/b". Both count as missing, which is the default kind of the
        // status returned below.
        if (errno == ENOENT || errno == ENOTDIR) {
            error.clear();
        } else {
            error = lastError();
        }
        return {};
    }
    error.clear();
    return fromStat(st);
}

}  // namespace

bool NativeFile::close(std::error_code& error) noexcept {
    if (!isOpen()) return true;
    // release() gives the descriptor up before the close, so it is closed once even when the close
    // fails; a second try could hit a descriptor that another thread has just been given.
    const int result = ::close(release());
    if (result == 0) return true;
    error = lastError();
    return false;
}

FileStatus statFollowingLinks(const std::string& path, std::error_code& error) {
    return statAt(AT_FDCWD, path.c_str(), error, true);
}

FileStatus statNoFollow(const std::string& path, std::error_code& error) {
    return statAt(AT_FDCWD, path.c_str(), error, false);
}

ReadOnlyFile ReadOnlyFile::open(const std::string& path, std::error_code& error) {
    ReadOnlyFile file;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    NativeFile opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!opened.isOpen()) {
        error = lastError();
        return file;
    }
    struct stat st {};
    // The status comes from the open descriptor, not from the path, so kind, size and time belong
    // to the file that will be read even if the path is replaced meanwhile.
    if (::fstat(opened.get(), &st) != 0) {
        error = lastError();
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        return file;
    }
    ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
    // Only a file that passed all checks is handed over. On the earlier returns `file` stays
    // closed and `opened` closes the descriptor as it goes out of scope.
    file.file_ = std::move(opened);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    file.modified_ = fromStat(st).modified;
    error.clear();
    return file;
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) const {
    for (;;) {
        // pread takes the offset with the call and leaves the descriptor's own position alone, so
        // reads at different offsets do not disturb each other.
        const ssize_t n = ::pread(file_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        // A signal arrived before anything was read; the same read is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = lastError();
            return 0;
        }
        error.clear();
        return static_cast<std::size_t>(n);
    }
}

WriteOnlyFile WriteOnlyFile::open(const std::string& path, WriteMode mode, std::error_code& error) {
    WriteOnlyFile file;
    // O_EXCL makes the check and the creation one step, and refuses a link at the path too, even a
    // dangling one. O_APPEND comes without O_CREAT, so a missing file fails with ENOENT.
    const int how = mode == WriteMode::replace     ? O_CREAT | O_TRUNC
                    : mode == WriteMode::createNew ? O_CREAT | O_EXCL
                                                   : O_APPEND;
    // 0666 is the upper bound for a new file; the process's umask takes bits away, so 022 gives
    // 0644.
    file.file_ = NativeFile(::open(path.c_str(), O_WRONLY | how | O_CLOEXEC, 0666));
    if (!file.file_.isOpen()) {
        error = lastError();
        return file;
    }
    error.clear();
    return file;
}

bool WriteOnlyFile::writeAll(std::span<const char> bytes, std::error_code& error) {
    while (!bytes.empty()) {
        // write may take only part of the bytes; the loop goes on with the rest. After a failure
        // the bytes already taken stay in the file.
        const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = lastError();
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Owns the directory stream. It is made only from a stream that opened, so the destructor never
// passes null to closedir.
struct DirectoryReader::State {
    explicit State(DIR* opened) : directory(opened) {}
    ~State() { ::closedir(directory); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    DIR* const directory;
};

DirectoryReader::DirectoryReader(const std::string& path, std::error_code& error) {
    DIR* directory = ::opendir(path.c_str());
    if (!directory) {
        error = lastError();
        // state_ stays null after a failed open: nextListed then ends at once and entryStatus
        // answers bad_file_descriptor.
        return;
    }
    error.clear();
    state_ = std::make_unique<State>(directory);
}

DirectoryReader::~DirectoryReader() = default;

std::optional<std::string> DirectoryReader::next(std::error_code& error) {
    Listed listed;
    if (!nextListed(listed, error)) return std::nullopt;
    return std::move(listed.name);
}

namespace {

DirectoryReader::ListedKind listedKind(const dirent& item) {
    using Kind = DirectoryReader::ListedKind;
#ifdef _DIRENT_HAVE_D_TYPE
    switch (item.d_type) {
    case DT_UNKNOWN: return Kind::unknown;
    case DT_REG: return Kind::regular;
    case DT_DIR: return Kind::directory;
    case DT_LNK: return Kind::link;
    // FIFOs, sockets and devices.
    default: return Kind::other;
    }
#else
    (void)item;
    return Kind::unknown;
#endif
}

}  // namespace

bool DirectoryReader::nextListed(Listed& entry, std::error_code& error) {
    // This also clears an error left by the constructor, so a caller has to look at that one
    // before asking for the first name.
    error.clear();
    if (!state_) return false;
    for (;;) {
        // readdir returns null both at the end and on a failure, and leaves errno alone at the
        // end. Zeroing it first is what tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(state_->directory);
        if (!item) {
            if (errno != 0) error = lastError();
            return false;
        }
        const std::string_view name = item->d_name;
        // The uploads folder is skipped by name in whatever directory is read, not only at the top
        // of a share.
        if (name != "." && name != ".." && name != unfinishedUploadsFolder) {
            // The name is copied because `item` belongs to the stream and may be overwritten by
            // the next readdir.
            entry.name.assign(name);
            entry.kind = listedKind(*item);
            return true;
        }
    }
}

FileStatus DirectoryReader::entryStatus(const std::string& name, bool followLinks, std::error_code& error) const {
    if (!state_) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return {};
    }
    // Looking the name up from the open descriptor keeps working when the directory is renamed
    // during the walk.
    return statAt(::dirfd(state_->directory), name.c_str(), error, followLinks);
}

void removeEmptyDirectory(const std::string& path, std::error_code& error) {
    error.clear();
    if (::rmdir(path.c_str()) != 0) error = lastError();
}

bool renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to, std::error_code& error) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) {
        error.clear();
        return true;
    }
    // EINVAL and ENOSYS mean that the file system or the kernel lacks this kind of rename, so the
    // hard link below is tried. Other errors, such as EEXIST or EXDEV, are the final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        error = lastError();
        return false;
    }
#endif
    // File systems without an atomic no-replace rename: a hard link fails when `to` exists.
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0) {
        error = lastError();
        return false;
    }
    ::unlinkat(fromFolder, from, 0);
    error.clear();
    return true;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code& error) {
    return renameWithoutReplacingAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), error);
}

std::optional<std::string> executablePath() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target without saying so and adds no NUL. A completely filled buffer
    // may therefore hold a cut path and is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

}  // namespace tessaline
