// The folder menu entry on Linux desktops, for the current user: a desktop entry that opens
// folders with the program, a Dolphin service menu (Plasma 5 and 6 locations), a Nautilus script
// and a Nemo action. Each runs the program with the folder as its first argument.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "base/paths.hpp"
#include "base/embedded_assets.hpp"
#include "os/context_menu.hpp"

namespace tessaline::os {
namespace {

namespace fs = std::filesystem;

// One file of the menu entry. Adding gives it mode 0755 or 0644 by `executable`; removing uses
// only the path.
struct MenuFile {
    std::string relativePath;  // under the user's data folder
    bool executable = false;
    std::string content;
};

// An empty variable counts as unset, so an empty XDG_DATA_HOME falls through to HOME. Without
// either this throws, before any file is written or removed.
std::string dataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw std::runtime_error("HOME is not set");
    return joinPath(joinPath(home, ".local"), "share");
}

// One argument of a desktop entry's Exec key: quoted, with the characters the quoting reserves
// escaped, and then escaped again for the key's string value; '%' doubled as a literal percent.
std::string execArgument(const std::string& argument) {
    // First pass, the quoting: a$b%c becomes "a\$b%c", outer quotes included.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Second pass, over the quoted text: "a\$b%c" becomes "a\\$b%%c". It must come second, since
    // the backslashes added by the first pass have to be doubled too; one backslash in the path
    // ends up as four.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else value += c;
    }
    return value;
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& argument) {
    std::string out = "'";
    for (const char c : argument) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Builds the paths and texts without touching the disk. The paths depend on the label, not on the
// arguments, which lets removal pass empty strings to learn what to delete. After a change to a
// path or the label, removal no longer finds files written under the old one.
std::vector<MenuFile> menuFiles(const std::string& executable, const std::string& iconPath) {
    const std::string exec = execArgument(executable);
    const std::string label = contextMenuLabel;
    const std::string serviceMenu = "[Desktop Entry]\n"
                                    "Type=Service\n"
                                    "MimeType=inode/directory;\n"
                                    "Actions=shareFolderWithTessaline;\n"
                                    "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                                    "\n"
                                    "[Desktop Action shareFolderWithTessaline]\n"
                                    "Name=" + label + "\n"
                                    "Icon=" + iconPath + "\n"
                                    "Exec=" + exec + " %f\n";
    return {
        {"applications/tessaline-share-folder.desktop", false,
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + label + "\n"
         "Comment=Share this folder on the local network\n"
         "Icon=" + iconPath + "\n"
         "Exec=" + exec + " %f\n"
         "MimeType=inode/directory;\n"
         "NoDisplay=true\n"
         "Terminal=false\n"},
        {"kservices5/ServiceMenus/tessaline-share-folder.desktop", false, serviceMenu},
        {"kio/servicemenus/tessaline-share-folder.desktop", true, serviceMenu},
        // Nautilus runs scripts in the open folder with the selected names as arguments.
        {"nautilus/scripts/" + label, true,
         "#!/bin/sh\n"
         "# Shares the selected folder, or the open one, with Tessaline.\n"
         "if [ $# -gt 0 ]; then folder=$(realpath -- \"$1\"); else folder=$(pwd); fi\n"
         "exec " + shellQuoted(executable) + " \"$folder\"\n"},
        {"nemo/actions/tessaline-share-folder.nemo_action", false,
         "[Nemo Action]\n"
         "Name=" + label + "\n"
         "Icon-Name=" + iconPath + "\n"
         "Exec=" + exec + " %F\n"
         "Selection=any\n"
         "Extensions=dir;\n"},
    };
}

// Creates missing folders and replaces an existing file's content. Failures throw, and the caller
// decides whether they matter.
void writeFile(const fs::path& path, const std::string& content, bool executable) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The write is buffered, so a full disk may show only at the flush. A failed open is caught
    // here as well, since the stream stays in its failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    out.close();
    // Set explicitly, as a new file's mode depends on the umask and an existing file keeps its old
    // one.
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace);
}

class PosixContextMenu : public ContextMenu {
public:
    void addContextMenuEntry(const std::string& executablePath) override {
        const fs::path data = dataHome();
        const fs::path icon = data / "icons" / "tessaline-ftp.ico";
        // Stays empty unless the icon was written, so the entries do not point to an icon that
        // failed to copy.
        std::string iconPath;
        if (const auto bytes = findEmbeddedAsset("assets/ftp.ico")) {
            try {
                writeFile(icon, std::string(*bytes), false);
                iconPath = icon.string();
            } catch (const std::exception&) {
                // The entries work without an icon.
            }
        }
        // Unlike the icon, a failure here ends the work at once, and the files later in the list
        // are not written.
        for (const auto& file : menuFiles(executablePath, iconPath)) {
            try {
                writeFile(data / file.relativePath, file.content, file.executable);
            } catch (const std::exception& error) {
                throw std::runtime_error(std::string("Failed to add menu entry: ") + error.what());
            }
        }
    }

    void removeContextMenuEntry() override {
        const fs::path data = dataHome();
        for (const auto& file : menuFiles("", "")) {
            // With an error code, remove reports a missing file by its return value instead of
            // throwing, so removing twice succeeds. Other errors, such as a denied permission,
            // stop the loop.
            std::error_code error;
            fs::remove(data / file.relativePath, error);
            if (error && error != std::errc::no_such_file_or_directory)
                throw std::runtime_error("Failed to remove menu entry: " + (data / file.relativePath).string() + ": " +
                                         error.message());
        }
        std::error_code ignored;
        // Done last and with its failure ignored: by now the entries that name the icon are gone.
        fs::remove(data / "icons" / "tessaline-ftp.ico", ignored);
    }
};

}  // namespace

std::unique_ptr<ContextMenu> ContextMenu::create() { return std::make_unique<PosixContextMenu>(); }

}  // namespace tessaline::os
