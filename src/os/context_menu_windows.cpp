// The Explorer context-menu entries of the current user, written and removed with `reg`.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/ascii_case.hpp"
#include "base/embedded_assets.hpp"
#include "base/paths.hpp"
#include "os/child_process.hpp"
#include "os/context_menu.hpp"

namespace tessaline::os {
namespace {

// Explorer uses the first key for a click on a folder and the second for a click on the empty area
// inside an open one.
constexpr const char* folderKey = "Software\\Classes\\Directory\\shell\\DaradUdozirIdeDIV";
constexpr const char* backgroundKey = "Software\\Classes\\Directory\\Background\\shell\\DaradUdozirIdeDIV";

std::string temporaryDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small; in
    // both cases the buffer holds no usable path.
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring path(buffer, n);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return utf8FromPath(std::filesystem::path(path));
}

// The icon copied to <temp>/ftp_app_temp/ftp.ico; "" when that fails.
std::string extractIconToTemp() {
    try {
        const auto bytes = findEmbeddedAsset("assets/ftp.ico");
        const std::string temp = temporaryDirectory();
        if (!bytes || temp.empty()) return {};
        const std::string folder = temp + "/ftp_app_temp";
        const std::string file = folder + "/ftp.ico";
        std::filesystem::create_directories(pathFromUtf8(folder));
        std::ofstream out(pathFromUtf8(file), std::ios::binary | std::ios::trunc);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        // Checked before the path is returned, so an icon that could not be written is not put in
        // the registry.
        if (!out.flush()) return {};
        return file;
    } catch (const std::exception&) {
        return {};
    }
}

// Throws when reg cannot be started. A command that ran and failed comes back with its exit code,
// which the caller must check.
ChildResult reg(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"reg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = runChild(command);
    if (!result) throw std::runtime_error("cannot start reg");
    return *result;
}

// What reg says went wrong: its error output, or its standard output when it wrote its message
// there (Wine's reg does).
std::string errorText(const ChildResult& result) { return result.errors.empty() ? result.output : result.errors; }

void addRegistryEntry(const std::string& key, const std::string& executablePath) {
    // Explorer puts the clicked folder in place of %1. A click on the background has no selected
    // item, so %V gives the open folder there. For C:\t.exe and the folder key the command is
    // "C:\t.exe" "%1".
    const std::string placeholder = key.find("Background") != std::string::npos ? "%V" : "%1";
    const std::string command = "\"" + executablePath + "\" \"" + placeholder + "\"";
    const std::string fullKey = "HKEY_CURRENT_USER\\" + key;
    // /ve sets the key's default value, which Explorer shows as the label, and /f overwrites
    // without asking, so adding again updates the entry.
    const ChildResult label = reg({"add", fullKey, "/ve", "/d", contextMenuLabel, "/f"});
    if (label.exitCode != 0) throw std::runtime_error("Failed to add registry key: " + errorText(label));
    // The icon is optional: neither a failed copy nor a nonzero exit code from this command stops
    // the entry.
    if (const std::string icon = extractIconToTemp(); !icon.empty())
        reg({"add", fullKey, "/v", "Icon", "/t", "REG_SZ", "/d", icon, "/f"});
    const ChildResult commandKey = reg({"add", fullKey + "\\command", "/ve", "/d", command, "/f"});
    if (commandKey.exitCode != 0) throw std::runtime_error("Failed to add command key: " + errorText(commandKey));
}

// With `broad` a single fragment is enough, otherwise a whole phrase must occur: "could not find
// it" passes only the broad test.
bool meansMissing(const std::string& text, bool broad) {
    const std::string l = toLowerAscii(text);
    if (broad) return l.find("find") != std::string::npos || l.find("exist") != std::string::npos;
    for (const char* phrase : {"cannot find", "unable to find", "not found", "does not exist"})
        if (l.find(phrase) != std::string::npos) return true;
    return false;
}

void removeRegistryEntry(const std::string& key) {
    try {
        // Deleting the key takes its values and its command subkey along.
        const ChildResult result = reg({"delete", "HKEY_CURRENT_USER\\" + key, "/f"});
        if (result.exitCode == 0 || meansMissing(errorText(result), false)) return;
        throw std::runtime_error("Failed to remove registry key: " + errorText(result));
    } catch (const std::runtime_error& failure) {
        // Receives the throw above as well as the one from reg, so a failed delete has its text
        // tested a second time, now broadly. "cannot start reg" holds neither fragment and goes on
        // to the caller.
        if (meansMissing(failure.what(), true)) return;
        throw;
    }
}

class WindowsContextMenu : public ContextMenu {
public:
    void addContextMenuEntry(const std::string& executablePath) override {
        addRegistryEntry(folderKey, executablePath);
        addRegistryEntry(backgroundKey, executablePath);
    }

    void removeContextMenuEntry() override {
        removeRegistryEntry(folderKey);
        removeRegistryEntry(backgroundKey);
    }
};

}  // namespace

std::unique_ptr<ContextMenu> ContextMenu::create() { return std::make_unique<WindowsContextMenu>(); }

}  // namespace tessaline::os
