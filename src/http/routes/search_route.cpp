/*
 * Turns a search request into a reply that is streamed while the folder tree is walked. Query and
 * folder are checked first, and each refusal returns at once as a plain reply, because the status
 * is fixed once streaming begins. The search is then built, given download keys where the share
 * asks for a login, and handed to the route state's searches, which either refuse it or give back
 * the source that the streamed body reads.
 */
#include "http/routes/search_route.hpp"

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "http/download_keys.hpp"
#include "http/routes/requested_folders.hpp"
#include "http/streamed_body.hpp"
#include "share/search_workers.hpp"

namespace tessaline::http {
namespace {

// How the client names a local folder of the share: relative to the share, "/" between names.
std::string shownPath(const std::string& sharedDirectory, const std::string& folder) {
    const std::string root = normalizePath(sharedDirectory);
    // substr throws when its start lies past the end, so the start is capped. With a normalised
    // root of "/srv/share", the folder "/srv/share/Docs/Tax" leaves "/Docs/Tax", shown as
    // "Docs/Tax"; the share itself gives an empty string.
    std::string shown = folder.substr(std::min(root.size(), folder.size()));
    // Elsewhere a backslash is an ordinary character of a file name and has to stay.
    if constexpr (nativePathStyle == PathStyle::windows)
        for (char& c : shown)
            if (c == '\\') c = '/';
    const std::size_t first = shown.find_first_not_of('/');
    return first == std::string::npos ? std::string() : shown.substr(first);
}

TextReply busy(unsigned status, std::string text) {
    TextReply reply = plainReply(status, std::move(text));
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

}  // namespace

RequestStart serveSearch(const RouteCall& call) {
    const boost::urls::url_view& url = call.url;
    const SharingSnapshot& sharing = call.sharing;
    const std::string path = queryParameter(url, "path");
    if (path.find('\0') != std::string::npos) return plainReply(400, "The path may not hold a NUL character");
    auto query = share::SearchQuery::parse(queryParameter(url, "q"));
    if (auto* refusal = std::get_if<std::string>(&query)) return plainReply(400, std::move(*refusal));
    auto folder = readableFolder(sharing.sharedDirectory, path);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    const std::string& directory = std::get<std::string>(folder);
    {
        // A folder the listing could not show is refused alike; below it, such folders are passed over.
        std::error_code error;
        const DirectoryReader probe(directory, error);
        if (error) return listingFailure(call.context, directory, error.message());
    }

    share::FolderSearch search(directory, shownPath(sharing.sharedDirectory, directory),
                               std::move(std::get<share::SearchQuery>(query)));
    // Each file found comes with the key that downloads it without the login, for the page's
    // addresses: the walk outlives this request, so it holds its own copies.
    if (call.state.keys && !sharing.access.allowAnonymous) {
        // Returns one more JSON member with its leading comma, or nothing when the file has no
        // share path. An anonymous share skips this, as its downloads need no key.
        search.addToFiles([keys = *call.state.keys, access = sharing.access](const std::string& path) {
            const auto file = sharePathOf(path);
            return file ? ",\"key\":\"" + keys.make(KeyScope::file, *file, access) + "\"" : std::string();
        });
    }
    auto started = call.state.searches.start(std::string(call.request.peer), std::move(search));
    using Refusal = share::SearchWorkers::Refusal;
    if (const auto* refusal = std::get_if<Refusal>(&started)) {
        switch (*refusal) {
        case Refusal::tooManyFromAddress:
            return busy(429, "Too many searches at once from this device: wait for one to finish");
        case Refusal::tooManyInAll:
        // A thread that could not be had is answered like a full house: trying again later may
        // work.
        case Refusal::noThread:
            break;
        }
        return busy(503, "Too many searches at once: try again in a moment");
    }
    return ContinuedReply(std::make_unique<StreamedBody>(
        200,
        HeaderList{{"Content-Type", "application/x-ndjson; charset=utf-8"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Cache-Control", "no-store"}},
        std::string(), std::move(std::get<std::unique_ptr<share::BodySource>>(started))));
}

}  // namespace tessaline::http
