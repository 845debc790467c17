#include "ftp/ftp_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/file_access.hpp"
#include "base/stall_watchdog.hpp"
#include "ftp/command_parser.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t maxLineLength = 8192;

// The client's address (unspecified when the connection is already gone).
asio::ip::address peerOf(const asio::ip::tcp::socket& socket) {
    // The overload with an error code is needed because the constructor calls this, and a client
    // that has already left must not make it throw.
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    return ec ? asio::ip::address() : remote.address();
}

}  // namespace

FtpSession::FtpSession(tcp::socket control, std::shared_ptr<const SessionSettings> settings)
    : control_(std::move(control)),
      settings_(std::move(settings)),
      data_(control_.get_executor(), peerOf(control_), settings_->config.passiveWait),
      outboxDrained_(control_.get_executor()) {
    const auto peer = peerOf(control_);
    peerAddress_ = peer.is_unspecified() ? std::string("unknown") : peer.to_string();
    outboxDrained_.expires_at(asio::steady_timer::time_point::max());
    loginDeadline_ = std::chrono::steady_clock::now() + settings_->config.loginTimeout;
}

const FtpSession::CommandEntry* FtpSession::findCommand(std::string_view verb) {
    static const CommandEntry table[] = {
        {"USER", true, &FtpSession::user}, {"PASS", true, &FtpSession::pass}, {"QUIT", true, &FtpSession::quit},
        {"SYST", true, &FtpSession::syst}, {"NOOP", true, &FtpSession::noop}, {"FEAT", true, &FtpSession::feat},
        {"OPTS", true, &FtpSession::opts}, {"TYPE", false, &FtpSession::type}, {"PWD", false, &FtpSession::pwd},
        {"XPWD", false, &FtpSession::pwd}, {"CWD", false, &FtpSession::cwd},   {"CDUP", false, &FtpSession::cdup},
        {"MKD", false, &FtpSession::mkd},  {"XMKD", false, &FtpSession::mkd},  {"RMD", false, &FtpSession::rmd},
        {"XRMD", false, &FtpSession::rmd}, {"DELE", false, &FtpSession::dele}, {"SIZE", false, &FtpSession::size},
        {"MDTM", false, &FtpSession::mdtm}, {"PASV", false, &FtpSession::pasv}, {"EPSV", false, &FtpSession::epsv},
        {"PORT", false, &FtpSession::port},
        {"EPRT", false, &FtpSession::eprt}, {"LIST", false, &FtpSession::list}, {"NLST", false, &FtpSession::nlst},
        {"MLSD", false, &FtpSession::mlsd}, {"RETR", false, &FtpSession::retr}, {"STOR", false, &FtpSession::stor},
        {"ABOR", false, &FtpSession::abor},
    };
    for (const auto& entry : table)
        if (entry.verb == verb) return &entry;
    return nullptr;
}

// The session is passed in as a shared pointer and kept in the coroutine frame, so it lives at
// least as long as its command loop.
asio::awaitable<void> FtpSession::run(std::shared_ptr<FtpSession> self) {
    self->reply("220 Welcome to the FTP server");
    const auto& shares = self->settings_->tree.shares();
    // A client starts inside the first shared folder, not at the root. If that folder is not
    // there, it is told so and the session goes on from the default current_.
    if (!shares.empty()) {
        std::error_code error;
        if (statFollowingLinks(shares.front().localPath, error).kind == FileKind::directory)
            self->current_.segments = {shares.front().name};
        else
            self->reply("550 Failed to set starting directory");
    }

    // Kept outside the loop because one read can bring in several commands; what follows the first
    // line end waits here for the next round.
    std::string buffer;
    // Also outside the loop, since the timer's handler holds a reference to it.
    asio::steady_timer idle(self->control_.get_executor());
    while (!self->closed_) {
        // The next command is read only once the replies so far are out: a client that sends
        // without reading cannot make the session queue replies without end.
        co_await self->flushReplies();
        // The session may have been closed while the replies were going out, so the loop condition
        // alone is not enough.
        if (self->closed_) break;
        self->armIdleTimer(idle);
        auto [ec, length] =
            co_await asio::async_read_until(self->control_, asio::dynamic_buffer(buffer, maxLineLength), '\n', useTuple);
        idle.cancel();
        // Tested before ec, because the idle timer ends the read by cancelling it and the read
        // then fails as well. The other order would close the session without the 421.
        if (self->timedOut_) {
            self->reply("421 Timeout.");
            break;
        }
        if (ec || self->closed_) break;
        // length counts the line end: for NOOP followed by CR and LF it is 6, the line takes the
        // first 5 bytes, 6 are removed from the buffer, and dropping the CR below leaves the 4
        // letters. A bare LF is accepted too.
        std::string line = buffer.substr(0, length - 1);
        buffer.erase(0, length);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        co_await self->handleLine(line);
    }
    // Gives the last replies, such as the timeout notice, a chance to leave before the socket
    // closes.
    co_await self->flushReplies();
    self->close();
}

