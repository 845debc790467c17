// Test helper: sends a folder with WM_COPYDATA to one chosen window titled "FTP Server", as a
// second launch does to whichever it finds first. The program has two such windows: its hidden
// handoff receiver and, with the window, the Qt window.
//   send_to_titled_window receiver|window PATH
// Prints the class of the window it sent to; exit code 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
    bool wantReceiver = true;
    HWND found = nullptr;
    wchar_t className[256] = {};
};

BOOL CALLBACK visit(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (std::wstring(title) != L"FTP Server") return TRUE;
    wchar_t className[256] = {};
    ::GetClassNameW(window, className, 256);
    const bool isReceiver = std::wstring(className) == L"TessalineHandoffWindow";
    if (isReceiver != search->wantReceiver) return TRUE;
    search->found = window;
    ::wcscpy(search->className, className);
    return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: send_to_titled_window receiver|window PATH\n", stderr);
        return 2;
    }
    Search search;
    search.wantReceiver = std::wstring(argv[1]) == L"receiver";
    ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        std::fputs("no such window\n", stderr);
        return 1;
    }
    std::wstring path(argv[2]);
    COPYDATASTRUCT data{};
    data.cbData = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    data.lpData = path.data();
    ::SendMessageW(search.found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    std::printf("%ls\n", search.className);
    return 0;
}
