// Port reclamation on Windows with the system's own tools: netstat and findstr find the
// processes on the port, tasklist names them, taskkill ends leftover copies of this program.
#include <windows.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "os/child_process.hpp"
#include "os/port_reclaimer.hpp"

namespace tessaline::os {
namespace {

class WindowsPortReclaimer : public PortReclaimer {
public:
    boost::asio::awaitable<void> killProcessOnPort(unsigned short port) override {
        // The tools are waited for on a pool thread, so the app loop keeps running.
        co_await boost::asio::co_spawn(
            pool_,
            [port]() -> boost::asio::awaitable<void> {
                reclaim(port);
                co_return;
            },
            boost::asio::use_awaitable);
    }

private:
    static void reclaim(unsigned short port) {
        const auto found = runChild({"cmd", "/c", "netstat -ano | findstr :" + std::to_string(port)});
        if (!found || found->output.empty()) return;
        const auto exe = executablePath();
        const std::vector<std::string> killWords = {toLowerAscii(exe ? baseName(*exe) : "tessaline.exe")};
        const std::string ownPid = std::to_string(::GetCurrentProcessId());
        for (const auto& pid : netstatCandidatePids(found->output, port)) {
            const auto listed = runChild({"tasklist", "/FI", "PID eq " + pid, "/FO", "CSV"});
            if (!listed) return;
            // Whatever the tools say, this process never ends itself.
            if (pid == ownPid) continue;
            if (judgeTasklistOutput(listed->output, killWords) == TasklistVerdict::kill) {
                if (!endProcessWithTaskkill(pid)) return;
            }
        }
    }

    boost::asio::thread_pool pool_{1};
};

}  // namespace

bool endProcessWithTaskkill(const std::string& pid) { return runChild({"taskkill", "/F", "/PID", pid}).has_value(); }

std::unique_ptr<PortReclaimer> PortReclaimer::create() { return std::make_unique<WindowsPortReclaimer>(); }

}  // namespace tessaline::os
