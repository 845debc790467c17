#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <exception>
#include <optional>
#include <string>

#include "ftp/ftp_config.hpp"
#include "ftp/transfer_files.hpp"
#include "ftp/virtual_tree.hpp"

namespace tessaline::ftp {

enum class TransferKind { list, nameList, machineList, retrieve, store };

inline bool isListing(TransferKind kind) {
    return kind == TransferKind::list || kind == TransferKind::nameList || kind == TransferKind::machineList;
}

// Why a listing of `path` cannot be made, as the reply says it; nothing when it can.
std::optional<std::string> listingRefusal(const VirtualTree& tree, TransferKind kind, const std::string& path,
                                          const VirtualPath& current);

// One transfer on a data connection: a listing or a file sent, or a file received. It owns the
// connection, which ABOR or the end of the session closes at any time.
class FtpTransfer {
public:
    using tcp = boost::asio::ip::tcp;

    // `tree` and `config` are the server's, which outlive every transfer. `argument` names what
    // is sent or received as the client wrote it (for a listing, without its options); `files`
    // holds what a RETR or STOR opened before its 150.
    FtpTransfer(tcp::socket socket, TransferKind kind, std::string argument, VirtualPath current,
                const VirtualTree& tree, const FtpServerConfig& config, TransferFiles files);

    // Moves the data; the reply that ends the transfer, a failure included.
    boost::asio::awaitable<std::string> run();

    // After run(): closes the connection once its last byte is sent. False when the transfer was
    // aborted, which has been answered already.
    bool finish();

    // ABOR: drops the connection without sending what is still queued.
    void abort();

    // The session is closing: the connection goes with it.
    void stop();

private:
    boost::asio::awaitable<std::string> sendListing();
    boost::asio::awaitable<std::string> sendFile();
    boost::asio::awaitable<std::string> receiveFile();
    // The reply to a transfer that threw.
    std::string failureReply(const std::exception& failure) const;

    tcp::socket socket_;
    TransferKind kind_;
    std::string argument_;
    VirtualPath current_;
    const VirtualTree& tree_;
    const FtpServerConfig& config_;
    TransferFiles files_;
    bool aborted_ = false;
};

}  // namespace tessaline::ftp