void FtpSession::armIdleTimer(asio::steady_timer& idle) {
    const auto& config = settings_->config;
    // The time to log in runs from the connection's start, however many commands come meanwhile.
    if (loggedIn_) {
        loginDeadline_.reset();
        idle.expires_after(config.idleTimeout);
    } else {
        if (!loginDeadline_) loginDeadline_ = std::chrono::steady_clock::now() + config.loginTimeout;
        idle.expires_at(*loginDeadline_);
    }
    idle.async_wait([weak = weak_from_this(), &idle](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (ec || !self || self->closed_) return;
        // A transfer under way keeps the session alive however long it takes.
        if (self->transfer_) {
            self->armIdleTimer(idle);
            return;
        }
        self->timedOut_ = true;
        boost::system::error_code ignored;
        self->control_.cancel(ignored);
    });
}

asio::awaitable<void> FtpSession::handleLine(const std::string& line) {
    const auto command = parseCommandLine(line);
    if (!command) {
        reply("500 Internal server error");
        co_return;
    }
    const CommandEntry* entry = findCommand(command->verb);
    // Before login an unknown verb gets the same 530 as a protected one; the 502 that names the
    // verb is for clients that are logged in.
    if (!loggedIn_ && (!entry || !entry->allowedBeforeLogin)) {
        reply("530 Not logged in");
        co_return;
    }
    if (!entry) {
        reply("502 Command not implemented " + command->verb + " " + command->argument);
        co_return;
    }
    bool failed = false;
    // An exception in a handler costs the client that one command: it is answered with a 500 and
    // the loop reads on.
    try {
        // command stays in this frame until the handler has finished, so handlers may keep using
        // the argument reference after they suspend.
        co_await (this->*(entry->handler))(command->argument);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) reply("500 Internal server error");
}

// Only queues the line and returns, so code that is not a coroutine can call it as well. The line
// end is added here and callers leave it off. After close the text is dropped.
void FtpSession::reply(std::string line) {
    if (closed_) return;
    outbox_.push_back(std::move(line) + "\r\n");
    if (writing_) return;
    // Set before the coroutine is spawned, so that a second reply made before it starts does not
    // begin a second writer. Two writes at once on the same socket could mix their bytes.
    writing_ = true;
    asio::co_spawn(control_.get_executor(), writeReplies(shared_from_this()), asio::detached);
}

// The unnamed parameter keeps the session alive while replies are written.
asio::awaitable<void> FtpSession::writeReplies(std::shared_ptr<FtpSession>) {
    // Tested again after each write, since replies queued during the suspension found writing_ set
    // and rely on this loop to send them.
    while (!outbox_.empty() && !closed_) {
        // Everything queued so far goes out in one write.
        std::string batch;
        for (auto& line : outbox_) batch += line;
        // Must come before the write: lines added while it is suspended belong to the next round
        // and would be lost if the outbox were cleared afterwards. batch itself has to stay
        // unchanged until the write is done.
        outbox_.clear();
        // A client that does not read its replies loses its session after the stall timeout.
        StallWatchdog<tcp::socket> watchdog(control_, settings_->config.stallTimeout);
        auto [ec, written] = co_await asio::async_write(control_, asio::buffer(batch), useTuple);
        if (ec || watchdog.expired()) {
            close();
            break;
        }
    }
    // Lines left over after a close or a failed write have nowhere to go.
    outbox_.clear();
    // Cleared before the signal, because a woken flushReplies looks at writing_ again and would
    // otherwise go back to waiting.
    writing_ = false;
    outboxDrained_.cancel();
}

// Returns at once when no writer is active. A wake-up only means that something changed, so the
// flag is tested again. Returning does not mean the replies arrived: the session may have closed,
// and callers that go on must look at closed_.
asio::awaitable<void> FtpSession::flushReplies() {
    while (writing_) co_await outboxDrained_.async_wait(useTuple);
}

void FtpSession::close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    control_.shutdown(tcp::socket::shutdown_both, ignored);
    control_.close(ignored);
    data_.close();
    if (transfer_) {
        transfer_->stop();
        transfer_.reset();
    }
    outboxDrained_.cancel();
}

}  // namespace tessaline::ftp
