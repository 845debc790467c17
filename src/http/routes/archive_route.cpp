#include "http/routes/archive_route.hpp"

#include <boost/url/params_view.hpp>
#include <functional>
#include <unordered_set>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/percent_coding.hpp"
#include "base/utf8.hpp"
#include "http/routes/form_body.hpp"
#include "http/routes/login_route.hpp"
#include "http/routes/requested_folders.hpp"
#include "http/streamed_body.hpp"
#include "share/folder_archive.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

// The first piece of the archive is made before the answer goes out, like the listing's.
constexpr std::size_t firstPieceBudget = 256 * 1024;

// What an archive request asks for, from its address or its form.
struct ArchiveAsk {
    std::string path;
    std::vector<std::string> names;
    bool named = false;  // some names were given: only those entries
};

template <typename Params>
ArchiveAsk askFrom(const Params& params) {
    ArchiveAsk ask;
    bool pathSeen = false;
    for (const auto& param : params) {
        if (param.key == "path" && !pathSeen) {
            ask.path = param.value;
            pathSeen = true;
        } else if (param.key == "name") {
            ask.named = true;
            // Counting on past the limit would only cost memory: one more is enough to refuse.
            if (ask.names.size() <= archiveNameLimit) ask.names.push_back(param.value);
        }
    }
    return ask;
}

// A name as a refusal quotes it: printable, and short.
std::string shownName(std::string_view name) { return "\"" + printableText(name.substr(0, 120)) + "\""; }

// The names to pack, each once, or the answer that refuses them.
std::variant<std::vector<std::string>, TextReply> checkedNames(const std::string& directory,
                                                               const std::vector<std::string>& names) {
    if (names.size() > archiveNameLimit)
        return plainReply(400, "Too many names: at most " + std::to_string(archiveNameLimit));
    std::vector<std::string> unique;
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : names) {
        if (!isPlainEntryName(name)) return plainReply(400, "Not the name of an entry: " + shownName(name));
        if (!seen.insert(name).second) continue;
        std::error_code error;
        const bool present = name != unfinishedUploadsFolder &&
                             statNoFollow(joinPath(directory, name), error).kind != FileKind::missing && !error;
        if (!present) return plainReply(400, "No entry " + shownName(name) + " in this folder");
        unique.push_back(name);
    }
    return unique;
}

Reply archiveReply(const ArchiveAsk& ask, const SharingSnapshot& sharing, FailureReport& report) {
    auto folder = readableFolder(sharing.sharedDirectory, ask.path);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    const std::string& directory = std::get<std::string>(folder);
    // A folder of the share that is a link to somewhere else may be listed, but an archive never
    // walks the disk outside the share.
    std::error_code rootError;
    const auto realRoot = realPath(sharing.sharedDirectory, rootError);
    if (!realRoot || !share::isReallyInside(*realRoot, directory)) return plainReply(403, "Access denied");
    std::vector<std::string> names;
    if (ask.named) {
        auto checked = checkedNames(directory, ask.names);
        if (auto* refusal = std::get_if<TextReply>(&checked)) return std::move(*refusal);
        names = std::move(std::get<std::vector<std::string>>(checked));
    }
    std::string name = baseName(directory);
    if (name.empty()) name = "Shared";
    try {
        std::error_code error;
        auto source = ask.named ? std::make_unique<share::FolderArchiveSource>(sharing.sharedDirectory, directory, names, error)
                                : std::make_unique<share::FolderArchiveSource>(sharing.sharedDirectory, directory, name, error);
        if (error) throw std::system_error(error, "cannot open the directory");
        const std::string encodedName = percentEncodeComponent(name + ".zip");
        HeaderList headers{{"Content-Type", "application/zip"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Content-Disposition",
                            "attachment; filename=\"" + encodedName + "\"; filename*=UTF-8''" + encodedName},
                           {"Cache-Control", "private, no-store"}};
        std::string first;
        if (!source->produce(first, firstPieceBudget)) return TextReply{200, std::move(headers), std::move(first)};
        return ContinuedReply(std::make_unique<StreamedBody>(200, std::move(headers), std::move(first), std::move(source)));
    } catch (const std::system_error& failure) {
        return listingFailure(report, directory, failure.what());
    }
}

// The form's answer, once its fields are checked; or the refusal of its type or size.
RequestStart startForm(const RouteCall& call, std::function<Reply(const ArchiveAsk& ask)> answer) {
    return startFormBody(call.request, "Send the selection as a form: application/x-www-form-urlencoded",
                         [answer = std::move(answer)](const boost::urls::params_view& fields) { return answer(askFrom(fields)); });
}

// {"key":"…"}: the key that opens the ZIP the request names without the login; {} where none is
// needed (a share open to everyone) or none can be made.
Reply archiveKeyReply(const ArchiveAsk& ask, const SharingSnapshot& sharing, const DownloadKeys* keys) {
    std::string body = "{}";
    const auto what = archiveNamed(ask.path, ask.names, ask.named);
    if (keys && what && !sharing.access.allowAnonymous && ask.names.size() <= archiveNameLimit)
        body = "{\"key\":\"" + keys->make(KeyScope::archive, *what, sharing.access) + "\"}";
    return TextReply{200,
                     {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     std::move(body)};
}

}  // namespace

RequestStart serveArchive(const RouteCall& call) {
    return archiveReply(askFrom(call.url.params()), call.sharing, call.context);
}

RequestStart startArchiveForm(const RouteCall& call) {
    // Without the login, the key in the address must open the very ZIP that the form names.
    return startForm(call, [sharing = call.sharing, &report = static_cast<FailureReport&>(call.context),
                            key = std::string(call.bodyKey), keys = call.state.keys](const ArchiveAsk& ask) -> Reply {
        if (!key.empty()) {
            const auto what = archiveNamed(ask.path, ask.names, ask.named);
            if (!keys || !what || !keys->opens(key, KeyScope::archive, *what, sharing.access)) return loginChallenge();
        }
        return archiveReply(ask, sharing, report);
    });
}

std::vector<KeyTarget> archiveKeyTargets(const RouteCall& call) {
    const ArchiveAsk ask = askFrom(call.url.params());
    auto what = archiveNamed(ask.path, ask.names, ask.named);
    if (!what) return {};
    return {{KeyScope::archive, std::move(*what)}};
}

RequestStart serveArchiveKey(const RouteCall& call) {
    return archiveKeyReply(askFrom(call.url.params()), call.sharing, call.state.keys);
}

RequestStart startArchiveKeyForm(const RouteCall& call) {
    return startForm(call, [sharing = call.sharing, keys = call.state.keys](const ArchiveAsk& ask) {
        return archiveKeyReply(ask, sharing, keys);
    });
}

}  // namespace tessaline::http
