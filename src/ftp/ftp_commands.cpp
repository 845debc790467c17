// The commands that need no data connection: login, the current directory, folders and files.
#include <boost/asio/use_awaitable.hpp>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "ftp/failure_reason.hpp"
#include "ftp/ftp_session.hpp"
#include "ftp/listing_format.hpp"
#include "ftp/visible_status.hpp"
#include "ftp/write_place.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;

namespace {

// Splits at spaces only, so a tab stays inside its word. A run of spaces counts as one separator,
// and an empty or blank text gives an empty list.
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

}  // namespace

std::optional<ResolvedPath> FtpSession::localTarget(std::string_view failure, const std::string& argument) {
    auto resolved = settings_->tree.resolveLocal(current_, argument);
    if (const auto* error = std::get_if<PathError>(&resolved)) {
        reply(std::string(failure) + error->text);
        return std::nullopt;
    }
    return std::move(std::get<ResolvedPath>(resolved));
}

std::optional<WritePlace> FtpSession::writePlace(std::string_view failure, const ResolvedPath& target,
                                                 const std::string& argument, bool makesNames) {
    auto place = placeForWrite(target, argument, {.makesNames = makesNames});
    if (const auto* refusal = std::get_if<std::string>(&place)) {
        reply(std::string(failure) + *refusal);
        return std::nullopt;
    }
    return std::move(std::get<WritePlace>(place));
}

// The name is stored unchecked and the answer is the same for every name; pass judges name and
// password together. A repeated USER also ends an existing login.
asio::awaitable<void> FtpSession::user(const std::string& argument) {
    pendingUser_ = argument;
    loggedIn_ = false;
    reply("331 Password required for " + argument);
    co_return;
}

asio::awaitable<void> FtpSession::pass(const std::string& argument) {
    const auto& config = settings_->config;
    const bool configuredUser = pendingUser_ && *pendingUser_ == config.username && argument == config.password;
    const bool anonymousUser =
        pendingUser_ && config.anonymous && (toUpperAscii(*pendingUser_) == "ANONYMOUS" || toUpperAscii(*pendingUser_) == "FTP");
    // An address that keeps guessing waits before each answer, and its attempts take turns with
    // its HTTP ones; other clients are served meanwhile.
    auto login = co_await settings_->logins->enter(peerAddress_, configuredUser || anonymousUser);
    if (!login.admitted()) {
        reply("421 Too many login attempts.");
        co_await flushReplies();
        close();
        co_return;
    }
    if (login.waited() && closed_) co_return;
    loggedIn_ = configuredUser || anonymousUser;
    if (settings_->logins->settle(login, loggedIn_) && config.reportError)
        config.reportError("Too many failed logins from " + peerAddress_ + "; further attempts are slowed");
    reply(loggedIn_ ? "230 User logged in, proceed" : "530 Not logged in");
}

asio::awaitable<void> FtpSession::quit(const std::string&) {
    reply("221 Service closing control connection");
    // reply only queues the line, so closing without this wait could cut off the goodbye.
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
    // Together the lines form one multi-line reply: the hyphen after 211 opens it, the feature
    // lines start with a space, and 211 followed by a space ends it.
    for (const char* line : {"211-Features:", " SIZE", " MDTM", " EPSV", " PASV", " UTF8", "211 End"}) reply(line);
    co_return;
}

asio::awaitable<void> FtpSession::opts(const std::string& argument) {
    // With "UTF8 on" there are two words and the answer says enable; "UTF8" alone is one word and
    // gets the 500. Any second word other than ON, in any case, is answered with disable.
    const auto parts = words(argument);
    if (parts.empty() || toUpperAscii(parts[0]) != "UTF8") {
        // Word for word as clients have always been answered, odd as the last word is.
        reply("502 Command not implemented handleOptions");
    } else if (parts.size() < 2) {
        reply("500 Internal server error");
    } else {
        reply(std::string("200 UTF8 mode ") + (toUpperAscii(parts[1]) == "ON" ? "enable" : "disable"));
    }
    co_return;
}

asio::awaitable<void> FtpSession::type(const std::string& argument) {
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
    auto& target = std::get<ResolvedPath>(resolved);
    std::error_code error;
    if (!target.isRoot() && visibleStatus(target, error).kind != FileKind::directory) {
        reply(std::string(failure) + "Directory not found or access denied");
        co_return;
    }
    current_ = std::move(target.virtualPath);
    reply("250 Directory changed to " + current_.text());
}

