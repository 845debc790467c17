#include "ftp/ftp_transfer.hpp"

#include "base/transfer_gauge.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/socket_file_sender.hpp"
#include "base/stall_watchdog.hpp"
#include "ftp/failure_reason.hpp"
#include "ftp/listing_format.hpp"
#include "ftp/visible_status.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Operations return their error code beside the byte count instead of throwing, so a read can
// deliver its last bytes and the end of the stream is an ordinary case.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
// A threshold, not a cap: the line that crosses it is still part of the batch. With 100-byte lines
// a batch goes out after 656 lines, at 65,600 bytes.
constexpr std::size_t listingBatch = 64 * 1024;
constexpr std::size_t receiveChunk = 1 << 20;

constexpr std::string_view transferComplete = "226 Transfer complete";
constexpr std::string_view connectionLost = "426 Connection closed; transfer aborted";
constexpr std::string_view retrieveFailure = "550 File transfer failed";

// MLSD says why a listing failed; LIST and NLST do not.
std::string listingFailure(TransferKind kind, const std::string& reason) {
    return kind == TransferKind::machineList ? "550 Failed to list directory: " + reason
                                             : "550 Failed to list directory";
}

// Replies name the path as the client knows it, never the folder on this computer.
std::string shownPath(const std::string& path, const VirtualPath& current) {
    // A command without an argument means the current directory, so its text stands in for the
    // empty path.
    return path.empty() ? current.text() : path;
}

// Status of an entry for a listing line; a dangling link is described by the link itself.
std::optional<EntryFacts> entryFacts(const std::string& path, std::string name) {
    std::error_code error;
    FileStatus status = statFollowingLinks(path, error);
    if (error || status.kind == FileKind::missing) status = statNoFollow(path, error);
    // An entry deleted after its name was read ends up here; callers leave it out instead of
    // failing the whole listing.
    if (error || status.kind == FileKind::missing) return std::nullopt;
    return EntryFacts{std::move(name), status.kind == FileKind::directory, status.permissions, status.size,
                      status.modified};
}

}  // namespace

std::optional<std::string> listingRefusal(const VirtualTree& tree, TransferKind kind, const std::string& path,
                                          const VirtualPath& current) {
    const auto resolved = tree.resolve(current, path);
    if (const auto* error = std::get_if<PathError>(&resolved)) return listingFailure(kind, error->text);
    const auto& target = std::get<ResolvedPath>(resolved);
    if (target.isRoot()) return std::nullopt;
    const std::string shown = shownPath(path, current);
    std::error_code error;
    const FileKind found = visibleStatus(target, error).kind;
    if (error) return listingFailure(kind, failureReason(error, shown));
    if (found == FileKind::missing) return listingFailure(kind, "Directory not found: " + shown);
    // LIST and NLST of a file list that file; MLSD lists folders only.
    if (found != FileKind::directory && kind == TransferKind::machineList)
        return listingFailure(kind, "Not a directory: " + shown);
    return std::nullopt;
}

FtpTransfer::FtpTransfer(tcp::socket socket, TransferKind kind, std::string argument, VirtualPath current,
                         const VirtualTree& tree, const FtpServerConfig& config, TransferFiles files)
    : socket_(std::move(socket)),
      kind_(kind),
      argument_(std::move(argument)),
      current_(std::move(current)),
      tree_(tree),
      config_(config),
      files_(std::move(files)) {}

asio::awaitable<std::string> FtpTransfer::run() {
    std::string finalReply;
    try {
        switch (kind_) {
            case TransferKind::list:
            case TransferKind::nameList:
            case TransferKind::machineList: finalReply = co_await sendListing(); break;
            case TransferKind::retrieve: {
                // The mark needs a name: an unnamed temporary would be gone before the co_await
                // below, whereas this one lasts until the file transfer ends. Listings take no
                // mark.
                const TransferGauge::Mark transfer;
                finalReply = co_await sendFile();
                break;
            }
            case TransferKind::store: {
                const TransferGauge::Mark transfer;
                finalReply = co_await receiveFile();
                break;
            }
        }
    } catch (const std::exception& failure) {
        finalReply = failureReply(failure);
    }
    co_return finalReply;
}

// The exception's text reaches the client only for a store or MLSD; the other kinds get a fixed
// reply.
std::string FtpTransfer::failureReply(const std::exception& failure) const {
    if (kind_ == TransferKind::retrieve) return std::string(retrieveFailure);
    if (kind_ == TransferKind::store) return storeFailure(failure.what());
    return listingFailure(kind_, failure.what());
}

// Returns false if the transfer was already aborted or stopped, as the socket is closed by then.
// Otherwise the send side is shut down first, so the client sees end of stream after the last
// byte, which is how it recognises the end of the data.
bool FtpTransfer::finish() {
    if (aborted_) return false;
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
    return true;
}

