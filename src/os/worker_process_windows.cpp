#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/native_file.hpp"
#include "base/utf8.hpp"
#include "os/child_process.hpp"
#include "os/worker_process.hpp"

namespace tessaline::os {
namespace {

// What a decoding child may take at most before Windows ends it.
constexpr SIZE_T childMemoryLimit = SIZE_T{2} << 30;

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = utf8ToUtf16(text);
    return std::wstring(utf16.begin(), utf16.end());
}

// Anonymous pipes have no timeouts: a thread reads the child's output as it comes, and the
// readers below wait for it with a deadline.
class WindowsWorkerProcess final : public WorkerProcess {
public:
    WindowsWorkerProcess(NativeFile job, NativeFile process, NativeFile input, NativeFile output)
        : job_(std::move(job)), process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {
        reader_ = std::thread([this] { readAll(); });
    }

    ~WindowsWorkerProcess() override {
        input_.reset();  // a child that reads its input to the end stops by itself
        kill();
        ::WaitForSingleObject(process_.get(), INFINITE);
        reader_.join();
    }

    bool send(std::string_view bytes) override {
        restartPauseCount();
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            if (!::WriteFile(input_.get(), bytes.data(), wanted, &written, nullptr) || written == 0) return false;
            bytes.remove_prefix(written);
        }
        return true;
    }

    std::optional<std::string> readLine(Clock::time_point deadline, std::size_t limit) override {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                if (end > limit) return std::nullopt;
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (pending_.size() > limit || !waitForMore(lock, deadline)) return std::nullopt;
        }
    }

    std::optional<std::string> read(std::size_t count, Clock::time_point deadline) override {
        std::unique_lock lock(mutex_);
        while (pending_.size() < count)
            if (!waitForMore(lock, deadline)) return std::nullopt;
        std::string bytes = pending_.substr(0, count);
        pending_.erase(0, count);
        return bytes;
    }

    void kill() override {
        if (!killed_.exchange(true)) ::TerminateProcess(process_.get(), 1);
    }

private:
    void readAll() {
        char chunk[64 * 1024];
        DWORD got = 0;
        while (::ReadFile(output_.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
            std::lock_guard lock(mutex_);
            pending_.append(chunk, got);
            arrived_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        arrived_.notify_all();
    }

    void suspend(bool stopped) override {
        // The whole process, whatever threads its decoders started.
        using ProcessCall = LONG(NTAPI*)(HANDLE);
        static const auto call = [](const char* name) {
            return reinterpret_cast<ProcessCall>(
                reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
        };
        static const ProcessCall suspendProcess = call("NtSuspendProcess");
        static const ProcessCall resumeProcess = call("NtResumeProcess");
        const ProcessCall change = stopped ? suspendProcess : resumeProcess;
        if (change && !killed_) change(process_.get());
    }

    // False when the child's output ended or the deadline passed with nothing new.
    bool waitForMore(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        const std::size_t had = pending_.size();
        const auto news = [&] { return ended_ || pending_.size() != had; };
        for (auto now = Clock::now(); !news() && now < shifted(deadline); now = Clock::now())
            arrived_.wait_until(lock, std::min(shifted(deadline), now + recheck), news);
        return pending_.size() != had;
    }

    NativeFile job_;  // closing it ends the child, should this program die first
    NativeFile process_;
    NativeFile input_;
    NativeFile output_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string pending_;
    bool ended_ = false;
    std::atomic<bool> killed_{false};
};

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return nullptr;
    std::vector<std::wstring> wideArguments;
    for (const auto& argument : arguments) wideArguments.push_back(wide(argument));
    std::wstring commandLine = windowsCommandLine(wideArguments);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0)) return nullptr;
    NativeFile childInput(inRead), input(inWrite);
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) return nullptr;
    NativeFile output(outRead), childOutput(outWrite);
    ::SetHandleInformation(input.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);

    NativeFile job(::CreateJobObjectW(nullptr, nullptr));
    if (job.isOpen()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = childMemoryLimit;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    // Only the pipe ends are inherited, nothing else this program has open.
    HANDLE inherited[] = {childInput.get(), childOutput.get()};
    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) return nullptr;
    ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = childInput.get();
    startup.StartupInfo.hStdOutput = childOutput.get();
    startup.StartupInfo.hStdError = nullptr;  // its warnings are of no use here
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                                              IDLE_PRIORITY_CLASS,
                                          nullptr, nullptr, &startup.StartupInfo, &process);
    ::DeleteProcThreadAttributeList(attributes);
    if (!started) return nullptr;
    NativeFile processHandle(process.hProcess);
    const NativeFile thread(process.hThread);
    if (job.isOpen()) ::AssignProcessToJobObject(job.get(), process.hProcess);
    ::ResumeThread(process.hThread);
    return std::make_unique<WindowsWorkerProcess>(std::move(job), std::move(processHandle), std::move(input),
                                                  std::move(output));
}

}  // namespace tessaline::os
