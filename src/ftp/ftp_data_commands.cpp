// The commands that open data connections and run transfers on them.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "ftp/command_parser.hpp"
#include "ftp/ftp_session.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<void> FtpSession::pasv(const std::string&) {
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
    for (char& c : address)
        if (c == '.') c = ',';
    reply("227 Entering Passive Mode (" + address + "," + std::to_string(*port / 256) + "," +
          std::to_string(*port % 256) + ")");
}

asio::awaitable<void> FtpSession::epsv(const std::string&) {
    const auto port = data_.openPassive();
    reply(port ? "229 Entering Extended Passive Mode (|||" + std::to_string(*port) + "|)"
               : "425 Can't enter extended passive mode");
    co_return;
}

asio::awaitable<void> FtpSession::port(const std::string& argument) {
    const auto target = parsePortArgument(argument);
    if (!target) {
        reply("425 Can't enter active mode");
        co_return;
    }
    const bool connected =
        co_await data_.connectActive(tcp::endpoint(asio::ip::address_v4(target->address), target->port));
    reply(connected ? "200 Active mode connection established" : "425 Can't enter active mode");
}

asio::awaitable<void> FtpSession::list(const std::string& argument) {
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
    if (!transfer_) {
        reply("226 No transfer in progress");
        co_return;
    }
    transfer_->abort();
    transfer_.reset();
    reply("426 Transfer aborted");
}

asio::awaitable<void> FtpSession::beginTransfer(TransferKind kind, const std::string& sentArgument) {
    std::string argument = sentArgument;
    if (isListing(kind)) {
        // A folder that cannot be listed is refused before the 150: clients read a refusal there
        // as "no such folder" (and create it), one after the 150 as a broken transfer.
        argument = listingPath(sentArgument);
        if (const auto refusal = listingRefusal(settings_->tree, kind, argument, current_)) {
            data_.close();
            reply(*refusal);
            co_return;
        }
    }
    auto socket = co_await data_.take();
    if (closed_) co_return;
    if (!socket) {
        reply("425 Can't open data connection");
        co_return;
    }
    reply("150 Opening data connection");
    auto transfer = std::make_shared<FtpTransfer>(std::move(*socket), kind, std::move(argument), current_,
                                                  settings_->tree, settings_->config);
    transfer_ = transfer;
    // The transfer runs beside the command loop, so ABOR and other commands are still read.
    asio::co_spawn(control_.get_executor(), runTransfer(shared_from_this(), transfer), asio::detached);
}

// The session is held until the transfer ends: the transfer uses its settings.
asio::awaitable<void> FtpSession::runTransfer(std::shared_ptr<FtpSession> self, std::shared_ptr<FtpTransfer> transfer) {
    const std::string finalReply = co_await transfer->run();
    if (self->transfer_ == transfer) self->transfer_.reset();
    if (transfer->finish()) self->reply(finalReply);
}

}  // namespace tessaline::ftp
