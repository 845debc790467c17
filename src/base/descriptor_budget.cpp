/*
 * Reads and raises the POSIX soft limit of open files; the budget reflects a raise only when asked
 * after it.
 */
#include "base/descriptor_budget.hpp"

#include <limits>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tessaline {

void raiseOpenFileLimit() {
#ifndef _WIN32
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
#endif
}

std::size_t descriptorBudget() {
#ifdef _WIN32
    return std::numeric_limits<std::size_t>::max();
#else
    rlimit limit{};
    // An unreadable or infinite limit counts as no limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(limit.rlim_cur);
#endif
}

}  // namespace tessaline
