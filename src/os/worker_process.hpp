#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::os {

// A long-lived child process spoken to through its standard input and output (its errors are
// discarded). Used from one thread at a time, except `kill`, which any thread may call.
class WorkerProcess {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~WorkerProcess() = default;

    // Starts `arguments` (the program first, no shell). Nothing when it cannot be started.
    static std::unique_ptr<WorkerProcess> start(const std::vector<std::string>& arguments);

    // False when the child no longer takes input.
    virtual bool send(std::string_view bytes) = 0;
    // The next line of output without its line end, or nothing when the child ended, the line
    // grew beyond `limit`, or `deadline` passed first.
    virtual std::optional<std::string> readLine(Clock::time_point deadline, std::size_t limit) = 0;
    // Exactly `count` bytes of output, or nothing as for readLine.
    virtual std::optional<std::string> read(std::size_t count, Clock::time_point deadline) = 0;
    // Ends the child at once (safe from any thread, and more than once).
    virtual void kill() = 0;

    // Stops the child where it is, and lets it go on again (both safe from any thread, and more
    // than once). The time it spends stopped after the latest send does not count against the
    // deadlines of readLine and read.
    void pause();
    void resume();
    // `deadline` moved on by the time spent paused since the latest send.
    Clock::time_point shifted(Clock::time_point deadline);

protected:
    // A new request: the pauses of the ones before no longer count.
    void restartPauseCount();
    // The longest a reader waits before it looks at its shifted deadline again.
    static constexpr std::chrono::milliseconds recheck{100};

private:
    virtual void suspend(bool stopped) = 0;

    std::mutex pauseMutex_;
    bool paused_ = false;
    Clock::time_point pausedSince_{};
    Clock::duration pausedBefore_{};
};

}  // namespace tessaline::os
