/*
 * Walks the tree below a folder and hands the sink one JSON line for each entry whose name
 * matches. Walk keeps a queue of folder paths relative to the searched one: run() takes a path,
 * read() goes through that folder's entries, report() sends a match and wait() queues a subfolder.
 * A limit that stops the walk is recorded in end_, and the loops unwind from there.
 */
#include "share/folder_search.hpp"

#include <deque>
#include <system_error>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "share/listing.hpp"
#include "share/walked_entries.hpp"

namespace tessaline::share {
namespace {

using Clock = std::chrono::steady_clock;
using ListedKind = DirectoryReader::ListedKind;

// How often, in entries, a walk looks at the clock and at whether it is still wanted.
constexpr unsigned checkEvery = 64;

// Either part may be empty, so no stray "/" appears: "Docs" and "a.txt" give "Docs/a.txt", while
// "" and "a.txt" give "a.txt".
std::string joinShown(const std::string& parent, const std::string& name) {
    if (parent.empty()) return name;
    if (name.empty()) return parent;
    return parent + "/" + name;
}

class Walk {
public:
    Walk(const std::string& folder, const std::string& shownPath, const SearchQuery& query, const SearchLimits& limits,
         const FolderSearch::FileFields& fileFields, SearchSink& sink)
        : folder_(folder), shownPath_(shownPath), query_(query), limits_(limits), fileFields_(fileFields), sink_(sink),
          deadline_(Clock::now() + limits.time) {}

    SearchOutcome run() {
        // Folders are named relative to the searched one, with "/" between names.
        waiting_.emplace_back();
        while (!waiting_.empty() && !end_) {
            std::string relative;
            if (waitingBytes_ < limits_.nearestFirstBytes) {
                relative = std::move(waiting_.front());
                waiting_.pop_front();
            } else {
                relative = std::move(waiting_.back());
                waiting_.pop_back();
            }
            waitingBytes_ -= cost(relative);
            if (!stillGoing()) break;
            read(relative);
        }
        // A folder left out counts only when nothing else stopped the walk; any end already
        // recorded stays the answer.
        if (!end_) end_ = leftOut_ ? SearchEnd::folders : SearchEnd::complete;
        return {*end_, matches_};
    }

private:
    // The string object is counted along with its characters, so a great many short names reach
    // the bounds too.
    static std::size_t cost(const std::string& relative) { return sizeof(std::string) + relative.size(); }

    // Records why the walk ends, and once that is set answers false without asking again. The sink
    // is asked before the clock, so a search nobody wants is abandoned even when its time is also
    // up.
    bool stillGoing() {
        if (end_) return false;
        if (!sink_.wanted())
            end_ = SearchEnd::abandoned;
        else if (Clock::now() >= deadline_)
            end_ = SearchEnd::time;
        return !end_;
    }

    void read(const std::string& relative) {
        std::error_code error;
        DirectoryReader reader(relative.empty() ? folder_ : joinPath(folder_, relative), error);
        if (error) return;  // unreadable, or gone since it was seen: passed over
        unsigned sinceCheck = 0;
        // An error part way through ends the loop just as the last entry does: matches already
        // sent stand, and the walk goes on with the next waiting folder.
        while (reader.nextListed(listed_, error)) {
            // The count starts again with each folder. Folders of fewer than 64 entries are
            // covered by the check run() makes before each one.
            if (++sinceCheck == checkEvery) {
                sinceCheck = 0;
                if (!stillGoing()) return;
            }
            // A link is never a folder to walk into.
            const ListedKind kind = ownKind(reader, listed_);
            // A folder whose name matches is reported and then walked as well.
            if (query_.matches(listed_.name, folded_) && !report(reader, relative, listed_.name)) return;
            if (kind == ListedKind::directory) wait(joinShown(relative, listed_.name));
        }
    }

    // False once the walk must end.
    bool report(const DirectoryReader& reader, const std::string& relative, const std::string& name) {
        std::optional<ListingEntry> entry;
        try {
            entry = readListingEntry(reader, name);
        } catch (const std::system_error&) {
            return true;  // its status cannot be read: passed over
        }
        if (!entry) return true;  // gone
        // The bare name gives way to the path the client knows: shownPath_ "Docs", relative
        // "2025/May" and name "a.txt" make "Docs/2025/May/a.txt".
        entry->name = joinShown(joinShown(shownPath_, relative), name);
        std::string line = listingEntryJson(*entry, "path");
        // The line still ends with its closing brace here, so the fields go in just before it and
        // must bring their own leading comma.
        if (fileFields_ && !entry->isDirectory) line.insert(line.size() - 1, fileFields_(entry->name));
        line += '\n';
        sink_.deliver(std::move(line), deadline_);
        // The match that reaches the limit has already been delivered: with a limit of 1000 the
        // thousandth line goes out, then the walk ends, whether or not more would have matched.
        if (++matches_ >= limits_.matches) {
            end_ = SearchEnd::matches;
            return false;
        }
        // Delivering may have waited for a slow reader up to the deadline, so the check is made
        // now and not after 64 entries.
        return stillGoing();
    }

    void wait(std::string relative) {
        const std::size_t bytes = cost(relative);
        if (waitingBytes_ + bytes > limits_.waitingFolderBytes) {
            // Dropping a folder does not stop the walk: those already waiting are still read, and
            // run() tells of the gap at the end.
            leftOut_ = true;
            return;
        }
        waitingBytes_ += bytes;
        waiting_.push_back(std::move(relative));
    }

    const std::string& folder_;
    const std::string& shownPath_;
    const SearchQuery& query_;
    const SearchLimits& limits_;
    const FolderSearch::FileFields& fileFields_;
    SearchSink& sink_;
    const Clock::time_point deadline_;
    std::deque<std::string> waiting_;
    std::size_t waitingBytes_ = 0;
    bool leftOut_ = false;
    std::size_t matches_ = 0;
    std::optional<SearchEnd> end_;
    // Reused for every entry: a walk through millions of names allocates for folders and
    // matches only.
    DirectoryReader::Listed listed_;
    std::string folded_;
};

}  // namespace

FolderSearch::FolderSearch(std::string folder, std::string shownPath, SearchQuery query, SearchLimits limits)
    : folder_(std::move(folder)), shownPath_(std::move(shownPath)), query_(std::move(query)), limits_(limits) {}

SearchOutcome FolderSearch::run(SearchSink& sink) {
    // Each run gets a new Walk, so its deadline, queue and count start afresh. Walk only refers to
    // the members passed here, which must stay unchanged until it returns.
    return Walk(folder_, shownPath_, query_, limits_, fileFields_, sink).run();
}

std::string searchEndLine(const SearchOutcome& outcome) {
    std::string line = "{\"done\":true,\"matches\":" + std::to_string(outcome.matches);
    switch (outcome.end) {
    case SearchEnd::matches: line += ",\"cut\":true,\"reason\":\"matches\"}\n"; break;
    case SearchEnd::time: line += ",\"cut\":true,\"reason\":\"time\"}\n"; break;
    case SearchEnd::folders: line += ",\"cut\":true,\"reason\":\"folders\"}\n"; break;
    case SearchEnd::complete:
    case SearchEnd::abandoned: line += ",\"cut\":false}\n"; break;
    }
    return line;
}

}  // namespace tessaline::share
