#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline::ftp {

struct FtpCommand {
    std::string verb;      // upper case
    std::string argument;  // trimmed; case kept
};

// Splits one control line (without its line ending) into command and argument. Telnet command
// sequences that clients put before an urgent ABOR are dropped. Nothing when the line is not
// valid UTF-8.
std::optional<FtpCommand> parseCommandLine(std::string_view line);

std::string trimWhitespace(std::string_view text);

// The path of a LIST, NLST or MLSD argument: leading words that begin with "-" ("-a", "-la",
// "-R" ...) are options clients send out of habit and are skipped. A folder named like an
// option is reached as "./-x".
std::string listingPath(std::string_view argument);

}  // namespace tessaline::ftp
