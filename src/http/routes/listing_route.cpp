#include "http/routes/listing_route.hpp"

#include "share/listing.hpp"
#include "share/name_ordered_listing.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

// The first piece of a streamed body is made here, so a folder that cannot be read is still
// answered with an error status; a body that fits in it goes out whole.
constexpr std::size_t firstPieceBudget = 256 * 1024;

constexpr std::string_view jsonType = "application/json; charset=utf-8";
constexpr std::string_view entryCountHeader = "X-Entry-Count";

Reply keptReply(ListingCache::Listing listing) {
    HeaderList headers{{"Content-Type", std::string(jsonType)}};
    if (listing.entryCount) headers.emplace_back(entryCountHeader, std::move(*listing.entryCount));
    return StreamReply{200, std::move(headers), std::move(listing.body), nullptr};
}

}  // namespace

Reply serveListing(const boost::urls::url_view& url, const SharingSnapshot& sharing, FailureReport& report,
                   ListingCache* cache) {
    auto folder = readableFolder(sharing.sharedDirectory, queryParameter(url, "path"));
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    const std::string& directory = std::get<std::string>(folder);
    // The page asks for its own order, so a big folder needs no sorting in the browser.
    const bool byName = queryParameter(url, "order") == "name";
    if (cache) {
        if (auto kept = cache->find(directory, byName)) return keptReply(std::move(*kept));
    }
    auto reading = cache ? cache->beginReading(directory) : std::nullopt;
    try {
        std::error_code error;
        ListingCache::Listing listing;
        std::unique_ptr<BodySource> source;
        if (byName) {
            auto ordered = std::make_unique<NameOrderedListingSource>(directory, error);
            // How many entries are coming (at most; some may go before they are sent), so the page
            // can size a big folder while it loads.
            if (!error && ordered->complete()) listing.entryCount = std::to_string(ordered->count());
            source = std::move(ordered);
        } else {
            source = std::make_unique<DirectoryListingSource>(directory, error);
        }
        if (error) throw std::system_error(error, "cannot open the directory");
        if (source->produce(listing.body, firstPieceBudget)) {
            HeaderList headers{{"Content-Type", std::string(jsonType)}};
            if (listing.entryCount) headers.emplace_back(entryCountHeader, std::move(*listing.entryCount));
            return StreamReply{200, std::move(headers), std::move(listing.body), std::move(source)};
        }
        if (reading) cache->keep(*reading, byName, listing);
        return keptReply(std::move(listing));
    } catch (const std::system_error& failure) {
        return listingFailure(report, directory, failure.what());
    }
}

}  // namespace tessaline::http