asio::awaitable<void> FtpSession::cdup(const std::string&) {
    if (current_.isRoot()) {
        reply("550 Access denied or directory not found Cannot navigate above root");
        co_return;
    }
    // Going through cwd gives the parent the same checks and the same replies. The temporary text
    // lives until the awaited call has finished, which matters because cwd takes it by reference.
    co_await cwd(current_.parent().text());
}

asio::awaitable<void> FtpSession::mkd(const std::string& argument) {
    constexpr std::string_view failure = "550 Failed to create directory, error: ";
    const auto target = localTarget(failure, argument);
    if (!target) co_return;
    std::error_code error;
    if (target->inUploadWorkspace()) {
        reply(std::string(failure) + failureReason(std::make_error_code(std::errc::no_such_file_or_directory), argument));
        co_return;
    }
    if (statFollowingLinks(target->localPath, error).kind == FileKind::directory) {
        reply(std::string(failure) + "Directory Already found: " + argument);
        co_return;
    }
    const auto place = writePlace(failure, *target, argument, true);
    if (!place) co_return;
    place->folder.makeDirectory(place->name, error);
    if (error) {
        reply(std::string(failure) + failureReason(error, argument));
        co_return;
    }
    reply("257 \"" + argument + "\" created");
}

asio::awaitable<void> FtpSession::rmd(const std::string& argument) {
    constexpr std::string_view failure = "550 Failed to delete directory ";
    const auto target = localTarget(failure, argument);
    if (!target) co_return;
    // A shared folder is refused like the root, whatever it holds.
    if (target->virtualPath.segments.size() == 1) {
        reply(std::string(failure) + std::string(outsideAllowedText));
        co_return;
    }
    std::error_code error;
    if (visibleStatus(*target, error).kind != FileKind::directory) {
        reply(std::string(failure) + "Directory not found: " + argument);
        co_return;
    }
    const auto place = writePlace(failure, *target, argument, false);
    if (!place) co_return;
    // One empty folder at a time: clients that delete a tree remove its files first.
    place->folder.removeDirectory(place->name, error);
    if (error == std::errc::directory_not_empty || error == std::errc::file_exists)
        reply(std::string(failure) + "Directory not empty: " + argument);
    else
        reply(error ? std::string(failure) + failureReason(error, argument) : "250 Directory deleted");
}

asio::awaitable<void> FtpSession::dele(const std::string& argument) {
    constexpr std::string_view failure = "550 Failed to delete file ";
    const auto target = localTarget(failure, argument);
    if (!target) co_return;
    std::error_code error;
    if (visibleStatus(*target, error).kind != FileKind::regular) {
        reply(std::string(failure) + "File not found: " + argument);
        co_return;
    }
    // A link is removed itself, wherever it leads; the folder it is in must be inside the share.
    const auto place = writePlace(failure, *target, argument, false);
    if (!place) co_return;
    place->folder.removeFile(place->name, error);
    reply(error ? std::string(failure) + failureReason(error, argument) : "250 File deleted");
}

asio::awaitable<void> FtpSession::size(const std::string& argument) {
    const auto resolved = settings_->tree.resolveLocal(current_, argument);
    std::error_code error;
    const auto* target = std::get_if<ResolvedPath>(&resolved);
    const FileStatus status = target ? visibleStatus(*target, error) : FileStatus{};
    reply(status.kind == FileKind::regular ? "213 " + std::to_string(status.size) : "550 Failed to get file size");
    co_return;
}

asio::awaitable<void> FtpSession::mdtm(const std::string& argument) {
    const auto resolved = settings_->tree.resolveLocal(current_, argument);
    const auto* target = std::get_if<ResolvedPath>(&resolved);
    std::error_code error;
    const FileStatus status = target ? visibleStatus(*target, error) : FileStatus{};
    if (error) {
        reply("550 Could not get modification time: " + failureReason(error, argument));
    } else if (status.kind != FileKind::regular) {
        reply("550 File not found");
    } else {
        reply("213 " + formatUtcCompact(status.modified));
    }
    co_return;
}

}  // namespace tessaline::ftp
