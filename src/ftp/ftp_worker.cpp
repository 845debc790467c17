#include "ftp/ftp_worker.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <stdexcept>

#include "base/ports.hpp"
#include "ftp/ftp_server.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;

struct WorkerCore : std::enable_shared_from_this<WorkerCore> {
    WorkerCore(std::function<void(WorkerMessage)> sendEvent, std::shared_ptr<LoginGate> loginGate)
        : events(std::move(sendEvent)), logins(std::move(loginGate)) {}

    void run() {
        // Keeps io.run() going while nothing is pending; otherwise the thread would end before the
        // first command came.
        auto guard = asio::make_work_guard(io);
        events(CommandPort(shared_from_this()));
        io.run();
    }

    void event(const std::string& type, const std::string& message) { events("EVENT:" + type + ":" + message); }

    void handle(const FtpMessage& message) {
        try {
            if (message.command == "start")
                start(message.arguments);
            else if (message.command == "stop")
                stop();
        } catch (const std::exception& error) {
            // An exception that left the handler would pass through io.run() and end the process,
            // so a failed command becomes an event.
            event("ERROR", error.what());
        }
    }

    template <typename T>
    static const T& argument(const std::map<std::string, FtpArgument>& arguments, const std::string& key) {
        const auto found = arguments.find(key);
        if (found == arguments.end() || !std::holds_alternative<T>(found->second))
            throw std::invalid_argument("missing or invalid argument \"" + key + "\"");
        return std::get<T>(found->second);
    }

    void start(const std::map<std::string, FtpArgument>& arguments) {
        if (server) {
            server->stop();
            server.reset();
        }
        FtpServerConfig config;
        const std::int64_t port = argument<std::int64_t>(arguments, "port");
        if (!isPortNumber(port)) throw std::invalid_argument("port " + std::to_string(port) + " is out of range");
        config.port = static_cast<unsigned short>(port);
        config.username = argument<std::string>(arguments, "username");
        config.password = argument<std::string>(arguments, "password");
        const std::string& directory = argument<std::string>(arguments, "directory");
        config.sharedDirectories = {directory};
        if (const auto found = arguments.find("anonymous");
            found != arguments.end() && std::holds_alternative<bool>(found->second))
            config.anonymous = std::get<bool>(found->second);

        // Posted by the worker's own thread, like every other event.
        config.reportError = [this](const std::string& text) { event("ERROR", text); };
        config.reportClient = [this](const std::string& address) { event("CLIENT", address); };
        config.logins = logins;
        server = std::make_unique<FtpServer>(io, std::move(config));
        boost::system::error_code error;
        server->start(error);
        if (error) throw std::runtime_error(error.message() + " (port " + std::to_string(port) + ")");
        event("START", "Server started on port " + std::to_string(port));
        event("INFO", "FTP Server is ready for connections");
        event("INFO", "Shared directory: " + directory);
        event("INFO", "Username: " + argument<std::string>(arguments, "username"));
    }

    void stop() {
        if (!server) return;
        server->stop();
        server.reset();
        event("STOP", "Server stopped");
        event("INFO", "All connections closed");
    }

    // Declared before the server: the server's sockets must go before their io_context.
    asio::io_context io{1};
    std::unique_ptr<FtpServer> server;
    std::function<void(WorkerMessage)> events;
    std::shared_ptr<LoginGate> logins;
};

void CommandPort::send(FtpMessage message) const {
    // The queued command holds the worker weakly: a terminated worker's queue must not keep it alive.
    asio::post(core_->io, [weak = std::weak_ptr<WorkerCore>(core_), message = std::move(message)] {
        if (const auto core = weak.lock()) core->handle(message);
    });
}

EventPort::EventPort(asio::any_io_executor executor, std::function<void(WorkerMessage)> listener,
                     std::function<void()> onClose)
    : executor_(std::move(executor)), listener_(std::move(listener)), onClose_(std::move(onClose)) {}

std::function<void(WorkerMessage)> EventPort::sender() {
    return [port = shared_from_this()](WorkerMessage message) {
        // Whether the port is closed is tested on delivery, so messages still queued when close()
        // runs are dropped too. The flag is a plain bool: close() belongs on the executor's
        // thread.
        asio::post(port->executor_, [port, message = std::move(message)]() mutable {
            if (!port->closed_) port->listener_(std::move(message));
        });
    };
}

void EventPort::close() {
    if (closed_) return;
    // Set before the callback, so that a close() made from inside it returns at once.
    closed_ = true;
    if (onClose_) onClose_();
}

FtpWorker::FtpWorker(std::function<void(WorkerMessage)> events, std::shared_ptr<LoginGate> logins)
    : core_(std::make_shared<WorkerCore>(std::move(events), std::move(logins))), thread_([core = core_] { core->run(); }) {}

FtpWorker::~FtpWorker() { terminate(); }

void FtpWorker::terminate() {
    // A second call, such as the destructor's, finds nothing to join. The worker's own thread must
    // not call this, as it cannot join itself.
    if (!thread_.joinable()) return;
    core_->io.stop();
    thread_.join();
    // The worker's thread has ended, so its server can be closed from here.
    core_->server.reset();
}

}  // namespace tessaline::ftp
