#pragma once

#include <array>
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

// Where a PORT command asks the data connection to go.
struct PortArgument {
    std::array<unsigned char, 4> address;  // IPv4, most significant byte first
    unsigned short port;
    bool operator==(const PortArgument&) const = default;
};

// The argument of PORT: six comma-separated decimal numbers from 0 to 255, white space allowed
// around each, the first four the address and the last two the port (high byte first). Nothing
// when the argument is anything else. Any port parses; the session refuses those below 1024.
std::optional<PortArgument> parsePortArgument(std::string_view argument);

// Where an EPRT command asks the data connection to go: "|1|192.0.2.7|6275|", any printable
// character other than a digit standing for "|".
struct ExtendedPortArgument {
    unsigned protocol;    // 1 for IPv4, 2 for IPv6
    std::string address;  // as sent; not checked against the protocol here
    unsigned short port;
    bool operator==(const ExtendedPortArgument&) const = default;
};

// The argument of EPRT: a delimiter, the protocol number, the address and the port (decimal, 0 to
// 65535), each followed by the delimiter. Nothing when the argument is anything else.
std::optional<ExtendedPortArgument> parseExtendedPortArgument(std::string_view argument);

}  // namespace tessaline::ftp
