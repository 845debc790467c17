// libFuzzer target for the FTP command-line parser, the listing options and the virtual-tree
// path resolver.
// The input is one control line; its argument is also resolved from two current directories,
// and every local path that comes back must lie inside the shared folder.
#include <cstdint>
#include <cstdlib>
#include <string>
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
    return 0;
}
