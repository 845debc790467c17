// Confined folders on Windows: every folder from the root down is held open, without letting it be
// renamed or removed meanwhile, and a symbolic link or junction met on the way is refused; the
// entries are then reached by their full paths, links never followed.
#include "base/confined_folder.hpp"

#include <windows.h>

#include <vector>

#include "base/paths.hpp"

namespace tessaline {

namespace {

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::wstring wide(const std::string& path) { return pathFromUtf8(path).wstring(); }

// Held folders can be read and written in, but neither renamed nor removed while held.
NativeFile holdFolder(const std::wstring& path, DWORD flags) {
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    return NativeFile(h == INVALID_HANDLE_VALUE ? noNativeFile : h);
}

// A symbolic link or junction; other reparse points (files a cloud folder keeps online) are
// ordinary entries.
bool leadsElsewhere(const FILE_ATTRIBUTE_TAG_INFO& info) {
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
}

bool isLinkEntry(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    const NativeFile entry = holdFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
    FILE_ATTRIBUTE_TAG_INFO info{};
    return !entry.isOpen() ||
           !::GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &info, sizeof info) ||
           leadsElsewhere(info);
}

std::error_code mapped(std::error_code error) {
    switch (error.value()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_DIR_NOT_EMPTY: return std::make_error_code(std::errc::directory_not_empty);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    default: return error;
    }
}

}  // namespace

struct ConfinedFolder::State {
    std::string path;               // UTF-8, for the status of entries
    std::vector<NativeFile> held;   // the root and every step below it
    std::wstring entry(const std::string& name) const { return wide(joinPath(path, name)); }
};

ConfinedFolder::ConfinedFolder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConfinedFolder::~ConfinedFolder() = default;
ConfinedFolder::ConfinedFolder(ConfinedFolder&&) noexcept = default;
ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&&) noexcept = default;

std::optional<ConfinedFolder> ConfinedFolder::open(const std::string& root, std::span<const std::string> steps,
                                                   MissingFolders missing, std::error_code& error) {
    auto state = std::make_unique<State>();
    state->path = root;
    NativeFile top = holdFolder(wide(root), 0);
    if (!top.isOpen()) {
        error = mapped(lastError());
        return std::nullopt;
    }
    state->held.push_back(std::move(top));
    for (const std::string& step : steps) {
        if (!isSingleEntryName(step)) {
            error = std::make_error_code(std::errc::invalid_argument);
            return std::nullopt;
        }
        state->path = joinPath(state->path, step);
        const std::wstring path = wide(state->path);
        if (missing == MissingFolders::create && !::CreateDirectoryW(path.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            error = mapped(lastError());
            return std::nullopt;
        }
        // The entry itself, not what a link there leads to.
        NativeFile next = holdFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
        if (!next.isOpen()) {
            error = mapped(lastError());
            return std::nullopt;
        }
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (!::GetFileInformationByHandleEx(next.get(), FileAttributeTagInfo, &info, sizeof info)) {
            error = mapped(lastError());
            return std::nullopt;
        }
        if (leadsElsewhere(info)) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return std::nullopt;
        }
        if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = std::make_error_code(std::errc::not_a_directory);
            return std::nullopt;
        }
        state->held.push_back(std::move(next));
    }
    error.clear();
    return ConfinedFolder(std::move(state));
}

FileStatus ConfinedFolder::status(const std::string& name, std::error_code& error) const {
    return statNoFollow(joinPath(state_->path, name), error);
}

WriteOnlyFile ConfinedFolder::createFile(const std::string& name, std::error_code& error) const {
    // Sharing delete lets the finished file be moved into place while it is still open.
    const HANDLE h = ::CreateFileW(state_->entry(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = mapped(lastError());
        return {};
    }
    error.clear();
    return WriteOnlyFile(NativeFile(h));
}

void ConfinedFolder::makeDirectory(const std::string& name, std::error_code& error) const {
    error.clear();
    if (!::CreateDirectoryW(state_->entry(name).c_str(), nullptr)) error = mapped(lastError());
}

void ConfinedFolder::removeDirectory(const std::string& name, std::error_code& error) const {
    error.clear();
    const std::wstring path = state_->entry(name);
    // Removing a junction would remove the link; as on POSIX, only a real folder is removed.
    if (isLinkEntry(path)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return;
    }
    if (!::RemoveDirectoryW(path.c_str())) error = mapped(lastError());
}

void ConfinedFolder::removeFile(const std::string& name, std::error_code& error) const {
    error.clear();
    if (!::DeleteFileW(state_->entry(name).c_str())) error = mapped(lastError());
}

void ConfinedFolder::replace(const std::string& from, const std::string& to, std::error_code& error) const {
    error.clear();
    if (!::MoveFileExW(state_->entry(from).c_str(), state_->entry(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        error = mapped(lastError());
}

bool ConfinedFolder::renameWithoutReplacing(const std::string& from, const std::string& to,
                                            std::error_code& error) const {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    error.clear();
    if (::MoveFileExW(state_->entry(from).c_str(), state_->entry(to).c_str(), 0)) return true;
    error = mapped(lastError());
    return false;
}

void ConfinedFolder::setPermissions(const std::string&, unsigned, std::error_code& error) const { error.clear(); }

}  // namespace tessaline
