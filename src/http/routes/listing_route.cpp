#include "http/routes/listing_route.hpp"

#include "http/routes/requested_folders.hpp"
#include "http/streamed_body.hpp"
#include "share/listing.hpp"
#include "share/listing_cache.hpp"
#include "share/name_ordered_listing.hpp"

namespace tessaline::http {
namespace {

// The first piece of a streamed body is made here, so a folder that cannot be read is still
// answered with an error status; a body that fits in it goes out whole.
constexpr std::size_t firstPieceBudget = 256 * 1024;

constexpr std::string_view jsonType = "application/json; charset=utf-8";
constexpr std::string_view entryCountHeader = "X-Entry-Count";

// The keys that open the folder's files and its ZIP without the login, for the page to put in
// the addresses it hands on (download_keys.hpp), kept by no cache. None where the share has no
// login.
HeaderList downloadKeyHeaders(const RouteCall& call) {
    const auto folder = sharePathOf(queryParameter(call.url, "path"));
    if (!call.state.keys || !folder || call.sharing.access.allowAnonymous) return {};
    const DownloadKeys& keys = *call.state.keys;
    return {{"X-Download-Key", keys.make(KeyScope::folderEntries, *folder, call.sharing.access)},
            {"X-Archive-Key", keys.make(KeyScope::archive, *archiveNamed(*folder, {}, false), call.sharing.access)},
            {"Cache-Control", "private, no-store"}};
}

HeaderList listingHeaders(const std::optional<std::string>& entryCount, const RouteCall& call) {
    HeaderList headers{{"Content-Type", std::string(jsonType)}};
    if (entryCount) headers.emplace_back(entryCountHeader, *entryCount);
    for (auto& header : downloadKeyHeaders(call)) headers.push_back(std::move(header));
    return headers;
}

Reply keptReply(share::ListingCache::Listing listing, const RouteCall& call) {
    return TextReply{200, listingHeaders(listing.entryCount, call), std::move(listing.body)};
}

}  // namespace

RequestStart serveListing(const RouteCall& call) {
    share::ListingCache* cache = call.state.listings;
    auto folder = readableFolder(call.sharing.sharedDirectory, queryParameter(call.url, "path"));
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    const std::string& directory = std::get<std::string>(folder);
    // The page asks for its own order, so a big folder needs no sorting in the browser.
    const bool byName = queryParameter(call.url, "order") == "name";
    if (cache) {
        if (auto kept = cache->find(directory, byName)) return keptReply(std::move(*kept), call);
    }
    auto reading = cache ? cache->beginReading(directory) : std::nullopt;
    try {
        std::error_code error;
        share::ListingCache::Listing listing;
        std::unique_ptr<share::BodySource> source;
        if (byName) {
            auto ordered = std::make_unique<share::NameOrderedListingSource>(directory, error);
            // How many entries are coming (at most; some may go before they are sent), so the page
            // can size a big folder while it loads.
            if (!error && ordered->complete()) listing.entryCount = std::to_string(ordered->count());
            source = std::move(ordered);
        } else {
            source = std::make_unique<share::DirectoryListingSource>(directory, error);
        }
        if (error) throw std::system_error(error, "cannot open the directory");
        if (source->produce(listing.body, firstPieceBudget))
            return ContinuedReply(std::make_unique<StreamedBody>(200, listingHeaders(listing.entryCount, call),
                                                                 std::move(listing.body), std::move(source)));
        if (reading) cache->keep(*reading, byName, listing);
        return keptReply(std::move(listing), call);
    } catch (const std::system_error& failure) {
        return listingFailure(call.context, directory, failure.what());
    }
}

}  // namespace tessaline::http
