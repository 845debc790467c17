// The commands that open data connections and run transfers on them.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/ascii_case.hpp"
#include "ftp/command_parser.hpp"
#include "ftp/ftp_session.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Data connections to another service of the client's host (below 1024) are never made.
constexpr unsigned short lowestActivePort = 1024;

std::string afterExtendedPassiveOnly(std::string_view verb) {
    return "503 " + std::string(verb) + " not allowed after EPSV ALL";
}

}  // namespace

asio::awaitable<void> FtpSession::pasv(const std::string&) {
    if (extendedPassiveOnly_) {
        reply(afterExtendedPassiveOnly("PASV"));
        co_return;
    }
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

asio::awaitable<void> FtpSession::epsv(const std::string& argument) {
    if (toUpperAscii(argument) == "ALL") {
        extendedPassiveOnly_ = true;
        reply("200 EPSV ALL ok");
        co_return;
    }
    const auto port = data_.openPassive();
    reply(port ? "229 Entering Extended Passive Mode (|||" + std::to_string(*port) + "|)"
               : "425 Can't enter extended passive mode");
}

asio::awaitable<void> FtpSession::port(const std::string& argument) {
    if (extendedPassiveOnly_) {
        reply(afterExtendedPassiveOnly("PORT"));
        co_return;
    }
    const auto target = parsePortArgument(argument);
    if (!target) {
        reply("425 Can't enter active mode");
        co_return;
    }
    co_await openActive("PORT", tcp::endpoint(asio::ip::address_v4(target->address), target->port));
}

asio::awaitable<void> FtpSession::eprt(const std::string& argument) {
    if (extendedPassiveOnly_) {
        reply(afterExtendedPassiveOnly("EPRT"));
        co_return;
    }
    const auto target = parseExtendedPortArgument(argument);
    if (!target) {
        reply("501 Syntax error in EPRT argument");
        co_return;
    }
    // The server listens on IPv4 only, so a client reaches it over IPv4.
    if (target->protocol != 1) {
        reply("522 Network protocol not supported, use (1)");
        co_return;
    }
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(target->address, ec);
    if (ec) {
        reply("501 Syntax error in EPRT argument");
        co_return;
    }
    co_await openActive("EPRT", tcp::endpoint(address, target->port));
}

asio::awaitable<void> FtpSession::openActive(std::string_view verb, const tcp::endpoint& client) {
    // Another host, or a port where the client's own services listen, is never connected to:
    // a stored file would be delivered to them as a request.
    if (!data_.isClientHost(client.address())) {
        data_.close();
        reply("425 Can't enter active mode");
        co_return;
    }
    if (client.port() < lowestActivePort) {
        data_.close();
        reply("500 Illegal " + std::string(verb) + " command.");
        co_return;
    }
    const bool connected = co_await data_.connectActive(client);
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
    // What cannot be listed, sent or stored is refused before the 150 and the data connection
    // closed: clients read a refusal there as "no such folder" or "no such file", one after the
    // 150 as a broken transfer.
    TransferFiles files;
    std::optional<std::string> refusal;
    if (isListing(kind)) {
        argument = listingPath(sentArgument);
        refusal = listingRefusal(settings_->tree, kind, argument, current_);
    } else if (kind == TransferKind::retrieve) {
        auto opened = openForRetrieve(settings_->tree, current_, argument);
        if (auto* file = std::get_if<ReadOnlyFile>(&opened)) files.source = std::move(*file);
        else refusal = std::move(std::get<std::string>(opened));
    } else {
        auto opened = openForStore(settings_->tree, current_, argument);
        if (auto* file = std::get_if<std::unique_ptr<IncomingFile>>(&opened)) files.incoming = std::move(*file);
        else refusal = std::move(std::get<std::string>(opened));
    }
    if (refusal) {
        data_.close();
        reply(*refusal);
        co_return;
    }
    auto socket = co_await data_.take();
    if (closed_) co_return;
    if (!socket) {
        reply("425 Can't open data connection");
        co_return;
    }
    reply("150 Opening data connection");
    auto transfer = std::make_shared<FtpTransfer>(std::move(*socket), kind, std::move(argument), current_,
                                                  settings_->tree, settings_->config, std::move(files));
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
