/*
 * Turns the words after the program name into a CommandLine, and that into the SharingConfig a
 * launch starts with. parseCommandLine walks the list once, hands numeric values to the two parse
 * helpers, and reports each mistake by throwing std::invalid_argument with a text meant for the
 * user. Options that may be left out stay empty optionals, so initialConfig can tell "not given"
 * from a given value and keep the configuration's default. The usage and version texts are built
 * here too, beside the options they describe.
 */
#include "app/command_line.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <charconv>
#include <stdexcept>

#include "base/ports.hpp"
#include "http/host_names.hpp"

namespace tessaline {
namespace {

// from_chars for an unsigned type accepts no sign, leading space or "0x", and stops at the first
// character that is no digit. Comparing `end` with the end of the text therefore refuses "80x",
// where it stops after "80"; an empty value fails through `ec`. The number is read into an
// unsigned int so that the range check sees it whole: cast first, 65616 would wrap to 80 with a
// 16-bit short.
unsigned short parsePort(const std::string& option, const std::string& value) {
    unsigned int port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec != std::errc() || end != value.data() + value.size() || !isPortNumber(port))
        throw std::invalid_argument(option + " needs a port number from 0 to " + std::to_string(highestPort) +
                                    ", not '" + value + "'");
    return static_cast<unsigned short>(port);
}

// Reads whole megabytes under the same strict rules as parsePort; 0 is accepted. The limit of 2^30
// leaves room for turning the size into bytes: 2^30 * 2^20 = 2^50, which fits in 64 bits.
std::uint64_t parseMegabytes(const std::string& option, const std::string& value) {
    std::uint64_t megabytes = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), megabytes);
    if (ec != std::errc() || end != value.data() + value.size() || megabytes > (std::uint64_t{1} << 30))
        throw std::invalid_argument(option + " needs a size in megabytes, not '" + value + "'");
    return megabytes;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Bound to the element, not to the index: after value() has moved `i` on, `argument` still
        // names the option, as the error messages need.
        const std::string& argument = arguments[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop doesn't
        // read it again as an option or folder. It is taken whatever it looks like: "--user
        // --headless" sets the user name to "--headless". Call it at most once per option, since
        // each call consumes another argument.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw std::invalid_argument(argument + " needs a value");
            return arguments[++i];
        };
        // This test must stay first in the chain: once "--" has been seen, even "--help" is a
        // folder name. An empty argument and a lone "-" count as folders too; testing for empty
        // comes before reading the first character.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            if (result.folder) throw std::invalid_argument("only one folder can be shared, got another: " + argument);
            result.folder = argument;
        } else if (argument == "--") {
            // Only the first "--" gets here; a second one is taken as the folder.
            optionsEnded = true;
        } else if (argument == "--headless") {
            result.headless = true;
        } else if (argument == "--help" || argument == "-h") {
            result.help = true;
        } else if (argument == "--version") {
            result.version = true;
        } else if (argument == "--http-port") {
            // An option with a single value may be repeated: the last one given wins.
            result.httpPort = parsePort(argument, value());
        } else if (argument == "--ftp-port") {
            result.ftpPort = parsePort(argument, value());
        } else if (argument == "--user") {
            result.username = value();
        } else if (argument == "--check-firewall") {
            result.checkFirewall = true;
        } else if (argument == "--add-context-menu") {
            result.addContextMenu = true;
        } else if (argument == "--remove-context-menu") {
            result.removeContextMenu = true;
        } else if (argument == "--anonymous") {
            result.anonymous = true;
        } else if (argument == "--allow-uploads") {
            result.allowUploads = true;
        } else if (argument == "--allow-changes") {
            result.allowChanges = true;
        } else if (argument == "--address") {
            result.address = value();
            // With an error code to fill, make_address_v4 doesn't throw, so a bad address gets the
            // message below, which names the option.
            boost::system::error_code invalid;
            const auto parsed = boost::asio::ip::make_address_v4(*result.address, invalid);
            // Only the plain dotted form: no port, no octal or hexadecimal parts, no shorthand.
            if (invalid || parsed.to_string() != *result.address)
                throw std::invalid_argument("--address needs an IPv4 address such as 192.168.1.20, not '" +
                                            *result.address + "'");
        } else if (argument == "--interface") {
            result.interfaceName = value();
        } else if (argument == "--allow-host") {
            const std::string& name = value();
            if (!http::isPlainHostName(name))
                throw std::invalid_argument("--allow-host needs a host name such as files.example.lan (no port), not '" +
                                            name + "'");
            // Names pile up in the order given, and duplicates are kept.
            result.allowedHosts.push_back(name);
        } else if (argument == "--thumbnail-cache-size") {
            result.thumbnailCacheMegabytes = parseMegabytes(argument, value());
        } else {
            throw std::invalid_argument("unknown option " + argument);
        }
    }
    // Checked after the loop so that the order of the two options makes no difference.
    if (result.address && result.interfaceName)
        throw std::invalid_argument("--address and --interface each choose the address; give one of them");
    return result;
}

