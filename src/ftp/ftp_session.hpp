#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/login_gate.hpp"
#include "ftp/data_channel.hpp"
#include "ftp/ftp_config.hpp"
#include "ftp/ftp_transfer.hpp"
#include "ftp/virtual_tree.hpp"
#include "ftp/write_place.hpp"

namespace tessaline::ftp {

// What every session of one server shares.
struct SessionSettings {
    FtpServerConfig config;
    VirtualTree tree;
    // Shared by the server's sessions, and with the program's other servers.
    std::shared_ptr<LoginGate> logins;
};

// One client: its control connection, login, current directory, data channel and transfer.
class FtpSession : public std::enable_shared_from_this<FtpSession> {
public:
    using tcp = boost::asio::ip::tcp;

    FtpSession(tcp::socket control, std::shared_ptr<const SessionSettings> settings);

    // Greets the client and serves its commands until it quits, goes away or the server stops.
    static boost::asio::awaitable<void> run(std::shared_ptr<FtpSession> self);

    // Ends the session at once: control, data connection and passive listener are closed.
    void close();
    // Whether a new session of the same address may take this one's place: not logged in, or
    // logged in with no transfer running.
    bool replaceable() const { return !loggedIn_ || !transfer_; }

private:
    using Handler = boost::asio::awaitable<void> (FtpSession::*)(const std::string& argument);
    struct CommandEntry {
        std::string_view verb;
        bool allowedBeforeLogin;
        Handler handler;
    };
    static const CommandEntry* findCommand(std::string_view verb);

    boost::asio::awaitable<void> handleLine(const std::string& line);
    void reply(std::string line);
    boost::asio::awaitable<void> writeReplies(std::shared_ptr<FtpSession> self);
    boost::asio::awaitable<void> flushReplies();
    void armIdleTimer(boost::asio::steady_timer& idle);

    // Commands without a data connection (ftp_commands.cpp).
    // The local place a client path names; on failure replies `failure` followed by the reason.
    std::optional<ResolvedPath> localTarget(std::string_view failure, const std::string& argument);
    // The folder a write to `target` happens in, checked by its real path (see placeForWrite);
    // on a refusal replies `failure` followed by the reason.
    std::optional<WritePlace> writePlace(std::string_view failure, const ResolvedPath& target,
                                         const std::string& argument, bool makesNames);
    boost::asio::awaitable<void> user(const std::string& argument);
    boost::asio::awaitable<void> pass(const std::string& argument);
    boost::asio::awaitable<void> quit(const std::string& argument);
    boost::asio::awaitable<void> syst(const std::string& argument);
    boost::asio::awaitable<void> noop(const std::string& argument);
    boost::asio::awaitable<void> feat(const std::string& argument);
    boost::asio::awaitable<void> opts(const std::string& argument);
    boost::asio::awaitable<void> type(const std::string& argument);
    boost::asio::awaitable<void> pwd(const std::string& argument);
    boost::asio::awaitable<void> cwd(const std::string& argument);
    boost::asio::awaitable<void> cdup(const std::string& argument);
    boost::asio::awaitable<void> mkd(const std::string& argument);
    boost::asio::awaitable<void> rmd(const std::string& argument);
    boost::asio::awaitable<void> dele(const std::string& argument);
    boost::asio::awaitable<void> size(const std::string& argument);
    boost::asio::awaitable<void> mdtm(const std::string& argument);

    // Data connections and transfers (ftp_data_commands.cpp).
    boost::asio::awaitable<void> pasv(const std::string& argument);
    boost::asio::awaitable<void> epsv(const std::string& argument);
    boost::asio::awaitable<void> port(const std::string& argument);
    boost::asio::awaitable<void> eprt(const std::string& argument);
    // PORT and EPRT once their argument is read: `verb` names the command in its refusal.
    boost::asio::awaitable<void> openActive(std::string_view verb, const tcp::endpoint& client);
    boost::asio::awaitable<void> list(const std::string& argument);
    boost::asio::awaitable<void> nlst(const std::string& argument);
    boost::asio::awaitable<void> mlsd(const std::string& argument);
    boost::asio::awaitable<void> retr(const std::string& argument);
    boost::asio::awaitable<void> stor(const std::string& argument);
    boost::asio::awaitable<void> abor(const std::string& argument);

    boost::asio::awaitable<void> beginTransfer(TransferKind kind, const std::string& argument);
    static boost::asio::awaitable<void> runTransfer(std::shared_ptr<FtpSession> self,
                                                    std::shared_ptr<FtpTransfer> transfer);

    tcp::socket control_;
    std::shared_ptr<const SessionSettings> settings_;
    DataChannel data_;
    std::optional<std::string> pendingUser_;
    bool loggedIn_ = false;
    VirtualPath current_;
    // After EPSV ALL the client uses EPSV only: PORT, EPRT and PASV are refused.
    bool extendedPassiveOnly_ = false;
    std::shared_ptr<FtpTransfer> transfer_;
    std::deque<std::string> outbox_;
    bool writing_ = false;
    bool timedOut_ = false;
    std::string peerAddress_;
    // When a session not logged in is closed: set at the connection's start, and again when a
    // logged-in session starts a new login.
    std::optional<std::chrono::steady_clock::time_point> loginDeadline_;
    boost::asio::steady_timer outboxDrained_;
    bool closed_ = false;
};

}  // namespace tessaline::ftp
