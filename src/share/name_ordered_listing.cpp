#include "share/name_ordered_listing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tessaline::share {
namespace {

// Each printable ASCII character's place in the browsers' collation of names (case and accents
// aside, numeric runs apart), from ' ' (32) to '~' (126): " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$",
// then the digits, then the letters.
constexpr std::array<unsigned char, 95> asciiRanks = {
    0,  6,  10, 22, 32, 23, 21, 9,  11, 12, 18, 26, 3,  2,  8,  19, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 5,  4,  27, 28, 29, 7,  17, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 13, 20, 14, 25, 1,  24, 43, 44, 45, 46, 47, 48, 49,
    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 15, 30, 16, 31};
constexpr char digitRank = static_cast<char>('0' + 33);
constexpr unsigned char outsideAscii = 0xFF;  // after every key of a printable ASCII name

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string nameOrderKey(std::string_view name) {
    std::string key;
    if (std::any_of(name.begin(), name.end(), [](char c) { return c < 32 || c > 126; })) {
        key += static_cast<char>(outsideAscii);
        key.append(name);
        return key;
    }
    key.reserve(name.size() + 4);
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (isDigit(name[i])) {
            std::size_t end = i, first = i;
            while (end < name.size() && isDigit(name[end])) ++end;
            while (first < end - 1 && name[first] == '0') ++first;
            // A run of digits: shorter numbers first, then digit by digit.
            key += digitRank;
            key += static_cast<char>(std::min<std::size_t>(148 + end - first, 0xFE));
            key.append(name.substr(first, end - first));
            i = end;
        } else {
            key += static_cast<char>('0' + asciiRanks[c - 32]);
            ++i;
        }
    }
    return key;
}

NameOrderedListingSource::NameOrderedListingSource(const std::string& directory, std::error_code& error, std::size_t limit)
    : reader_(directory, error) {
    if (error) return;
    // Only the names are read first, with the kind the directory tells (a status is read only for
    // links and where the file system does not say), which is quick; each entry's status is read
    // as it is sent, so the answer starts at once and the page shows the first entries while the
    // rest come. Folders first, as the page shows them.
    std::vector<std::string> keys;
    DirectoryReader::Listed listed;
    while (names_.size() < limit) {
        if (!reader_.nextListed(listed, error)) {
            if (error) return;
            readerDone_ = true;
            break;
        }
        bool folder = listed.kind == DirectoryReader::ListedKind::directory;
        if (listed.kind == DirectoryReader::ListedKind::link || listed.kind == DirectoryReader::ListedKind::unknown) {
            std::error_code ignored;
            folder = reader_.entryStatus(listed.name, true, ignored).kind == FileKind::directory;
        }
        keys.push_back((folder ? "0" : "1") + nameOrderKey(listed.name));
        names_.push_back(listed.name);
    }
    // Indices are sorted, not the names: moving a few bytes instead of whole strings.
    order_.resize(names_.size());
    for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (const int byKey = keys[a].compare(keys[b]); byKey != 0) return byKey < 0;
        return names_[a] < names_[b];
    });
}

bool NameOrderedListingSource::produce(std::string& out, std::size_t budget) {
    if (!opened_) {
        out += '[';
        opened_ = true;
    }
    const std::size_t limit = out.size() + budget;
    std::error_code error;
    while (out.size() < limit) {
        std::optional<ListingEntry> entry;
        if (next_ < order_.size()) {
            entry = readListingEntry(reader_, names_[order_[next_++]]);
        } else if (!readerDone_) {
            const auto name = reader_.next(error);
            if (error) throw std::system_error(error, "cannot read the directory");
            if (!name) {
                readerDone_ = true;
                continue;
            }
            entry = readListingEntry(reader_, *name);
        } else {
            out += ']';
            names_ = {};
            order_ = {};
            return false;
        }
        if (!entry) continue;  // gone since its name was read
        if (anyEntry_) out += ',';
        anyEntry_ = true;
        out += listingEntryJson(*entry);
    }
    return true;
}

}  // namespace tessaline::share
