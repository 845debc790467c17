#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_access.hpp"
#include "share/body_source.hpp"
#include "share/listing.hpp"

namespace tessaline::share {

// The order in which the page shows a folder by name: letters without regard to case, runs of
// digits by their value ("IMG 9" before "IMG 10"), punctuation before digits before letters, in the
// order browsers collate printable ASCII. Names that differ only in case follow their bytes. Names
// outside printable ASCII follow their bytes after the others: the page sorts such folders itself.
// The key compares bytewise in that order.
std::string nameOrderKey(std::string_view name);

// "/api/list?order=name": the same JSON array as DirectoryListingSource, its entries as the page
// shows them at first, folders first and each kind in name order, so the page can show a big
// folder without sorting it. Up to `limit` entries are sorted;
// a folder holding more lists the rest after them as the file system gives them.
class NameOrderedListingSource final : public BodySource {
public:
    static constexpr std::size_t defaultLimit = 250'000;
    NameOrderedListingSource(const std::string& directory, std::error_code& error, std::size_t limit = defaultLimit);
    bool produce(std::string& out, std::size_t budget) override;
    // Whether every name was read before the first entry is sent, and how many there are then.
    bool complete() const { return readerDone_; }
    std::size_t count() const { return names_.size(); }

private:
    DirectoryReader reader_;
    std::vector<std::string> names_;        // as read
    std::vector<std::uint32_t> order_;      // indices into names_, in name order
    std::size_t next_ = 0;
    bool opened_ = false;
    bool anyEntry_ = false;
    bool readerDone_ = false;
};

}  // namespace tessaline::share
