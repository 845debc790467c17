#include "ftp/command_parser.hpp"

#include "base/ascii_case.hpp"
#include "base/utf8.hpp"

namespace tessaline::ftp {
namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Telnet "interpret as command" sequences: IAC followed by a command byte (IP, DM, ...).
std::string withoutTelnetCommands(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == 0xFF && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0xF0) {
            if (static_cast<unsigned char>(line[i + 1]) == 0xFF) out += line[i];
            ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

}  // namespace

std::string listingPath(std::string_view argument) {
    std::string_view rest = argument;
    for (;;) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) return {};
        rest.remove_prefix(start);
        if (rest.front() != '-') break;
        const std::size_t end = rest.find_first_of(" \t");
        if (end == std::string_view::npos) return {};
        rest.remove_prefix(end);
    }
    return trimWhitespace(rest);
}

std::string trimWhitespace(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isWhitespace(text[begin])) ++begin;
    while (end > begin && isWhitespace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<FtpCommand> parseCommandLine(std::string_view rawLine) {
    std::string line = rawLine.find('\xFF') != std::string_view::npos ? withoutTelnetCommands(rawLine)
                                                                       : std::string(rawLine);
    if (!isValidUtf8(line)) return std::nullopt;
    line = trimWhitespace(line);
    FtpCommand command;
    const std::size_t space = line.find(' ');
    command.verb = toUpperAscii(std::string_view(line).substr(0, space));
    if (space != std::string::npos) command.argument = trimWhitespace(std::string_view(line).substr(space + 1));
    return command;
}

}  // namespace tessaline::ftp
