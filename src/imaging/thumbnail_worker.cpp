#include "imaging/thumbnail_worker.hpp"

#include <QImageReader>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/thumbnail_protocol.hpp"
#include "imaging/thumbnail_decoder.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tessaline::imaging {
namespace {

// Enough for the largest picture allowed (100 megapixels at 4 bytes) and its scaled copy.
constexpr int allocationLimitMegabytes = 600;
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
constexpr rlim_t addressSpaceLimit = rlim_t{2} << 30;
#endif

// Thumbnails wait for transfers and the window, and a decoder gone wrong cannot eat the memory.
void limitThisProcess() {
#ifdef _WIN32
    ::SetPriorityClass(::GetCurrentProcess(), IDLE_PRIORITY_CLASS);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    ::setpriority(PRIO_PROCESS, 0, 19);
#ifdef __linux__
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
#endif
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer reserves terabytes of address space up front
    const rlimit memory{addressSpaceLimit, addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
#endif
    QImageReader::setAllocationLimit(allocationLimitMegabytes);
}


}  // namespace

int runThumbnailWorker() {
    limitThisProcess();
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto ask = parseThumbnailAsk(line);
        if (!ask) {
            std::cout << thumbnailFailedLine(false, "malformed request") << std::flush;
            continue;
        }
        const Thumbnail thumbnail = makeThumbnail(ask->path, ask->edge);
        if (thumbnail.made) {
            std::cout << thumbnailMadeLine(thumbnail.jpeg.size());
            std::cout.write(thumbnail.jpeg.data(), static_cast<std::streamsize>(thumbnail.jpeg.size()));
        } else {
            std::cout << thumbnailFailedLine(thumbnail.tooLarge, thumbnail.reason);
        }
        std::cout.flush();
    }
    return 0;
}

}  // namespace tessaline::imaging
