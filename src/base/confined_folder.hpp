#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_access.hpp"

namespace tessaline {

// One entry of a folder: not empty, not "." or "..", without a separator (on Windows a back slash
// is one too).
inline bool isSingleEntryName(std::string_view name) {
#ifdef _WIN32
    constexpr std::string_view separators = "/\\";
#else
    constexpr std::string_view separators = "/";
#endif
    return !name.empty() && name != "." && name != ".." && name.find_first_of(separators) == std::string_view::npos;
}

// What ConfinedFolder::open does with a folder on the way that does not exist.
enum class MissingFolders { refuse, create };

// A folder reached from a root one step at a time without following a link, and held open: what
// is made, replaced or removed in it stays below the root even while links around it change.
// Every name given to it is one entry of this folder, never a path.
class ConfinedFolder {
public:
    ~ConfinedFolder();
    ConfinedFolder(ConfinedFolder&&) noexcept;
    ConfinedFolder& operator=(ConfinedFolder&&) noexcept;

    // Opens `root` (a real path, links already resolved), then each of `steps` below it in turn.
    // Each step is one entry (else invalid_argument); a step that is a link, or becomes one
    // meanwhile, is refused with too_many_symbolic_link_levels; with MissingFolders::create, missing steps are made one by
    // one on the way (and stay made when a later step fails).
    static std::optional<ConfinedFolder> open(const std::string& root, std::span<const std::string> steps,
                                              MissingFolders missing, std::error_code& error);

    // The entry itself, a link not followed (a link is `other`).
    FileStatus status(const std::string& name, std::error_code& error) const;
    // A new file; refused with file_exists when anything, a link included, has the name.
    WriteOnlyFile createFile(const std::string& name, std::error_code& error) const;
    void makeDirectory(const std::string& name, std::error_code& error) const;
    // Removes an empty folder; a link is refused (not_a_directory), never followed.
    void removeDirectory(const std::string& name, std::error_code& error) const;
    // Removes a file, or a link itself (never what it leads to).
    void removeFile(const std::string& name, std::error_code& error) const;
    // Renames `from` to `to`, replacing what `to` names in one step (a link there is replaced,
    // not followed).
    void replace(const std::string& from, const std::string& to, std::error_code& error) const;
    // The same, only when nothing has the name `to` (else file_exists and nothing changes).
    bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code& error) const;
    // Gives the file the nine rwx bits; where the OS has no such bits, nothing is done.
    void setPermissions(const std::string& name, unsigned permissions, std::error_code& error) const;

private:
    struct State;  // what each OS holds open
    explicit ConfinedFolder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessaline
