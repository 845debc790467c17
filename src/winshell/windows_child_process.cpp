/*
 * Runs a child process without a console window and gathers its standard output and standard error
 * in memory. Each stream has its own pipe and reader thread; the caller's thread waits for the
 * exit or the timeout and joins both readers before it returns the result.
 */
#include <windows.h>

#include <thread>

#include "base/utf8.hpp"
#include "winshell/child_process.hpp"

namespace tessaline::winshell {
namespace {

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = utf8ToUtf16(text);
    return std::wstring(utf16.begin(), utf16.end());
}

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

void drain(HANDLE pipe, std::string& out) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
}

}  // namespace

std::optional<ChildResult> runChild(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    if (arguments.empty()) return std::nullopt;
    std::vector<std::wstring> wideArguments;
    for (const auto& argument : arguments) wideArguments.push_back(wide(argument));
    std::wstring commandLine = windowsCommandLine(wideArguments);

    // Both ends are created inheritable; the read ends lose the flag below, so the child gets no
    // copy of them.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(&outRead.h, &outWrite.h, &inherit, 0) || !::CreatePipe(&errRead.h, &errWrite.h, &inherit, 0))
        return std::nullopt;
    ::SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead.h, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite.h;
    startup.hStdError = errWrite.h;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process))
        return std::nullopt;
    // A reader sees the end of its pipe only once every write handle is closed, so the parent
    // gives up its own copies here. Setting them to null keeps ~Handle from closing them again.
    Handle processHandle{process.hProcess}, threadHandle{process.hThread};
    ::CloseHandle(outWrite.h);
    outWrite.h = nullptr;
    ::CloseHandle(errWrite.h);
    errWrite.h = nullptr;

    ChildResult result;
    // Both pipes are emptied at the same time: read one after the other, a child that fills the
    // waiting pipe would block and not exit.
    std::thread errors([&] { drain(errRead.h, result.errors); });
    std::thread output([&] { drain(outRead.h, result.output); });
    // A child that overruns is ended with exit code 1 and still yields a result. Termination is
    // asynchronous, hence the second wait before the exit code is read.
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    output.join();
    errors.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    return result;
}

}  // namespace tessaline::winshell