void FtpTransfer::abort() {
    aborted_ = true;
    boost::system::error_code ignored;
    // Zero linger makes the close reset the connection and drop unsent data, so the client can't
    // take a cut-off stream for a complete one. It has to be set before the close.
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
}

// Ends the transfer like abort(), but with an ordinary close instead of a forced reset.
void FtpTransfer::stop() {
    aborted_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

asio::awaitable<std::string> FtpTransfer::sendListing() {
    // Checked before the 150 already; checked again, as the folder may have gone since.
    if (const auto refusal = listingRefusal(tree_, kind_, argument_, current_)) co_return *refusal;
    // The check above resolved the same path, so a ResolvedPath is expected; anything else would
    // throw here and run() would answer with a listing failure.
    const auto target = std::get<ResolvedPath>(tree_.resolve(current_, argument_));
    const auto line = [kind = kind_](const EntryFacts& facts) {
        return kind == TransferKind::machineList ? machineListLine(facts)
               : kind == TransferKind::nameList  ? nameListLine(facts)
                                                 : longListLine(facts);
    };
    const std::string shown = shownPath(argument_, current_);

    std::string batch;
    StallWatchdog<tcp::socket> watchdog(socket_, config_.stallTimeout);
    // Sends the whole batch and empties it for reuse. async_write returns only when everything is
    // sent or an error occurs, so progress is noted once per batch. aborted_ is read after the
    // wait because abort() or stop() may have run meanwhile.
    const auto flush = [&]() -> asio::awaitable<bool> {
        auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(batch), useTuple);
        batch.clear();
        watchdog.progressed();
        co_return !ec && !aborted_ && !watchdog.expired();
    };
    // A stall is answered with 426, any other broken write with the listing failure for this kind.
    const auto broken = [&] {
        return watchdog.expired() ? std::string(connectionLost) : listingFailure(kind_, "the data connection failed");
    };
    if (target.isRoot()) {
        for (const auto& share : tree_.shares())
            if (const auto facts = entryFacts(share.localPath, share.name)) batch += line(*facts);
    } else {
        std::error_code error;
        if (statFollowingLinks(target.localPath, error).kind != FileKind::directory) {
            // A file lists as itself (LIST and NLST; MLSD was refused above).
            if (const auto facts = entryFacts(target.localPath, baseName(target.localPath))) batch += line(*facts);
        } else {
            DirectoryReader reader(target.localPath, error);
            if (error) co_return listingFailure(kind_, failureReason(error, shown));
            // The loop ends both at the last entry and on a read error; the check after it tells
            // the two apart.
            while (const auto name = reader.next(error)) {
                if (const auto facts = entryFacts(joinPath(target.localPath, *name), *name)) batch += line(*facts);
                if (batch.size() >= listingBatch && !co_await flush()) co_return broken();
            }
            if (error) co_return listingFailure(kind_, failureReason(error, shown));
        }
    }
    // Sends the remainder below the threshold. An empty folder writes nothing and still gets its
    // 226.
    if (!batch.empty() && !co_await flush()) co_return broken();
    co_return kind_ == TransferKind::machineList ? "226 Transfer complete." : std::string(transferComplete);
}

asio::awaitable<std::string> FtpTransfer::sendFile() {
    const bool sent = co_await sendFileBody(socket_, *files_.source, config_.stallTimeout);
    co_return std::string(sent ? transferComplete : connectionLost);
}

asio::awaitable<std::string> FtpTransfer::receiveFile() {
    IncomingFile& file = *files_.incoming;
    // 226 only once every byte is in the file and the file is in place; a failure to store says
    // so (451). Either way an old file is left as it was, and a new one keeps what came in.
    const auto storeFailed = [&](const std::error_code& failure) {
        const std::string reason = failureReason(failure, argument_);
        if (config_.reportError) config_.reportError("Upload failed: " + reason);
        return "451 Failed to store file: " + reason;
    };
    std::error_code error;
    std::vector<char> buffer(receiveChunk);
    StallWatchdog<tcp::socket> watchdog(socket_, config_.stallTimeout);
    for (;;) {
        auto [ec, received] = co_await socket_.async_read_some(asio::buffer(buffer), useTuple);
        if (received > 0) watchdog.progressed();
        if (received > 0 && !aborted_ && !file.write(std::span<const char>(buffer.data(), received), error)) {
            file.breakOff();
            co_return storeFailed(error);
        }
        if (ec == asio::error::eof) break;
        if (ec || aborted_) {
            file.breakOff();
            co_return std::string(connectionLost);
        }
    }
    if (!file.complete(error)) co_return storeFailed(error);
    co_return std::string(transferComplete);
}

}  // namespace tessaline::ftp