// The default ports come from the same constants the program uses, but the option list is written
// by hand: a change to parseCommandLine's options needs one here. The thumbnail option is parsed
// in every build; only its description depends on the build.
std::string usageText() {
    return "Usage: tessaline [--headless] [--http-port N] [--ftp-port N] [--user NAME] [--anonymous]\n"
           "                 [--allow-uploads] [--allow-changes] [--thumbnail-cache-size MB]\n"
           "                 [--address IP | --interface NAME] [--allow-host NAME]... [FOLDER]\n"
           "       tessaline --check-firewall [--http-port N] [--ftp-port N] [--address IP | --interface NAME]\n"
           "       tessaline --add-context-menu | --remove-context-menu\n"
           "       tessaline --help | --version\n"
           "\n"
           "Shares FOLDER (default: your home folder) with the devices on the local network.\n"
           "  --headless      run without a window; the activity log goes to standard output\n"
           "  --http-port N   HTTP port (default " + std::to_string(defaultHttpPort) + "; 0 picks a free one)\n"
           "  --ftp-port N    FTP port (default " + std::to_string(defaultFtpPort) + ")\n"
           "  --user NAME     user name for logging in (default \"user\")\n"
           "  --anonymous     let anyone in without a user name and password\n"
           "  --allow-uploads let the page and HTTP clients send files and make folders (off unless given)\n"
           "  --allow-changes let the page and HTTP clients rename, move and delete (off unless given)\n"
#ifdef TESSALINE_HAVE_THUMBNAILS
           "  --thumbnail-cache-size MB  room for the page's photo thumbnails on disk (default 256; 0 keeps none)\n"
#else
           "  --thumbnail-cache-size MB  accepted, but this build makes no thumbnails: it has no picture\n"
           "                  decoder, so the page shows icons and /api/thumb answers 501\n"
#endif
           "  --address IP    the address of this PC that the links and QR codes use\n"
           "  --interface NAME  the same, by the network interface's name (\"Wi-Fi\", \"eth0\")\n"
           "  --allow-host NAME  also answer requests that name this PC NAME (a name that leads here\n"
           "                  from elsewhere); repeatable, and the settings file's \"allowedHosts\" adds more\n"
           "  --check-firewall  say what the firewall lets in on the links' network, and exit\n"
           "  --add-context-menu     add \"Darad Udozir Ide-DIV\" to the file manager's folder menu\n"
           "  --remove-context-menu  take that menu entry away again\n"
           "\n"
           "The password is kept in the settings file (or taken from TESSALINE_PASSWORD), never given\n"
           "on the command line.\n";
}

// The pieces are joined at compile time, so TESSALINE_VERSION must be defined as a quoted string
// literal.
std::string versionText() { return "tessaline " TESSALINE_VERSION "\n"; }

// Callers add the settings file's host names and the shared folder afterwards.
SharingConfig initialConfig(const CommandLine& commandLine, std::string password) {
    SharingConfig config;
    config.password = std::move(password);
    // Asks whether the option was given, not whether it is nonzero: "--http-port 0" replaces the
    // default with 0.
    if (commandLine.httpPort) config.httpPort = *commandLine.httpPort;
    if (commandLine.ftpPort) config.ftpPort = *commandLine.ftpPort;
    if (commandLine.username) config.username = *commandLine.username;
    // The three switches are copied unconditionally, so an option left out means off, whatever
    // default SharingConfig has.
    config.allowAnonymous = commandLine.anonymous;
    config.allowUploads = commandLine.allowUploads;
    config.allowChanges = commandLine.allowChanges;
    // Both optionals are passed on as they are; parseCommandLine lets at most one of them be set.
    config.linkAddress = commandLine.address;
    config.linkInterface = commandLine.interfaceName;
    config.allowedHosts = commandLine.allowedHosts;
    return config;
}

}  // namespace tessaline
