/*
 * Serves one FTP client from greeting to close. A loop reads one line at a time, looks its verb up
 * in a table and awaits the handler, and handlers answer by queueing text for a single writer
 * coroutine. Transfers run in coroutines of their own beside that loop and give their final reply
 * when they end. These parts hold the session through shared pointers and meet in a few fields:
 * closed_ tells them to stop, transfer_ is the transfer under way, and writing_ says that a writer
 * is active.
 */
#include "ftp/ftp_session.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/login_throttle.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/socket_file_sender.hpp"
#include "base/stall_watchdog.hpp"
#include "ftp/command_parser.hpp"
#include "ftp/listing_format.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Network errors arrive as values, so a client hanging up or a read being cancelled is handled in
// line and not as an exception.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
// Bounds the input held for one session. When this many bytes hold no line end, the read fails and
// the session closes.
constexpr std::size_t maxLineLength = 8192;
// A listing is sent each time it reaches 65,536 bytes, so a large folder is not held in memory as
// a whole.
constexpr std::size_t listingBatch = 64 * 1024;
// Each upload has a buffer of 1,048,576 bytes, the most that is read before it goes to the file.
constexpr std::size_t receiveChunk = 1 << 20;

// Leading, trailing and repeated spaces produce no empty words: "  UTF8   ON " gives exactly two.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// The client's address (unspecified when the connection is already gone).
asio::ip::address peerOf(const asio::ip::tcp::socket& socket) {
    // The overload with an error code is needed because the constructor calls this, and a client
    // that has already left must not make it throw.
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    return ec ? asio::ip::address() : remote.address();
}

// A failure as a reply gives it: the reason and the path as the client named it (never the
// folder on this computer).
std::string describe(const std::error_code& error, const std::string& clientPath) {
    return error.message() + ": " + clientPath;
}

// Status of an entry for a listing line; a dangling link is described by the link itself.
std::optional<EntryFacts> entryFacts(const std::string& path, std::string name) {
    std::error_code error;
    // Following the link first makes a link to a folder appear as a folder, with the target's size
    // and time.
    FileStatus status = statFollowingLinks(path, error);
    if (error || status.kind == FileKind::missing) status = statNoFollow(path, error);
    // When both lookups fail, the entry has probably vanished since its name was read; the callers
    // then leave it out and go on with the listing.
    if (error || status.kind == FileKind::missing) return std::nullopt;
    return EntryFacts{std::move(name), status.kind == FileKind::directory, status.permissions, status.size,
                      status.modified};
}

}  // namespace

