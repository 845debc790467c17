// The trash as desktop file managers keep it: a `files` folder with the entries and an `info`
// folder with one NAME.trashinfo per entry (its original path and when it was deleted). Files on
// the home's file system go to the home trash ($XDG_DATA_HOME/Trash); files elsewhere to the
// trash at the top of their own file system, `$topdir/.Trash/$uid` when the administrator made a
// shared `.Trash`, else `$topdir/.Trash-$uid`. An entry only ever moves by rename, never by copy.
#include "base/recycle_bin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/percent_coding.hpp"
#include "base/posix_rename.hpp"
#include "base/user_folders.hpp"

namespace tessaline {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::optional<struct stat> statOf(const std::string& path, bool followLinks) {
    struct stat status {};
    const int result = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) return std::nullopt;
    return status;
}

// The home trash's parent: $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::optional<std::string> dataHome() {
    if (auto data = environmentValue("XDG_DATA_HOME"); data && data->starts_with('/')) return normalizePath(*data);
    if (auto home = environmentValue("HOME"); home && home->starts_with('/'))
        return joinPath(normalizePath(*home), ".local/share");
    return std::nullopt;
}

// The device of a path, or of its nearest existing folder above it when it does not exist yet.
std::optional<dev_t> deviceOfNearest(std::string path) {
    for (;;) {
        if (auto status = statOf(path, true)) return status->st_dev;
        if (path == "/") return std::nullopt;
        path = parentDirectory(path);
    }
}

// Makes every missing folder of `path` with the owner's rights only.
bool makeFoldersForOwner(const std::string& path, std::error_code& error) {
    if (auto status = statOf(path, true); status && S_ISDIR(status->st_mode)) return true;
    if (path != "/" && !makeFoldersForOwner(parentDirectory(path), error)) return false;
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    error = lastError();
    if (auto status = statOf(path, true); errno == EEXIST && status) {
        if (S_ISDIR(status->st_mode)) return true;
        error = std::make_error_code(std::errc::not_a_directory);
    }
    return false;
}

// A folder this user may keep a trash in: a real folder (not a link) that the user owns.
bool isOwnFolder(const std::string& path) {
    const auto status = statOf(path, false);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::getuid();
}

// The top folder of the file system `device` that holds `folder` (a real, absolute path).
std::string topOfFileSystem(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string above = parentDirectory(folder);
        const auto status = statOf(above, true);
        if (!status || status->st_dev != device) break;
        folder = above;
    }
    return folder;
}

struct TrashPlace {
    std::string folder;  // holds files/ and info/
    std::string topFolder;  // the file system's top for a top-folder trash; "" for the home trash
};

// Where an entry on the file system `device`, in the real folder `parent`, is trashed; nothing
// with `reason` said when there is no trash for it.
std::optional<TrashPlace> trashFor(const std::string& parent, dev_t device, std::string& reason) {
    std::error_code error;
    if (const auto data = dataHome(); data && deviceOfNearest(*data) == device) {
        TrashPlace home{joinPath(*data, "Trash"), ""};
        if (makeFoldersForOwner(home.folder, error)) return home;
        reason = "The trash folder " + home.folder + " could not be made: " + error.message();
        return std::nullopt;
    }
    const std::string top = topOfFileSystem(parent, device);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = joinPath(top, ".Trash");
    if (const auto status = statOf(shared, false);
        status && S_ISDIR(status->st_mode) && (status->st_mode & S_ISVTX) != 0) {
        const std::string own = joinPath(shared, uid);
        if ((::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && isOwnFolder(own)) return TrashPlace{own, top};
    }
    const std::string own = joinPath(top, ".Trash-" + uid);
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "This drive has no trash, and none could be made at " + own + ": " + lastError().message();
        return std::nullopt;
    }
    if (!isOwnFolder(own)) {
        reason = "This drive has no trash that can be used: " + own + " is not a folder of this user";
        return std::nullopt;
    }
    return TrashPlace{own, top};
}

// A path as the trash's records write it: every byte escaped but ASCII letters, digits,
// - _ . ~ and the slashes between the names.
std::string deletionDate(SystemTime when) {
    const std::tm fields = toLocalTime(when).fields;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    return text;
}

constexpr std::string_view infoSuffix = ".trashinfo";
constexpr std::size_t longestName = 255;

// The `attempt`th name for an entry called `name` in the trash: the name itself, then
// "a.2.txt", "a.3.txt", ... short enough that its .trashinfo name still fits.
std::string trashName(const std::string& name, int attempt) {
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    std::string stem = name.substr(0, dot);
    const std::string tail = (attempt > 1 ? "." + std::to_string(attempt) : "") + name.substr(dot);
    const std::size_t room = longestName - infoSuffix.size();
    if (stem.size() + tail.size() > room) {
        std::size_t keep = tail.size() < room ? room - tail.size() : 1;
        while (keep > 1 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + tail;
}

// Renames `from` to `to` unless something is at `to`. A folder on a file system without a
// one-step rename that refuses to replace is renamed after checking, in a folder of this user.
bool moveWithoutReplacing(const std::string& from, const std::string& to, std::error_code& error) {
    if (renameWithoutReplacingAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), error)) return true;
    const auto status = statOf(from, false);
    if (error != std::errc::operation_not_permitted || !status || !S_ISDIR(status->st_mode)) return false;
    if (statOf(to, false)) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = lastError();
        return false;
    }
    error.clear();
    return true;
}

