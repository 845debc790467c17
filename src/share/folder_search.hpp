#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "share/search_query.hpp"

namespace tessaline::share {

struct SearchLimits {
    std::size_t matches = 1000;
    std::chrono::steady_clock::duration time = std::chrono::seconds(5);
    // Folders waiting to be read are taken nearest first while their names take less than this
    // many bytes, and the deepest first beyond it, which keeps the list from growing with a wide
    // tree (a level of 100,000 folders).
    std::size_t nearestFirstBytes = std::size_t{1} << 20;
    // What the names of waiting folders may take at most: the bound of the walk's memory, reached
    // only by a single folder with this many folders in it. A folder beyond it is left unread,
    // and the end says so.
    std::size_t waitingFolderBytes = std::size_t{16} << 20;
};

// Why a walk ended: it read everything, or it stopped at a limit, or nobody wanted more.
enum class SearchEnd { complete, matches, time, folders, abandoned };

// Where a walk's lines go, from the walk's own thread.
class SearchSink {
public:
    virtual ~SearchSink() = default;
    // One line, newline included. May wait while the reader is behind, up to `deadline`.
    virtual void deliver(std::string line, std::chrono::steady_clock::time_point deadline) = 0;
    // False once the lines are no longer wanted (the client went away): the walk then stops.
    virtual bool wanted() const = 0;
};

struct SearchOutcome {
    SearchEnd end = SearchEnd::complete;
    std::size_t matches = 0;
};

// Finds the entries below a folder whose names match a query, folder by folder, nearest first
// as far as SearchLimits allows. One directory is open at a time: the folders still to read are
// kept by name, up to SearchLimits::waitingFolderBytes. Links are reported like the listing reports them (a link to a
// folder as a folder) but never followed, so a link back up cannot make the walk go round.
// Folders that cannot be read and entries that vanish while read are passed over.
class FolderSearch {
public:
    // `folder` is the local folder; `shownPath` is how it is named to the client ("" for the
    // share itself, "Docs/2025" below it).
    FolderSearch(std::string folder, std::string shownPath, SearchQuery query, SearchLimits limits = {});

    // Walks, delivering one line per match: {"path":..,"isDirectory":..,"size":..,"lastModified":..}.
    SearchOutcome run(SearchSink& sink);

    // Fields added to the line of each file found (",\"key\":\"…\"", say), given its path as the
    // line names it. Called on the walk's thread.
    using FileFields = std::function<std::string(const std::string& path)>;
    void addToFiles(FileFields fields) { fileFields_ = std::move(fields); }

private:
    FileFields fileFields_;
    std::string folder_;
    std::string shownPath_;
    SearchQuery query_;
    SearchLimits limits_;
};

// The last line of a search: {"done":true,"matches":N,"cut":false}, or with "cut":true and the
// reason ("matches", "time" or "folders").
std::string searchEndLine(const SearchOutcome& outcome);

}  // namespace tessaline::share
