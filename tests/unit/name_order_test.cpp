/*
 * Checks the name order of listings at two levels: the sort key alone, and the listing source that
 * writes the JSON. The key tests sort names by nameOrderKey and compare them with a fixed list in
 * the browser's order. The source tests fill a scratch folder, call produce until it returns
 * false, and pick the names out of the collected text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "share/name_ordered_listing.hpp"
#include "scratch_folder.hpp"

namespace tessaline::share {
namespace {

// The order a browser's collator (numeric, case and accents aside, then by code unit) gives these
// names: what the page checks the server's order against.
const std::vector<std::string> browserOrder = {
    "_x",  "(1)", "[1]", "@home", "#1",  "~x",  "$money", "007", "9",  "10", "a b", "a_b", "a-b",
    "a,b", "a;b", "a.b", "A1",    "a01", "a1",  "a2",     "a10", "FILE", "File", "file", "file (2).txt",
    "file (10).txt", "IMG 0009.jpg", "IMG 9.jpg", "img 9.JPG", "IMG 10.jpg", "x99y", "x99z", "x100y", "Z", "z",
    "Zeta", "zeta"};

// Keys are compared as plain strings. Names with equal keys fall back to their own bytes, so the
// result does not depend on the order they came in.
std::vector<std::string> sortedByKey(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ka = nameOrderKey(a), kb = nameOrderKey(b);
        return ka != kb ? ka < kb : a < b;
    });
    return names;
}

TEST(NameOrder, AsciiNamesSortAsTheBrowserCollatesThem) {
    std::vector<std::string> shuffled = browserOrder;
    // The fixed seed gives the same shuffle on each run of a build, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    EXPECT_EQ(sortedByKey(shuffled), browserOrder);
}

TEST(NameOrder, NamesOutsidePrintableAsciiComeAfterTheOthers) {
    // The tab makes "tab\tname" fall outside printable ASCII, so it follows "zz" although plain
    // byte order would put it first.
    EXPECT_EQ(sortedByKey({"\xC3\xA9t\xC3\xA9", "zz", "tab\tname", "a"}),
              (std::vector<std::string>{"a", "zz", "tab\tname", "\xC3\xA9t\xC3\xA9"}));
}

std::vector<std::string> namesIn(const std::string& json) {
    std::vector<std::string> names;
    for (std::size_t at = 0; (at = json.find("{\"name\":\"", at)) != std::string::npos;) {
        // Nine is the length of the marker {"name":" just found. The name is read up to the next
        // quote, so this works for names without quotes, like those used here.
        at += 9;
        names.push_back(json.substr(at, json.find('"', at) - at));
    }
    return names;
}

TEST(NameOrder, ListingSourceSendsFoldersThenFilesInNameOrderAndTheRestBeyondItsLimit) {
    ScratchFolder folder;
    std::vector<std::string> names = {"IMG 10.jpg", "IMG 9.jpg", "b", "A", "notes.txt", "a2", "a10", "Trip", "docs"};
    for (const auto& name : names)
        if (name == "Trip" || name == "docs")
            std::filesystem::create_directory(folder.path(name));
        else
            std::ofstream(folder.path(name)) << name;
    std::error_code error;
    NameOrderedListingSource all(folder.path(), error);
    ASSERT_FALSE(error);
    std::string out;
    // produce adds to out on each call, so the loop needs no body. The small 16 asks for the
    // listing in little pieces.
    while (all.produce(out, 16)) {
    }
    EXPECT_EQ(out.front(), '[');
    EXPECT_EQ(out.back(), ']');
    // Case does not count, so docs comes before Trip, and digits compare by value, so a2 precedes
    // a10.
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"docs", "Trip", "A", "a2", "a10", "b", "IMG 9.jpg", "IMG 10.jpg", "notes.txt"}));

    // Over the limit: the first three read come first, the others follow; none is lost or repeated.
    NameOrderedListingSource limited(folder.path(), error, 3);
    ASSERT_FALSE(error);
    std::string part;
    while (limited.produce(part, 1 << 16)) {
    }
    auto listed = namesIn(part);
    // Which three entries are read first is up to the file system, so the test compares the set of
    // names and not their order.
    ASSERT_EQ(listed.size(), names.size());
    std::sort(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
}

TEST(NameOrder, AFolderThatCannotBeOpenedIsAnError) {
    ScratchFolder folder;
    std::error_code error;
    // The constructor reports the failure through the error code, which has to be looked at before
    // produce is called.
    NameOrderedListingSource missing(folder.path("nothing here"), error);
    EXPECT_TRUE(error);
}

}  // namespace
}  // namespace tessaline::share
