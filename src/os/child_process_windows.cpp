/*
 * Starts a program with both of its output streams on pipes, collects them on two threads and
 * waits for its exit. The order matters: the pipes exist before the child, our write ends close
 * once it runs, and the threads start before the wait and are joined before the result is
 * returned.
 */
#include <windows.h>

#include <thread>

#include "base/native_file.hpp"
#include "base/utf8.hpp"
#include "os/child_process.hpp"

namespace tessaline::os {
namespace {

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = utf8ToUtf16(text);
    return std::wstring(utf16.begin(), utf16.end());
}

bool createPipe(NativeFile& readEnd, NativeFile& writeEnd, SECURITY_ATTRIBUTES& attributes) {
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (!::CreatePipe(&readHandle, &writeHandle, &attributes, 0)) return false;
    readEnd = NativeFile(readHandle);
    writeEnd = NativeFile(writeHandle);
    return true;
}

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

    // Handles made with this can be inherited by the child. The read ends lose that below, so of
    // the pipes only the write ends pass over.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    NativeFile outRead, outWrite, errRead, errWrite;
    if (!createPipe(outRead, outWrite, inherit) || !createPipe(errRead, errWrite, inherit)) return std::nullopt;
    ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process{};
    // The buffer must be writable, as CreateProcessW may change the command line in place. With no
    // application name given, the program is found from the first argument.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process))
        return std::nullopt;
    const NativeFile processHandle(process.hProcess), threadHandle(process.hThread);
    // The child holds its own copies; ours must go so the reads end when the child exits.
    outWrite.reset();
    errWrite.reset();

    ChildResult result;
    // One reader per pipe: a child that fills a pipe nobody reads blocks in its write and would
    // run into the timeout.
    std::thread errors([&] { drain(errRead.get(), result.errors); });
    std::thread output([&] { drain(outRead.get(), result.output); });
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    output.join();
    errors.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    // A child ended by the timeout reports 1, the code handed to TerminateProcess, along with the
    // output read until then.
    result.exitCode = static_cast<int>(code);
    return result;
}

}  // namespace tessaline::os
