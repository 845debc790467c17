// Port reclamation on Linux: the processes with a TCP socket listening on the port are found through
// /proc, and only those running this program's own executable are ended.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string_view>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "os/port_reclaimer.hpp"

namespace tessaline::os {
namespace {

// Inodes of the TCP sockets (IPv4 and IPv6) bound to `port` on this machine.
std::set<std::string> listenerInodesOnPort(unsigned short port) {
    std::set<std::string> inodes;
    if (port == 0) return inodes;  // no socket holds port 0
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            const auto portOf = [](const std::string& address) {
                const auto colon = address.rfind(':');
                return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
            };
            // Only the local side: a connection *to* that port elsewhere does not hold it here.
            // Listeners only ("0A" is LISTEN): a connection whose local port has the same number
            // (one accepted there, or one that left from it) does not hold the port.
            constexpr std::string_view listening = "0A";
            if (state == listening && portOf(local) == port && inode != "0") inodes.insert(inode);
        }
    }
    return inodes;
}

bool holdsAnyOf(const std::string& pid, const std::set<std::string>& inodes) {
    const std::string fdDir = "/proc/" + pid + "/fd";
    std::error_code error;
    DirectoryReader descriptors(fdDir, error);
    while (const auto entry = descriptors.next(error)) {
        char target[128];
        const std::string link = fdDir + "/" + *entry;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(n));
        if (text.rfind("socket:[", 0) == 0 && inodes.count(text.substr(8, text.size() - 9))) return true;
    }
    return false;
}

std::string executableName(const std::string& pid) {
    char target[4096];
    const std::string link = "/proc/" + pid + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return baseName(path);
}

class PosixPortReclaimer : public PortReclaimer {
public:
    boost::asio::awaitable<void> killProcessOnPort(unsigned short port) override {
        try {
            reclaim(port);
        } catch (const std::exception&) {
            // Quietly: the caller goes on as after a normal run.
        }
        co_return;
    }

private:
    static void reclaim(unsigned short port) {
        const auto inodes = listenerInodesOnPort(port);
        if (inodes.empty()) return;
        const auto ownExe = executablePath();
        if (!ownExe) return;
        const std::string ownName = baseName(*ownExe);
        const std::string ownPid = std::to_string(::getpid());
        std::error_code error;
        DirectoryReader processes("/proc", error);
        std::vector<std::string> victims;
        while (const auto entry = processes.next(error)) {
            const std::string& pid = *entry;
            if (pid.find_first_not_of("0123456789") != std::string::npos || pid == "1" || pid == ownPid) continue;
            struct stat st {};
            if (::stat(("/proc/" + pid).c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
            const std::string name = executableName(pid);
            // Only this program's own processes: never a shell, a file manager or anything else.
            if (name != ownName) continue;
            if (holdsAnyOf(pid, inodes)) victims.push_back(pid);
        }
        for (const auto& pid : victims) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        // The port is free once the ended processes' sockets are gone; give them a moment.
        for (int attempt = 0; !victims.empty() && attempt < 100 && !listenerInodesOnPort(port).empty(); ++attempt)
            ::usleep(10 * 1000);
    }
};

}  // namespace

std::unique_ptr<PortReclaimer> PortReclaimer::create() { return std::make_unique<PosixPortReclaimer>(); }

}  // namespace tessaline::os
