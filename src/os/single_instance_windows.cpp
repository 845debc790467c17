// Single instance on Windows: a named mutex, and the hidden top-level window "FTP Server" that
// later launches find by name and send their folder with WM_COPYDATA.
#include <windows.h>

#include <boost/asio/post.hpp>
#include <iostream>
#include <thread>

#include "base/utf8.hpp"
#include "os/single_instance.hpp"

namespace tessaline::os {
namespace {

constexpr wchar_t mutexName[] = L"Tessaline.SingleInstance.9b2f4e61";
constexpr wchar_t windowTitle[] = L"FTP Server";
constexpr wchar_t windowClass[] = L"TessalineHandoffWindow";

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = utf8ToUtf16(text);
    return std::wstring(utf16.begin(), utf16.end());
}

struct Receiver {
    boost::asio::io_context* appLoop = nullptr;
    std::function<void(std::string)> receivePath;
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* receiver = reinterpret_cast<Receiver*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto path = pathFromCopyData(reinterpret_cast<const void*>(lParam));
        if (receiver && path) {
            // Posted while SendMessageW still blocks the sender, so paths keep their order.
            boost::asio::post(*receiver->appLoop, [receiver, path = *path] { receiver->receivePath(path); });
        }
        return TRUE;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class WindowsSingleInstance : public SingleInstance {
public:
    ~WindowsSingleInstance() override {
        stopListening();
        // The claim ends with this object, as on POSIX: a window that could not be drawn hands
        // over to the headless program in the same process, which claims afresh.
        if (mutex_) ::CloseHandle(mutex_);
    }

    void stopListening() override {
        if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        if (thread_.joinable()) thread_.join();
        window_ = nullptr;
    }

    bool claim() override {
        if (mutex_) return true;
        const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, mutexName);
        if (!mutex) return false;
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(mutex);
            return false;
        }
        mutex_ = mutex;
        return true;
    }

    void sendToExistingInstance(const std::string& path) override {
        const HWND window = ::FindWindowW(nullptr, windowTitle);
        if (!window) {
            std::cout << "No existing window found." << std::endl;
            return;
        }
        std::wstring text = wide(path);
        COPYDATASTRUCT data{};
        data.dwData = 0;
        data.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        data.lpData = text.data();
        ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    std::optional<std::string> listen(boost::asio::io_context& appLoop,
                                      std::function<void(std::string)> receivePath) override {
        receiver_.appLoop = &appLoop;
        receiver_.receivePath = std::move(receivePath);
        HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] {
            WNDCLASSW windowClassInfo{};
            windowClassInfo.lpfnWndProc = windowProcedure;
            windowClassInfo.hInstance = ::GetModuleHandleW(nullptr);
            windowClassInfo.lpszClassName = windowClass;
            ::RegisterClassW(&windowClassInfo);
            // A top-level window (not message-only), so FindWindowW finds it; never shown.
            window_ = ::CreateWindowExW(0, windowClass, windowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                                        nullptr, windowClassInfo.hInstance, nullptr);
            if (window_) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&receiver_));
            ::SetEvent(ready);
            MSG message;
            while (window_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        });
        ::WaitForSingleObject(ready, INFINITE);
        ::CloseHandle(ready);
        if (!window_) return "no window to receive them";
        return std::nullopt;
    }

private:
    Receiver receiver_;
    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;
    std::thread thread_;
};

}  // namespace

std::optional<std::string> pathFromCopyData(const void* copyDataRecord) {
    const auto* data = static_cast<const COPYDATASTRUCT*>(copyDataRecord);
    if (!data || !data->lpData) return std::nullopt;
    const auto* units = static_cast<const char16_t*>(data->lpData);
    std::u16string text(units, units + data->cbData / 2);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return utf16ToUtf8(text);
}

std::unique_ptr<SingleInstance> SingleInstance::create() { return std::make_unique<WindowsSingleInstance>(); }

}  // namespace tessaline::os
