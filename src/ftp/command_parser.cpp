/*
 * Turns what an FTP client sends into commands and checked arguments. parseCommandLine splits a
 * control line into verb and argument; the other parsers read such an argument as a listing path,
 * as six comma-separated numbers or as delimited fields. Malformed input gives nothing rather than
 * a partly filled result, and no state is kept between calls.
 */
#include "ftp/command_parser.hpp"

#include <charconv>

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
        // The pair FF F4 is dropped whole, so FF F4 FF F2 before "ABOR" leaves "ABOR", while FF FF
        // is an escaped data byte and yields one FF. An FF that is kept makes the line invalid
        // UTF-8, which parseCommandLine refuses.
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
    // Words are split on the same white space that is trimmed from the path, so an option word
    // can never be left at the front of it.
    std::string_view rest = argument;
    // Each pass drops one leading option word: "-a -l my dir" becomes "my dir", with the space
    // inside the path kept. Options alone give an empty path.
    for (;;) {
        while (!rest.empty() && isWhitespace(rest.front())) rest.remove_prefix(1);
        if (rest.empty()) return {};
        if (rest.front() != '-') break;
        while (!rest.empty() && !isWhitespace(rest.front())) rest.remove_prefix(1);
        if (rest.empty()) return {};
    }
    return trimWhitespace(rest);
}

std::string trimWhitespace(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isWhitespace(text[begin])) ++begin;
    while (end > begin && isWhitespace(text[end - 1])) --end;
    // Blank text gives an empty string, as both ends meet. The result is a copy, so it does not
    // depend on the caller's buffer.
    return std::string(text.substr(begin, end - begin));
}

std::optional<PortArgument> parsePortArgument(std::string_view argument) {
    std::array<unsigned, 6> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = argument.find(',', start);
        const std::string field =
            trimWhitespace(argument.substr(start, comma == std::string_view::npos ? comma : comma - start));
        unsigned value = 0;
        const char* const end = field.data() + field.size();
        const auto [last, ec] = std::from_chars(field.data(), end, value);
        // The count is tested before the number is stored, so a seventh field is refused instead
        // of written past the array. Comparing `last` with `end` refuses trailing characters as in
        // "12x", and an unsigned parse accepts no sign.
        if (count == numbers.size() || field.empty() || ec != std::errc() || last != end || value > 255)
            return std::nullopt;
        numbers[count++] = value;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != numbers.size()) return std::nullopt;
    PortArgument parsed{};
    for (std::size_t i = 0; i < parsed.address.size(); ++i) parsed.address[i] = static_cast<unsigned char>(numbers[i]);
    // The last two numbers are the port's high and low byte: "192,168,1,5,19,137" gives 19 * 256 +
    // 137 = 5001.
    parsed.port = static_cast<unsigned short>(numbers[4] * 256 + numbers[5]);
    return parsed;
}

std::optional<ExtendedPortArgument> parseExtendedPortArgument(std::string_view argument) {
    // A single character would pass as both opening and closing delimiter, and the length minus
    // two below would wrap around.
    if (argument.size() < 2) return std::nullopt;
    const char delimiter = argument.front();
    // The delimiter must be a visible ASCII character and no digit, since a digit could not be
    // told from the numbers it separates.
    if (delimiter < '!' || delimiter > '~' || (delimiter >= '0' && delimiter <= '9')) return std::nullopt;
    if (argument.back() != delimiter) return std::nullopt;
    std::array<std::string_view, 3> fields;
    std::string_view rest = argument.substr(1, argument.size() - 2);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t end = rest.find(delimiter);
        if ((end == std::string_view::npos) != (i + 1 == fields.size())) return std::nullopt;
        fields[i] = rest.substr(0, end);
        if (fields[i].empty()) return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Accepts a field only when all of it is a number up to `most`; a value too large for
    // `unsigned` is caught through `ec`. The limit of 65535 lets the port be narrowed without
    // loss.
    const auto number = [](std::string_view field, unsigned most) -> std::optional<unsigned> {
        unsigned value = 0;
        const auto [last, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec != std::errc() || last != field.data() + field.size() || value > most) return std::nullopt;
        return value;
    };
    const auto protocol = number(fields[0], 255);
    const auto port = number(fields[2], 65535);
    if (!protocol || !port) return std::nullopt;
    // The address stays text and is not checked against the protocol number here.
    return ExtendedPortArgument{*protocol, std::string(fields[1]), static_cast<unsigned short>(*port)};
}

std::optional<FtpCommand> parseCommandLine(std::string_view rawLine) {
    std::string line = rawLine.find('\xFF') != std::string_view::npos ? withoutTelnetCommands(rawLine)
                                                                       : std::string(rawLine);
    // Tested after the Telnet bytes are gone, because FF never occurs in valid UTF-8 and would
    // reject every line that carries them.
    if (!isValidUtf8(line)) return std::nullopt;
    line = trimWhitespace(line);
    FtpCommand command;
    const std::size_t space = line.find(' ');
    // Without a space the whole line is the verb, and a blank line gives an empty verb rather than
    // nothing. "retr  my file.txt" becomes "RETR" with the argument "my file.txt".
    command.verb = toUpperAscii(std::string_view(line).substr(0, space));
    if (space != std::string::npos) command.argument = trimWhitespace(std::string_view(line).substr(space + 1));
    return command;
}

}  // namespace tessaline::ftp
