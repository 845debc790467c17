#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "base/login_gate.hpp"

namespace tessaline::ftp {

using FtpArgument = std::variant<std::int64_t, std::string, bool>;

// A command to the FTP worker: "start" with "port", "username", "password", "directory" (and
// "anonymous"), or "stop".
struct FtpMessage {
    std::string command;
    std::map<std::string, FtpArgument> arguments;
};

struct WorkerCore;

// The send side of the worker's command port: messages are copied and handled on the worker's
// thread one at a time, in the order sent.
class CommandPort {
public:
    void send(FtpMessage message) const;

private:
    friend struct WorkerCore;
    explicit CommandPort(std::shared_ptr<WorkerCore> core) : core_(std::move(core)) {}
    std::shared_ptr<WorkerCore> core_;
};

// What the worker sends: its command port once, first, then "EVENT:TYPE:message" texts.
using WorkerMessage = std::variant<CommandPort, std::string>;

// The receiving side of the worker's events, on the app loop. Messages are delivered to the
// listener on the app loop's thread, in the order sent, until the port is closed.
class EventPort : public std::enable_shared_from_this<EventPort> {
public:
    EventPort(boost::asio::any_io_executor executor, std::function<void(WorkerMessage)> listener,
              std::function<void()> onClose);

    // The send side, usable from any thread.
    std::function<void(WorkerMessage)> sender();

    // Stops delivery: messages sent later are dropped. Calls onClose once.
    void close();
    bool closed() const { return closed_; }

private:
    boost::asio::any_io_executor executor_;
    std::function<void(WorkerMessage)> listener_;
    std::function<void()> onClose_;
    bool closed_ = false;
};

// The worker thread with its own io_context, hosting at most one FTP server.
class FtpWorker {
public:
    // Starts the thread; its first message on `events` is its command port. Its servers pace
    // their logins with `logins` (shared with other threads), or with gates of their own.
    explicit FtpWorker(std::function<void(WorkerMessage)> events, std::shared_ptr<LoginGate> logins = nullptr);
    ~FtpWorker();
    FtpWorker(const FtpWorker&) = delete;
    FtpWorker& operator=(const FtpWorker&) = delete;

    // Ends the worker at once: queued commands are not run, its sockets are closed.
    void terminate();

private:
    std::shared_ptr<WorkerCore> core_;
    std::thread thread_;
};

}  // namespace tessaline::ftp
