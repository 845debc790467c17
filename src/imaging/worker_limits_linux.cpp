#include "imaging/worker_limits.hpp"

#include <csignal>
#include <cstdlib>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaline::imaging {
namespace {

#ifndef __SANITIZE_ADDRESS__
constexpr rlim_t addressSpaceLimit = rlim_t{2} << 30;
#endif

}  // namespace

void limitThisProcess() {
    ::setpriority(PRIO_PROCESS, 0, 19);
    // Ended with the program, however it ends: a child it stopped for a transfer would otherwise
    // wait stopped for ever, never reading the end of its input.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) std::_Exit(0);
    // Stronger than the lowest priority: the decoder runs only on a core nothing else wants, and
    // reads the disk only when nothing else does, so a download beside it keeps its speed.
    const sched_param none{};
    ::sched_setscheduler(0, SCHED_IDLE, &none);
    constexpr int ioPriorityIdleClass = 3;
    constexpr int ioPriorityClassShift = 13;
    constexpr int ioPriorityWhoProcess = 1;
    ::syscall(SYS_ioprio_set, ioPriorityWhoProcess, 0, ioPriorityIdleClass << ioPriorityClassShift);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer reserves terabytes of address space up front
    const rlimit memory{addressSpaceLimit, addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
}

}  // namespace tessaline::imaging