// Shared between the session and the transfer coroutine, so either side can use the socket while
// the other is suspended or has let go. Whoever sets aborted takes over closing the socket, and
// the coroutine then ends without a reply.
struct FtpSession::Transfer {
    explicit Transfer(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    bool aborted = false;
};

// data_ and outboxDrained_ take their executor and peer from control_, so control_ has to be
// initialized before them; that order follows the member declarations, not this list.
FtpSession::FtpSession(tcp::socket control, std::shared_ptr<const SessionSettings> settings)
    : control_(std::move(control)),
      settings_(std::move(settings)),
      data_(control_.get_executor(), peerOf(control_), settings_->config.passiveWait),
      outboxDrained_(control_.get_executor()) {
    const auto peer = peerOf(control_);
    // Clients whose address could not be read share the single name "unknown" at the login gate.
    peerAddress_ = peer.is_unspecified() ? std::string("unknown") : peer.to_string();
    // The timer is a signal for flushReplies and is not meant to expire; the writer cancels it
    // when the outbox is empty.
    outboxDrained_.expires_at(asio::steady_timer::time_point::max());
}

// The comparison is exact, so the verb has to arrive in the capitals used here. The flag in each
// row says whether the command works before login, and several verbs may share a handler, as PWD
// and XPWD do. An unknown verb gives null.
const FtpSession::CommandEntry* FtpSession::findCommand(std::string_view verb) {
    static const CommandEntry table[] = {
        {"USER", true, &FtpSession::user}, {"PASS", true, &FtpSession::pass}, {"QUIT", true, &FtpSession::quit},
        {"SYST", true, &FtpSession::syst}, {"NOOP", true, &FtpSession::noop}, {"FEAT", true, &FtpSession::feat},
        {"OPTS", true, &FtpSession::opts}, {"TYPE", false, &FtpSession::type}, {"PWD", false, &FtpSession::pwd},
        {"XPWD", false, &FtpSession::pwd}, {"CWD", false, &FtpSession::cwd},   {"CDUP", false, &FtpSession::cdup},
        {"MKD", false, &FtpSession::mkd},  {"XMKD", false, &FtpSession::mkd},  {"RMD", false, &FtpSession::rmd},
        {"XRMD", false, &FtpSession::rmd}, {"DELE", false, &FtpSession::dele}, {"SIZE", false, &FtpSession::size},
        {"MDTM", false, &FtpSession::mdtm}, {"PASV", false, &FtpSession::pasv}, {"EPSV", false, &FtpSession::epsv},
        {"PORT", false, &FtpSession::port}, {"LIST", false, &FtpSession::list}, {"NLST", false, &FtpSession::nlst},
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

// Called before each read, so each command starts a fresh period, and a login or logout takes
// effect from the next read on.
void FtpSession::armIdleTimer(asio::steady_timer& idle) {
    const auto& config = settings_->config;
    idle.expires_after(loggedIn_ ? config.idleTimeout : config.loginTimeout);
    // The timer belongs to the frame of run, which closes the session before it returns. A handler
    // that runs late therefore stops at the checks below and does not touch idle.
    idle.async_wait([weak = weak_from_this(), &idle](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (ec || !self || self->closed_) return;
        // A transfer under way keeps the session alive however long it takes.
        if (self->transfer_) {
            // A whole new period begins, and its remainder still applies once the transfer is
            // over: with five minutes, a transfer that ends one minute into the period leaves the
            // client four.
            self->armIdleTimer(idle);
            return;
        }
        // The flag has to be set before the cancelled read resumes. The socket is cancelled and
        // not closed, because run still has to send the 421 over it.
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

// May be called from a handler, the writer, the server or more than one of them; only the first
// call does the work. closed_ is set first, so coroutines woken by the closing sockets see it when
// they resume.
void FtpSession::close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    control_.shutdown(tcp::socket::shutdown_both, ignored);
    control_.close(ignored);
    data_.close();
    if (transfer_) {
        // Marked before its socket closes, so the transfer coroutine takes the error as an abort
        // and stays silent.
        transfer_->aborted = true;
        transfer_->socket.close(ignored);
        transfer_.reset();
    }
    outboxDrained_.cancel();
}

// ---- Commands without a data connection ----

std::optional<std::string> FtpSession::localTarget(std::string_view failure, const std::string& argument) {
    // The refusal goes out from here, prefixed with the calling command's failure text; an empty
    // result means that the reply has been given.
    auto resolved = settings_->tree.resolveLocal(current_, argument);
    if (const auto* error = std::get_if<PathError>(&resolved)) {
        reply(std::string(failure) + error->text);
        return std::nullopt;
    }
    return std::move(std::get<ResolvedPath>(resolved).localPath);
}

asio::awaitable<void> FtpSession::user(const std::string& argument) {
    // Sent in the middle of a session, this logs the client out until a PASS succeeds, even if the
    // name is the same as before.
    pendingUser_ = argument;
    loggedIn_ = false;
    reply("331 Password required for " + argument);
    co_return;
}

asio::awaitable<void> FtpSession::pass(const std::string& argument) {
    const auto& config = settings_->config;
    // An address that keeps guessing waits before each answer; other clients are served meanwhile.
    if (co_await settings_->logins->holdBack(peerAddress_) && closed_) co_return;
    // Without a USER before it pendingUser_ is empty, both tests fail and PASS is answered with
    // 530.
    const bool configuredUser = pendingUser_ && *pendingUser_ == config.username && argument == config.password;
    const bool anonymousUser =
        pendingUser_ && config.anonymous && (toUpperAscii(*pendingUser_) == "ANONYMOUS" || toUpperAscii(*pendingUser_) == "FTP");
    // Overwritten by each PASS, so a wrong password after a successful login ends that login.
    loggedIn_ = configuredUser || anonymousUser;
    // Belongs with the holdBack above, under the same address; without it the gate would not learn
    // how the attempt ended.
    settings_->logins->settle(peerAddress_, loggedIn_);
    reply(loggedIn_ ? "230 User logged in, proceed" : "530 Not logged in");
}

asio::awaitable<void> FtpSession::quit(const std::string&) {
    reply("221 Service closing control connection");
    // Waits for the writer, since close drops what is still queued. The loop in run then sees
    // closed_ and ends.
    co_await flushReplies();
    close();
}

asio::awaitable<void> FtpSession::syst(const std::string&) {
    reply("215 UNIX Type: L8");
    co_return;
}

asio::awaitable<void> FtpSession::noop(const std::string&) {
    reply("200 NOOP command successful");
    co_return;
}

asio::awaitable<void> FtpSession::feat(const std::string&) {
    // These are queued as separate lines but form one reply, so no other reply may come between
    // them; that holds because nothing here suspends.
    for (const char* line : {"211-Features:", " SIZE", " MDTM", " EPSV", " PASV", " UTF8", "211 End"}) reply(line);
    co_return;
}

asio::awaitable<void> FtpSession::opts(const std::string& argument) {
    const auto parts = words(argument);
    // The option name is accepted in any case. The replies are the whole effect: no setting is
    // changed for either ON or another word.
    if (parts.empty() || toUpperAscii(parts[0]) != "UTF8") {
        reply("502 Command not implemented handleOptions");
    } else if (parts.size() < 2) {
        reply("500 Internal server error");
    } else {
        reply(std::string("200 UTF8 mode ") + (toUpperAscii(parts[1]) == "ON" ? "enable" : "disable"));
    }
    co_return;
}

asio::awaitable<void> FtpSession::type(const std::string& argument) {
    // Exact match, so a lower-case letter is refused. The answer is all that happens; the transfer
    // code below sends and stores bytes unchanged for either type.
    reply(argument == "A" || argument == "I" ? "200 Type set to " + argument : "500 Syntax error, command unrecognized");
    co_return;
}

asio::awaitable<void> FtpSession::pwd(const std::string&) {
    reply("257 \"" + current_.text() + "\" is current directory");
    co_return;
}

asio::awaitable<void> FtpSession::cwd(const std::string& argument) {
    constexpr std::string_view failure = "550 Access denied or directory not found ";
    auto resolved = settings_->tree.resolve(current_, argument);
    if (const auto* error = std::get_if<PathError>(&resolved)) {
        reply(std::string(failure) + error->text);
        co_return;
    }
    // A reference into resolved, so the virtual path can be moved out of it once the checks are
    // done.
    auto& target = std::get<ResolvedPath>(resolved);
    std::error_code error;
    // The root lists the shares and is not looked up on disk. Without this exception a client
    // could not go back to it from a shared folder.
    if (!target.isRoot() && statFollowingLinks(target.localPath, error).kind != FileKind::directory) {
        reply(std::string(failure) + "Directory not found or access denied");
        co_return;
    }
    // The last step, after which nothing can fail; a refused CWD keeps the old directory.
    current_ = std::move(target.virtualPath);
    reply("250 Directory changed to " + current_.text());
}

asio::awaitable<void> FtpSession::cdup(const std::string&) {
    if (current_.isRoot()) {
        reply("550 Access denied or directory not found Cannot navigate above root");
        co_return;
    }
    // Reuses the checks and replies of CWD, so a parent that has disappeared is refused here too.
    co_await cwd(current_.parent().text());
}

asio::awaitable<void> FtpSession::mkd(const std::string& argument) {
    constexpr std::string_view failure = "550 Failed to create directory, error: ";
    const auto target = localTarget(failure, argument);
    if (!target) co_return;
    const std::string& local = *target;
    std::error_code error;
    // Without this test a client could not tell from the reply whether the folder was new.
    if (statFollowingLinks(local, error).kind == FileKind::directory) {
        reply(std::string(failure) + "Directory Already found: " + argument);
        co_return;
    }
    createDirectories(local, error);
    if (error) {
        reply(std::string(failure) + describe(error, argument));
        co_return;
    }
    // The path is repeated as the client sent it, not as an absolute path.
    reply("257 \"" + argument + "\" created");
}

asio::awaitable<void> FtpSession::rmd(const std::string& argument) {
    constexpr std::string_view failure = "550 Failed to delete directory ";
    const auto resolved = settings_->tree.resolveLocal(current_, argument);
    if (const auto* refused = std::get_if<PathError>(&resolved)) {
        reply(std::string(failure) + refused->text);
        co_return;
    }
    // Counting segments finds the share itself: the starting directory set in run has one segment,
    // and whatever lies below a share has more.
    const ResolvedPath& target = std::get<ResolvedPath>(resolved);
    // A shared folder is refused like the root, whatever it holds.
    if (target.virtualPath.segments.size() == 1) {
        reply(std::string(failure) + std::string(outsideAllowedText));
        co_return;
    }
    std::error_code error;
    if (statFollowingLinks(target.localPath, error).kind != FileKind::directory) {
        reply(std::string(failure) + "Directory not found: " + argument);
        co_return;
    }
    // One empty folder at a time: clients that delete a tree remove its files first.
    removeEmptyDirectory(target.localPath, error);
    // A folder that still has entries is reported with either code, depending on the system, and
    // the client should see one message for both.
    if (error == std::errc::directory_not_empty || error == std::errc::file_exists)
        reply(std::string(failure) + "Directory not empty: " + argument);
    else
        reply(error ? std::string(failure) + describe(error, argument) : "250 Directory deleted");
}

asio::awaitable<void> FtpSession::dele(const std::string& argument) {
    constexpr std::string_view failure = "550 Failed to delete file ";
    const auto target = localTarget(failure, argument);
    if (!target) co_return;
    const std::string& local = *target;
    std::error_code error;
    // Keeps folders away from removeFile and gives them, like missing files, the same answer.
    if (statFollowingLinks(local, error).kind != FileKind::regular) {
        reply(std::string(failure) + "File not found: " + argument);
        co_return;
    }
    removeFile(local, error);
    reply(error ? std::string(failure) + describe(error, argument) : "250 File deleted");
}

asio::awaitable<void> FtpSession::size(const std::string& argument) {
    const auto resolved = settings_->tree.resolveLocal(current_, argument);
    std::error_code error;
    const auto* target = std::get_if<ResolvedPath>(&resolved);
    // A path that cannot be resolved does not reach the disk; it is judged by the default
    // FileStatus, and every failure gets the same short reply.
    const FileStatus status = target ? statFollowingLinks(target->localPath, error) : FileStatus{};
    reply(status.kind == FileKind::regular ? "213 " + std::to_string(status.size) : "550 Failed to get file size");
    co_return;
}

asio::awaitable<void> FtpSession::mdtm(const std::string& argument) {
    const auto resolved = settings_->tree.resolveLocal(current_, argument);
    const auto* target = std::get_if<ResolvedPath>(&resolved);
    std::error_code error;
    const FileStatus status = target ? statFollowingLinks(target->localPath, error) : FileStatus{};
    // Tested before the kind so that the reason for a failed lookup is not hidden behind the
    // general answer for things that are not regular files.
    if (error) {
        reply("550 Could not get modification time: " + describe(error, argument));
    } else if (status.kind != FileKind::regular) {
        reply("550 File not found");
    } else {
        reply("213 " + formatUtcCompact(status.modified));
    }
    co_return;
}

// ---- Data connections ----

asio::awaitable<void> FtpSession::pasv(const std::string&) {
    // Replaces an earlier listener or unused connection, so a client that sends PASV twice has to
    // use the second port.
    const auto port = data_.openPassive();
    if (!port) {
        reply("425 Can't enter passive mode");
        co_return;
    }
    // The address the client reached us on is one it can reach; the interface list is only the
    // fallback (an IPv6 control connection).
    std::string address;
    boost::system::error_code ec;
    const auto local = control_.local_endpoint(ec).address();
    if (!ec && local.is_v4())
        address = local.to_string();
    else if (!ec && local.is_v6() && local.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, local.to_v6()).to_string();
    else
        address = passiveReplyAddress();
    // The reply gives the address as four numbers separated by commas, hence the swap of dots.
    for (char& c : address)
        if (c == '.') c = ',';
    // The port is split into two bytes: 50000 gives 50000 / 256 = 195 and 50000 % 256 = 80, so the
    // reply ends in 195,80.
    reply("227 Entering Passive Mode (" + address + "," + std::to_string(*port / 256) + "," +
          std::to_string(*port % 256) + ")");
}

asio::awaitable<void> FtpSession::epsv(const std::string&) {
    const auto port = data_.openPassive();
    // Carries the port alone; the client connects to the address it already uses for the control
    // connection.
    reply(port ? "229 Entering Extended Passive Mode (|||" + std::to_string(*port) + "|)"
               : "425 Can't enter extended passive mode");
    co_return;
}

asio::awaitable<void> FtpSession::port(const std::string& argument) {
    std::array<unsigned, 6> numbers{};
    std::size_t count = 0;
    bool valid = true;
    std::size_t i = 0;
    // The bound includes size() so that a trailing comma is seen as one more, empty field: for
    // "1,2," the index reaches 4, the field is empty and the argument is refused. An empty
    // argument fails in the same way.
    while (valid && i <= argument.size()) {
        std::size_t end = argument.find(',', i);
        if (end == std::string::npos) end = argument.size();
        const std::string field = trimWhitespace(std::string_view(argument).substr(i, end - i));
        unsigned value = 0;
        const auto [last, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // Comparing last with the end refuses trailing characters such as "12x". The count test
        // also stops a seventh number before it is written past the end of the array.
        if (field.empty() || ec != std::errc() || last != field.data() + field.size() || value > 255 || count >= 6)
            valid = false;
        else
            numbers[count++] = value;
        i = end + 1;
    }
    if (!valid || count != 6) {
        reply("425 Can't enter active mode");
        co_return;
    }
    const asio::ip::address_v4 host({static_cast<unsigned char>(numbers[0]), static_cast<unsigned char>(numbers[1]),
                                     static_cast<unsigned char>(numbers[2]), static_cast<unsigned char>(numbers[3])});
    // The reverse of the split in pasv: 195 and 80 give 195 * 256 + 80 = 50000. The largest
    // result, 255 * 256 + 255 = 65535, still fits.
    const auto portNumber = static_cast<unsigned short>(numbers[4] * 256 + numbers[5]);
    // A host other than the client's also comes back as false, so the client gets the same 425 as
    // for a failed connection.
    const bool connected = co_await data_.connectActive(tcp::endpoint(host, portNumber));
    reply(connected ? "200 Active mode connection established" : "425 Can't enter active mode");
}

asio::awaitable<void> FtpSession::list(const std::string& argument) {
    // This handler returns once the transfer has started; the closing reply comes later from the
    // transfer's own coroutine.
    co_await beginTransfer(TransferKind::list, argument);
}

asio::awaitable<void> FtpSession::nlst(const std::string& argument) {
    co_await beginTransfer(TransferKind::nameList, argument);
}

asio::awaitable<void> FtpSession::mlsd(const std::string& argument) {
    co_await beginTransfer(TransferKind::machineList, argument);
}

asio::awaitable<void> FtpSession::retr(const std::string& argument) {
    co_await beginTransfer(TransferKind::retrieve, argument);
}

asio::awaitable<void> FtpSession::stor(const std::string& argument) {
    co_await beginTransfer(TransferKind::store, argument);
}

asio::awaitable<void> FtpSession::abor(const std::string&) {
    // A transfer that has already given its final reply is no longer in transfer_, so an ABOR that
    // comes too late is answered with 226.
    if (!transfer_) {
        reply("226 No transfer in progress");
        co_return;
    }
    // Makes finishTransfer stay silent, which leaves the 426 below as the one answer about the end
    // of this transfer.
    transfer_->aborted = true;
    boost::system::error_code ignored;
    // Drop the connection without sending what is still queued.
    transfer_->socket.set_option(asio::socket_base::linger(true, 0), ignored);
    transfer_->socket.close(ignored);
    // Only the session's reference goes; the coroutine keeps its own until it has resumed and
    // ended.
    transfer_.reset();
    reply("426 Transfer aborted");
}

asio::awaitable<void> FtpSession::beginTransfer(TransferKind kind, const std::string& sentArgument) {
    std::string argument = sentArgument;
    if (isListing(kind)) {
        // A folder that cannot be listed is refused before the 150: clients read a refusal there
        // as "no such folder" (and create it), one after the 150 as a broken transfer.
        argument = listingPath(sentArgument);
        if (const auto refusal = listingRefusal(kind, argument, current_)) {
            // The connection prepared for this listing is given up, so it cannot be picked up by a
            // later command.
            data_.close();
            reply(*refusal);
            co_return;
        }
    }
    // The command loop waits here too, for up to passiveWait when the client has not connected
    // yet.
    auto socket = co_await data_.take();
    // Closing the session ends that wait as well, and no transfer may start afterwards.
    if (closed_) co_return;
    if (!socket) {
        reply("425 Can't open data connection");
        co_return;
    }
    reply("150 Opening data connection");
    auto transfer = std::make_shared<Transfer>(std::move(*socket));
    // Set before the coroutine is spawned, so an ABOR or a close finds the transfer from the
    // start.
    transfer_ = transfer;
    // The transfer runs beside the command loop, so ABOR and other commands are still read.
    asio::co_spawn(control_.get_executor(), runTransfer(shared_from_this(), transfer, kind, argument, current_),
                   asio::detached);
}

// argument and current are taken by value, since the handler that started the transfer has
// returned by then and a later CWD may change current_. self keeps the session alive until the
// final reply is queued.
asio::awaitable<void> FtpSession::runTransfer(std::shared_ptr<FtpSession> self, std::shared_ptr<Transfer> transfer,
                                              TransferKind kind, std::string argument, VirtualPath current) {
    std::string finalReply;
    // An exception that got past this point would end the detached coroutine without a final reply
    // and leave transfer_ set, which would also keep the idle timer from ending the session.
    try {
        switch (kind) {
            case TransferKind::list:
            case TransferKind::nameList:
            case TransferKind::machineList:
                finalReply = co_await self->sendListing(*transfer, kind, argument, current);
                break;
            case TransferKind::retrieve: finalReply = co_await self->sendFile(*transfer, argument, current); break;
            case TransferKind::store: finalReply = co_await self->receiveFile(*transfer, argument, current); break;
        }
    } catch (const std::exception& failure) {
        // The reason is added for uploads and MLSD; the other kinds get a fixed text.
        finalReply = kind == TransferKind::retrieve ? "550 File transfer failed"
                     : kind == TransferKind::store  ? std::string("550 Error creating file or directory: ") + failure.what()
                     : kind == TransferKind::machineList ? std::string("550 Failed to list directory: ") + failure.what()
                                                         : "550 Failed to list directory";
    }
    self->finishTransfer(transfer, finalReply);
}

void FtpSession::finishTransfer(const std::shared_ptr<Transfer>& transfer, const std::string& finalReply) {
    // After an abort the session may already hold a newer transfer, which must not be cleared by
    // the old one.
    if (transfer_ == transfer) transfer_.reset();
    if (transfer->aborted) return;
    boost::system::error_code ignored;
    // The end of the data connection tells the client that the data is complete, so it is closed
    // before the final reply is queued.
    transfer->socket.shutdown(tcp::socket::shutdown_send, ignored);
    transfer->socket.close(ignored);
    reply(finalReply);
}

// Gives the complete reply for a path that cannot be listed, or nothing when it can. It changes no
// state, so it can run both before the 150 and again inside the transfer.
std::optional<std::string> FtpSession::listingRefusal(TransferKind kind, const std::string& path,
                                                      const VirtualPath& current) const {
    const bool machine = kind == TransferKind::machineList;
    const auto refuse = [machine](const std::string& reason) -> std::string {
        // MLSD clients get the reason, while LIST and NLST get the bare text.
        return machine ? "550 Failed to list directory: " + reason : "550 Failed to list directory";
    };
    // Replies name the path as the client knows it, never the folder on this computer.
    const std::string shown = path.empty() ? current.text() : path;
    const auto resolved = settings_->tree.resolve(current, path);
    if (const auto* error = std::get_if<PathError>(&resolved)) return refuse(error->text);
    const auto& target = std::get<ResolvedPath>(resolved);
    // The root is made up of the shares and can be listed even when their folders are gone.
    if (target.isRoot()) return std::nullopt;
    std::error_code error;
    const FileKind found = statFollowingLinks(target.localPath, error).kind;
    if (error) return refuse(error.message() + ": " + shown);
    if (found == FileKind::missing) return refuse("Directory not found: " + shown);
    // LIST and NLST of a file list that file; MLSD lists folders only.
    if (found != FileKind::directory && machine) return refuse("Not a directory: " + shown);
    return std::nullopt;
}

asio::awaitable<std::string> FtpSession::sendListing(Transfer& transfer, TransferKind kind, const std::string& argument,
                                                     const VirtualPath& current) {
    const bool machine = kind == TransferKind::machineList;
    const std::string failure = machine ? "550 Failed to list directory: " : "550 Failed to list directory";
    const auto fail = [&](const std::string& error) { return machine ? failure + error : failure; };
    // Checked before the 150 already; checked again, as the folder may have gone since.
    if (const auto refusal = listingRefusal(kind, argument, current)) co_return *refusal;
    // The check above has just resolved the same path. Should this one fail after all, std::get
    // throws and runTransfer turns that into a 550.
    const auto target = std::get<ResolvedPath>(settings_->tree.resolve(current, argument));
    const auto line = [kind](const EntryFacts& facts) {
        return kind == TransferKind::machineList ? machineListLine(facts)
               : kind == TransferKind::nameList  ? nameListLine(facts)
                                                 : longListLine(facts);
    };
    const std::string shown = argument.empty() ? current.text() : argument;

    std::string batch;
    StallWatchdog<tcp::socket> watchdog(transfer.socket, settings_->config.stallTimeout);
    // Sends what has been collected and says whether to go on. The write reads straight from
    // batch, so nothing may be added until it is done. An ABOR can arrive during the wait, which
    // is why aborted is tested afterwards.
    const auto flush = [&]() -> asio::awaitable<bool> {
        auto [ec, written] = co_await asio::async_write(transfer.socket, asio::buffer(batch), useTuple);
        batch.clear();
        watchdog.progressed();
        co_return !ec && !transfer.aborted && !watchdog.expired();
    };
    // Tells a client that stopped reading from a connection that broke; the first gets a 426 and
    // the second a 550.
    const auto broken = [&] { return watchdog.expired() ? std::string("426 Connection closed; transfer aborted")
                                                        : fail("the data connection failed"); };
    if (target.isRoot()) {
        // Shares appear under their share names and not their local paths; one whose folder cannot
        // be looked up is left out.
        for (const auto& share : settings_->tree.shares())
            if (const auto facts = entryFacts(share.localPath, share.name)) batch += line(*facts);
    } else {
        std::error_code error;
        if (statFollowingLinks(target.localPath, error).kind != FileKind::directory) {
            // A file lists as itself (LIST and NLST; MLSD was refused above).
            if (const auto facts = entryFacts(target.localPath, baseName(target.localPath))) batch += line(*facts);
        } else {
            DirectoryReader reader(target.localPath, error);
            if (error) co_return fail(error.message() + ": " + shown);
            while (const auto name = reader.next(error)) {
                if (const auto facts = entryFacts(joinPath(target.localPath, *name), *name)) batch += line(*facts);
                // With lines of 80 bytes the first write comes after 820 entries, as 820 * 80 =
                // 65,600 is the first multiple to reach the limit.
                if (batch.size() >= listingBatch && !co_await flush()) co_return broken();
            }
            // The loop ends both at the last entry and on a read error, so only error tells a
            // complete listing from a partial one.
            if (error) co_return fail(error.message() + ": " + shown);
        }
    }
    // Sends the rest. An empty folder has nothing to send and still counts as a success.
    if (!batch.empty() && !co_await flush()) co_return broken();
    co_return machine ? "226 Transfer complete." : "226 Transfer complete";
}

asio::awaitable<std::string> FtpSession::sendFile(Transfer& transfer, const std::string& argument,
                                                  const VirtualPath& current) {
    const auto resolved = settings_->tree.resolveLocal(current, argument);
    const auto* target = std::get_if<ResolvedPath>(&resolved);
    std::error_code error;
    const FileStatus status = target ? statFollowingLinks(target->localPath, error) : FileStatus{};
    // The file is looked up only after the 150, so unlike a refused listing this 550 arrives with
    // the data connection already open.
    if (!target || status.kind == FileKind::missing) co_return "550 File not found " + argument;
    if (status.kind != FileKind::regular) co_return "550 File not found " + argument;
    // Stays in this frame, and so stays open, for as long as sendFileBody is reading from it.
    const ReadOnlyFile file = ReadOnlyFile::open(target->localPath, error);
    if (error) co_return "550 File transfer failed";
    if (!co_await sendFileBody(transfer.socket, file, settings_->config.stallTimeout))
        co_return "426 Connection closed; transfer aborted";
    co_return "226 Transfer complete";
}

asio::awaitable<std::string> FtpSession::receiveFile(Transfer& transfer, const std::string& argument,
                                                     const VirtualPath& current) {
    const std::string failure = "550 Error creating file or directory: ";
    const auto resolved = settings_->tree.resolveLocal(current, argument);
    if (const auto* error = std::get_if<PathError>(&resolved)) co_return failure + error->text;
    const std::string& local = std::get<ResolvedPath>(resolved).localPath;
    std::error_code error;
    const std::string parent = parentDirectory(local);
    // Missing parent folders are created, so a client can upload into a new folder without an MKD
    // first.
    if (statFollowingLinks(parent, error).kind != FileKind::directory) {
        createDirectories(parent, error);
        if (error) co_return failure + describe(error, argument);
    }
    WriteOnlyFile file = WriteOnlyFile::create(local, error);
    if (error) co_return failure + describe(error, argument);

    // 226 only once every byte is in the file and the file is closed; a failure to store says so
    // (451) and leaves what was written on disk.
    const auto storeFailed = [&](const std::error_code& failure) {
        const std::string reason = describe(failure, argument);
        if (settings_->config.reportError) settings_->config.reportError("Upload failed: " + reason);
        return "451 Failed to store file: " + reason;
    };
    std::vector<char> buffer(receiveChunk);
    StallWatchdog<tcp::socket> watchdog(transfer.socket, settings_->config.stallTimeout);
    for (;;) {
        auto [ec, received] = co_await transfer.socket.async_read_some(asio::buffer(buffer), useTuple);
        // Only arriving data counts as progress; a client that keeps the connection open and sends
        // nothing runs into the stall timeout.
        if (received > 0) watchdog.progressed();
        // Bytes are stored before ec is looked at, so data delivered together with an error is
        // kept. After an abort nothing more is written.
        if (received > 0 && !transfer.aborted &&
            !file.writeAll(std::span<const char>(buffer.data(), received), error)) {
            file.close();
            co_return storeFailed(error);
        }
        // Closing the connection is how the client marks the end of an upload, so this is the one
        // error that means success. If it comes first, the result is an empty file.
        if (ec == asio::error::eof) break;
        if (ec || transfer.aborted) co_return "426 Connection closed; transfer aborted";
    }
    if (!file.finish(error)) co_return storeFailed(error);
    co_return "226 Transfer complete";
}

}  // namespace tessaline::ftp
