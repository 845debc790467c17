// libFuzzer target for the FTP command-line parser, the listing options, the PORT argument and
// the virtual-tree path resolver.
// The input is one control line; its argument is also resolved from two current directories,
// and every local path that comes back must lie inside the shared folder.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/paths.hpp"
#include "ftp/command_parser.hpp"
#include "ftp/virtual_tree.hpp"

using namespace tessaline;
using namespace tessaline::ftp;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkResolution(const VirtualTree& tree, const VirtualPath& current, const std::string& path) {
    for (const bool local : {false, true}) {
        const auto result = local ? tree.resolveLocal(current, path) : tree.resolve(current, path);
        const auto* resolved = std::get_if<ResolvedPath>(&result);
        if (!resolved) continue;
        check(!local || !resolved->isRoot());
        for (const auto& segment : resolved->virtualPath.segments) {
            check(!segment.empty() && segment != "." && segment != "..");
            check(segment.find_first_of("\\/") == std::string::npos);
            check(segment.find('\0') == std::string::npos);
        }
        if (resolved->isRoot()) continue;
        check(resolved->share != nullptr);
        check(resolved->virtualPath.segments.front() == resolved->share->name);
        check(isSameOrInside(resolved->share->localPath, resolved->localPath));
    }
}

// The PORT argument read the plain way: six parts split at each comma, each part (less the white
// space around it) one to any number of ASCII digits with a value of at most 255.
std::optional<PortArgument> portByHand(std::string_view argument) {
    unsigned numbers[6] = {};
    std::size_t count = 0;
    for (;;) {
        const std::size_t comma = argument.find(',');
        const std::string part = trimWhitespace(argument.substr(0, comma));
        if (part.empty() || count == 6) return std::nullopt;
        unsigned value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return std::nullopt;
        }
        numbers[count++] = value;
        if (comma == std::string_view::npos) break;
        argument.remove_prefix(comma + 1);
    }
    if (count != 6) return std::nullopt;
    return PortArgument{{static_cast<unsigned char>(numbers[0]), static_cast<unsigned char>(numbers[1]),
                         static_cast<unsigned char>(numbers[2]), static_cast<unsigned char>(numbers[3])},
                        static_cast<unsigned short>(numbers[4] * 256 + numbers[5])};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const VirtualTree tree = VirtualTree::forFolders({"/srv/data/Shared", "/srv/Other"});
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto command = parseCommandLine(line);
    if (!command) return 0;
    for (const char c : command->verb) check(!(c >= 'a' && c <= 'z'));
    check(command->verb.find(' ') == std::string::npos);
    checkResolution(tree, VirtualPath{}, command->argument);
    checkResolution(tree, VirtualPath{{"Shared", "photos", "2024"}}, command->argument);
    // The path of a listing: what is left after the options, never longer, never starting
    // with an option word, and resolved under the same rules.
    const std::string listed = listingPath(command->argument);
    check(listed.size() <= command->argument.size());
    check(listed.empty() || listed.front() != '-');
    checkResolution(tree, VirtualPath{{"Shared"}}, listed);
    // PORT's argument, from the argument and from the raw line.
    check(parsePortArgument(command->argument) == portByHand(command->argument));
    check(parsePortArgument(line) == portByHand(line));
    // EPRT's argument: the delimiter opens and closes it and is in no field.
    if (const auto extended = parseExtendedPortArgument(command->argument)) {
        const std::string& argument = command->argument;
        check(argument.size() >= 7 && argument.front() == argument.back());
        check(!extended->address.empty() && extended->address.find(argument.front()) == std::string::npos);
        check(argument.find(extended->address) != std::string::npos);
    }
    return 0;
}
