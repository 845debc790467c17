// Windows shell duties for real, under Windows or Wine: child processes, the kill step of port
// reclamation and the Explorer context-menu keys read back from the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/child_process.hpp"
#include "os/context_menu.hpp"
#include "os/port_reclaimer.hpp"

using namespace tessaline::os;

namespace {

// Explorer reads the first key for a right click on a folder and the second for one on the empty
// space inside an open folder.
constexpr const wchar_t* folderKey = L"Software\\Classes\\Directory\\shell\\DaradUdozirIdeDIV";
constexpr const wchar_t* backgroundKey = L"Software\\Classes\\Directory\\Background\\shell\\DaradUdozirIdeDIV";

// Asks twice: the first call, without a buffer, gives the size in bytes, and the second fills the
// string. A null name reads the key's default value; a missing value or one that is not REG_SZ
// gives nullopt.
std::optional<std::wstring> readValue(const std::wstring& key, const wchar_t* name) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The size counts bytes and includes the terminating null: two letters take 6 bytes, and 6 / 2
    // - 1 leaves 2 characters.
    value.resize(size / sizeof(wchar_t) - 1);
    return value;
}

bool keyExists(const std::wstring& key) {
    HKEY handle;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    ::RegCloseKey(handle);
    return true;
}

}  // namespace

TEST(WindowsChildProcess, RunsWithArgumentsAndReadsOutputAndExitCode) {
    const auto echo = runChild({"cmd", "/c", "echo hello world"});
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->exitCode, 0);
    EXPECT_NE(echo->output.find("hello world"), std::string::npos);
    const auto failing = runChild({"cmd", "/c", "exit 3"});
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->exitCode, 3);
    EXPECT_FALSE(runChild({"no-such-program-tessaline"}));
}

TEST(WindowsPortReclaimer, KillStepEndsTheProcess) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // ping sends about one echo a second, so this runs for about a minute, far beyond both waits
    // below: an exit within 10 seconds comes from the kill. CreateProcessW may write to the
    // command line, hence the mutable string.
    std::wstring command = L"cmd /c \"ping -n 60 127.0.0.1 > nul\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process));
    // Timing out here proves that the process was still running before the kill.
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(endProcessWithTaskkill(std::to_string(process.dwProcessId)));
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

TEST(WindowsContextMenu, AddTwiceRemoveTwiceWithQuotedPaths) {
    const auto menu = ContextMenu::create();
    menu->removeContextMenuEntry();  // removing what was never added succeeds
    const std::string exe = "C:\\Program Files\\Tess Aline\\tessaline.exe";
    for (int i = 0; i < 2; ++i) ASSERT_NO_THROW(menu->addContextMenuEntry(exe));
    EXPECT_EQ(readValue(folderKey, nullptr), L"Darad Udozir Ide-DIV");
    EXPECT_EQ(readValue(backgroundKey, nullptr), L"Darad Udozir Ide-DIV");
    // The quotes keep the spaces in the path from splitting it. Explorer puts the clicked folder
    // in place of %1, while the background entry uses %V for the open folder.
    EXPECT_EQ(readValue(std::wstring(folderKey) + L"\\command", nullptr),
              L"\"C:\\Program Files\\Tess Aline\\tessaline.exe\" \"%1\"");
    EXPECT_EQ(readValue(std::wstring(backgroundKey) + L"\\command", nullptr),
              L"\"C:\\Program Files\\Tess Aline\\tessaline.exe\" \"%V\"");
    const auto icon = readValue(folderKey, L"Icon");
    ASSERT_TRUE(icon);
    // Only the end is compared, as the temporary folder differs between machines; the attribute
    // query then shows that the icon really is on disk.
    EXPECT_TRUE(icon->ends_with(L"/ftp_app_temp/ftp.ico")) << std::string(icon->begin(), icon->end());
    EXPECT_NE(::GetFileAttributesW(icon->c_str()), INVALID_FILE_ATTRIBUTES);
    for (int i = 0; i < 2; ++i) ASSERT_NO_THROW(menu->removeContextMenuEntry());
    EXPECT_FALSE(keyExists(folderKey));
    EXPECT_FALSE(keyExists(backgroundKey));
}

TEST(WindowsContextMenu, WithoutAWritableTemporaryFolderTheKeysHaveNoIcon) {
    // A file where the icon's folder must go: the icon cannot be extracted.
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::filesystem::path blocker = std::filesystem::path(temp) / L"ftp_app_temp";
    // An earlier add may have left a folder here with the icon in it, and plain remove does not
    // delete a folder that has content.
    std::filesystem::remove_all(blocker);
    std::ofstream(blocker) << "in the way";
    const auto menu = ContextMenu::create();
    EXPECT_NO_THROW(menu->addContextMenuEntry("C:\\tessaline.exe"));
    // Cleared once the add is done, so that a later add can create the folder again.
    std::filesystem::remove(blocker);
    EXPECT_EQ(readValue(folderKey, nullptr), L"Darad Udozir Ide-DIV");
    EXPECT_FALSE(readValue(folderKey, L"Icon"));
    EXPECT_EQ(readValue(std::wstring(folderKey) + L"\\command", nullptr), L"\"C:\\tessaline.exe\" \"%1\"");
    menu->removeContextMenuEntry();
}