// Drops the cached size of the folder `name` from the trash's directorysizes, so no reader takes
// an old folder's size for a new one of that name. The file is replaced in one step.
void forgetFolderSize(const std::string& trashFolder, const std::string& name) {
    const std::string sizesPath = joinPath(trashFolder, "directorysizes");
    std::error_code error;
    const auto sizes = readSmallFile(sizesPath, error, std::uint64_t{64} << 20);
    if (!sizes) return;
    std::string kept;
    bool dropped = false;
    std::size_t start = 0;
    while (start < sizes->size()) {
        std::size_t end = sizes->find('\n', start);
        if (end == std::string::npos) end = sizes->size();
        const std::string_view line = std::string_view(*sizes).substr(start, end - start);
        const std::size_t lastSpace = line.rfind(' ');
        if (lastSpace != std::string_view::npos && percentDecodeBytes(line.substr(lastSpace + 1)) == name) {
            dropped = true;
        } else if (!line.empty()) {
            kept.append(line).append("\n");
        }
        start = end + 1;
    }
    if (!dropped) return;
    std::string temporary = sizesPath + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return;
    const bool written = ::write(descriptor, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
    if (::close(descriptor) != 0 || !written || ::rename(temporary.c_str(), sizesPath.c_str()) != 0)
        ::unlink(temporary.c_str());
}

bool writeNewFile(const std::string& path, const std::string& text, std::error_code& error) {
    error.clear();
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        error = lastError();
        return false;
    }
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) error = lastError();
    else if (static_cast<std::size_t>(written) != text.size()) error = std::make_error_code(std::errc::no_space_on_device);
    if (::close(descriptor) != 0 && !error) error = lastError();
    if (error) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}


TrashOutcome failure(std::error_code error) {
    return TrashOutcome::refused(TrashOutcome::Result::failed, error.message(), error);
}

}  // namespace

TrashOutcome moveToTrash(const std::string& path) {
    const std::string given = normalizePath(path);
    const std::string name = baseName(given);
    if (name.empty() || name == "." || name == "..") return failure(std::make_error_code(std::errc::invalid_argument));
    std::error_code error;
    const auto parent = realPath(parentDirectory(given), error);
    if (!parent) return failure(error);
    const std::string original = joinPath(*parent, name);
    const auto status = statOf(original, false);
    if (!status) return failure(lastError());

    std::string reason;
    const auto place = trashFor(*parent, status->st_dev, reason);
    if (!place) return TrashOutcome::refused(TrashOutcome::Result::noTrash, reason);
    const std::string files = joinPath(place->folder, "files");
    const std::string info = joinPath(place->folder, "info");
    if (!makeFoldersForOwner(files, error) || !makeFoldersForOwner(info, error))
        return TrashOutcome::refused(TrashOutcome::Result::noTrash,
                       "The trash folder " + place->folder + " could not be made: " + error.message(), error);
    if (deviceOfNearest(files) != status->st_dev)
        return TrashOutcome::refused(TrashOutcome::Result::noTrash, "The trash is on another drive than " + original);

    const std::string recorded =
        place->topFolder.empty()
            ? original
            : original.substr(place->topFolder == "/" ? 1 : place->topFolder.size() + 1);
    TrashOutcome outcome;
    outcome.record.originalPath = original;
    outcome.record.deletedAt = std::chrono::system_clock::now();
    outcome.record.infoText = "[Trash Info]\nPath=" + percentEncodePath(recorded) +
                              "\nDeletionDate=" + deletionDate(outcome.record.deletedAt) + "\n";

    constexpr int attempts = 10000;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const std::string stored = trashName(name, attempt);
        const std::string infoPath = joinPath(info, stored + std::string(infoSuffix));
        if (!writeNewFile(infoPath, outcome.record.infoText, error)) {
            if (error == std::errc::file_exists) continue;
            return failure(error);
        }
        const std::string keptAt = joinPath(files, stored);
        if (!moveWithoutReplacing(original, keptAt, error)) {
            ::unlink(infoPath.c_str());
            if (error == std::errc::file_exists || error == std::errc::directory_not_empty) continue;
            if (error == std::errc::cross_device_link)
                return TrashOutcome::refused(TrashOutcome::Result::noTrash, "The trash is on another drive than " + original);
            return failure(error);
        }
        if (S_ISDIR(status->st_mode)) forgetFolderSize(place->folder, stored);
        outcome.result = TrashOutcome::Result::trashed;
        outcome.record.keptAt = keptAt;
        outcome.record.infoPath = infoPath;
        return outcome;
    }
    return failure(std::make_error_code(std::errc::file_exists));
}

RestoreOutcome restoreFromTrash(const TrashRecord& record, const std::string& destination) {
    RestoreOutcome outcome;
    std::error_code error;
    const auto info = readSmallFile(record.infoPath, error);
    const auto status = statOf(record.keptAt, false);
    if (!info || *info != record.infoText || !status) {
        outcome.result = RestoreOutcome::Result::gone;
        outcome.reason = "It is no longer in the trash";
        return outcome;
    }
    if (!moveWithoutReplacing(record.keptAt, destination, error)) {
        outcome.error = error;
        outcome.reason = error == std::errc::file_exists ? "Something is already at " + destination
                         : error == std::errc::cross_device_link
                             ? destination + " is on another drive than the trash"
                             : error.message();
        return outcome;
    }
    ::unlink(record.infoPath.c_str());
    const std::string trashFolder = parentDirectory(parentDirectory(record.keptAt));
    if (S_ISDIR(status->st_mode)) forgetFolderSize(trashFolder, baseName(record.keptAt));
    outcome.result = RestoreOutcome::Result::restored;
    outcome.path = destination;
    return outcome;
}

std::string_view trashName() { return "trash"; }

}  // namespace tessaline
