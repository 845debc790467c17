// Single instance on POSIX systems: a lock file held for the life of the process and a local
// socket in the user's private runtime folder; the path travels as UTF-16LE text ending in a
// zero code unit, and the receiver answers one byte once it has taken it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "base/native_file.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "os/single_instance.hpp"

namespace tessaline::os {
namespace {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
constexpr std::size_t maxMessage = 256 * 1024;

// A folder only this user can use: <XDG_RUNTIME_DIR>/tessaline, or /tmp/tessaline-<uid>.
std::optional<std::string> privateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && *runtime) {
        folder = joinPath(runtime, "tessaline");
    } else {
        const char* tmp = std::getenv("TMPDIR");
        folder = joinPath(tmp && *tmp ? tmp : "/tmp", "tessaline-" + std::to_string(::getuid()));
    }
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // Someone else's folder, or one others may write into, is not ours to trust.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return std::nullopt;
    return folder;
}

std::string toMessage(const std::string& path) {
    const std::u16string text = utf8ToUtf16(path) + u'\0';
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::optional<std::string> fromMessage(const std::string& bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return utf16ToUtf8(text);
}

class PosixSingleInstance : public SingleInstance {
public:
    bool claim() override {
        folder_ = privateFolder();
        if (!folder_) return false;
        const std::string lockPath = joinPath(*folder_, "instance.lock");
        lock_ = NativeFile(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock_.isOpen()) return false;
        return ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0;
    }

    void sendToExistingInstance(const std::string& path) override {
        const auto folder = folder_ ? folder_ : privateFolder();
        if (!folder || !send(joinPath(*folder, "handoff.sock"), toMessage(path)))
            std::cout << "No existing window found." << std::endl;
    }

    std::optional<std::string> listen(asio::io_context& appLoop, std::function<void(std::string)> receivePath) override {
        if (!folder_) return "no folder for the handoff socket";
        const std::string socketPath = joinPath(*folder_, "handoff.sock");
        ::unlink(socketPath.c_str());  // left by an earlier instance: we hold the lock now
        acceptor_.emplace(appLoop);
        boost::system::error_code ec;
        acceptor_->open(local(), ec);
        if (!ec) acceptor_->bind(local::endpoint(socketPath), ec);
        if (!ec) ::chmod(socketPath.c_str(), 0600);
        if (!ec) acceptor_->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return ec.message();
        asio::co_spawn(appLoop, acceptLoop(*acceptor_, std::move(receivePath)), asio::detached);
        return std::nullopt;
    }

    void stopListening() override { acceptor_.reset(); }

private:
    static bool send(const std::string& socketPath, const std::string& message) {
        const NativeFile connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.isOpen()) return false;
        const int fd = connection.get();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof address.sun_path) return false;
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        for (std::size_t sent = 0; ok && sent < message.size();) {
            const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            ok = n > 0;
            if (ok) sent += static_cast<std::size_t>(n);
        }
        char ack = 0;
        return ok && ::shutdown(fd, SHUT_WR) == 0 && ::recv(fd, &ack, 1, 0) == 1;
    }

    static asio::awaitable<void> acceptLoop(local::acceptor& acceptor, std::function<void(std::string)> receivePath) {
        for (;;) {
            auto [ec, peer] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::operation_aborted) co_return;
            if (ec) continue;
            // Handled one at a time, so paths arrive in the order they were sent.
            co_await receiveOne(std::move(peer), receivePath);
        }
    }

    static asio::awaitable<void> receiveOne(local::socket socket, const std::function<void(std::string)>& receivePath) {
        const auto peer = std::make_shared<local::socket>(std::move(socket));
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer->native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid())
            co_return;  // only this user's own launches may hand over a folder
        asio::steady_timer timeout(peer->get_executor(), std::chrono::seconds(5));
        timeout.async_wait([peer](const boost::system::error_code& ec) {
            boost::system::error_code ignored;
            if (!ec) peer->cancel(ignored);
        });
        std::string message;
        auto [ec, n] = co_await asio::async_read(*peer, asio::dynamic_buffer(message, maxMessage),
                                                 asio::as_tuple(asio::use_awaitable));
        timeout.cancel();
        if (ec != asio::error::eof) co_return;
        const auto path = fromMessage(message);
        if (!path) co_return;
        receivePath(*path);
        const char ack = 1;
        co_await asio::async_write(*peer, asio::buffer(&ack, 1), asio::as_tuple(asio::use_awaitable));
    }

    std::optional<std::string> folder_;
    NativeFile lock_;  // held, and so locked, while this instance runs
    std::optional<local::acceptor> acceptor_;
};

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::create() { return std::make_unique<PosixSingleInstance>(); }

}  // namespace tessaline::os
