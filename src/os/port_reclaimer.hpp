#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::os {

// Ends leftover copies of this program that still hold a TCP port. Never fails towards its caller.
class PortReclaimer {
public:
    virtual ~PortReclaimer() = default;
    virtual boost::asio::awaitable<void> killProcessOnPort(unsigned short port) = 0;

    // The implementation for this OS.
    static std::unique_ptr<PortReclaimer> create();
};

// ---- The rules of the Windows tools' output, kept apart so they can be tested anywhere ----

// The process identifiers of the `netstat -ano` TCP lines of sockets listening on PORT (the local
// address ends in ":PORT" and the foreign one is the unspecified address with port 0, as netstat
// prints listeners in every language), in order of appearance (repeats kept). A connection
// that merely uses that port number, on either side, holds nothing a server needs.
std::vector<std::string> netstatCandidatePids(std::string_view output, unsigned short port);

enum class TasklistVerdict { skip, kill, leave };

// What to do with a process given its `tasklist /FO CSV` output: skip words win over kill words.
TasklistVerdict judgeTasklistOutput(std::string_view output, const std::vector<std::string>& killWords);

#ifdef _WIN32
// The kill step: `taskkill /F /PID pid`. False when the tool could not be run.
bool endProcessWithTaskkill(const std::string& pid);
#endif

}  // namespace tessaline::os
