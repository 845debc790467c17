#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "os/worker_process.hpp"

extern char** environ;

namespace tessaline::os {
namespace {

class PosixWorkerProcess final : public WorkerProcess {
public:
    PosixWorkerProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

    ~PosixWorkerProcess() override {
        ::close(input_);  // a child that reads its input to the end stops by itself
        kill();
        ::close(output_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    bool send(std::string_view bytes) override {
        restartPauseCount();
        while (!bytes.empty()) {
            const ssize_t written = ::write(input_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    std::optional<std::string> readLine(Clock::time_point deadline, std::size_t limit) override {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                if (end > limit) return std::nullopt;
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (pending_.size() > limit || !fill(deadline)) return std::nullopt;
        }
    }

    std::optional<std::string> read(std::size_t count, Clock::time_point deadline) override {
        while (pending_.size() < count)
            if (!fill(deadline)) return std::nullopt;
        std::string bytes = pending_.substr(0, count);
        pending_.erase(0, count);
        return bytes;
    }

    void kill() override {
        if (!killed_.exchange(true)) ::kill(pid_, SIGKILL);
    }

private:
    void suspend(bool stopped) override {
        if (!killed_) ::kill(pid_, stopped ? SIGSTOP : SIGCONT);
    }

    // Appends what the child has written by the deadline; false when it ended or timed out.
    bool fill(Clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(shifted(deadline) - Clock::now()).count();
            if (left <= 0) return false;
            pollfd watched{output_, POLLIN, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, recheck.count())));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            if (ready == 0) continue;
            char chunk[64 * 1024];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            pending_.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
    }

    pid_t pid_;
    int input_;
    int output_;
    std::string pending_;
    std::atomic<bool> killed_{false};
};

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return nullptr;
    // A child that died between two requests must not take the program down with SIGPIPE.
    static const bool pipeSignalIgnored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)pipeSignalIgnored;
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Sockets are not all opened close-on-exec: a child holding a listening socket would keep the
    // port taken after the server stops.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (failed != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return nullptr;
    }
    return std::make_unique<PosixWorkerProcess>(pid, toChild[1], fromChild[0]);
}

}  // namespace tessaline::os
