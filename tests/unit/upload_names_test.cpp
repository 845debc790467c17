/*
 * Checks which upload names are refused, how a numbered copy is named, and that moving an upload
 * into a folder leaves the files already there untouched. The name tests work on strings alone,
 * where a refusal shows as a truthy result. The move tests use real files: writeFile prepares the
 * sources in a ScratchFolder, moveInWithoutOverwriting returns the name it settled on, and
 * contentOf reads that file back to prove whose bytes it holds.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/paths.hpp"
#include "base/upload_names.hpp"
#include "scratch_folder.hpp"

using namespace tessaline;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(pathFromUtf8(path), std::ios::binary) << content;
}

}  // namespace

TEST(UploadNames, RefusesWhatIsNotOneSafeSegmentOnEverySystem) {
    const std::string longest(255, 'a');
    // The explicit length 3 keeps the NUL, at which a plain literal would be cut off. 0xC0 0xAF is
    // an overlong UTF-8 form of the slash, and the last name has 256 bytes, one more than the
    // longest accepted below.
    const std::vector<std::string> refused{
        "", ".", "..", "a/b", "../x", "a\\b", "..\\x", std::string("a\0b", 3), "tab\there", "line\nbreak",
        "del\x7f", "\xff\xfe.txt", "\xc0\xaf", longest + "b"};
    for (const auto& name : refused) {
        EXPECT_TRUE(uploadNameRefusal(name, NameRules::portable)) << name;
        EXPECT_TRUE(uploadNameRefusal(name, NameRules::windows)) << name;
    }
    for (const std::string& name : std::vector<std::string>{"photo.jpg", ".hidden", "a b", "r\u00e9sum\u00e9 \u00fcber.txt",
                                                             "...x", "\u5199\u771f.png", longest})
        EXPECT_FALSE(uploadNameRefusal(name, NameRules::windows)) << name;
}

TEST(UploadNames, WindowsRulesAlsoRefuseWhatWindowsCannotStore) {
    // Device names are refused whatever their case and also with an extension: Nul.tar.gz fails
    // for the part before its first dot.
    for (const std::string name : {"CON", "con", "aux.txt", "Nul.tar.gz", "COM1", "lpt9.log", "a<b", "a>b", "a:b",
                                   "a\"b", "a|b", "a?b", "a*b", "trailing.", "trailing "}) {
        EXPECT_TRUE(uploadNameRefusal(name, NameRules::windows)) << name;
        EXPECT_FALSE(uploadNameRefusal(name, NameRules::portable)) << name;
    }
    // These merely resemble devices: COM0 and COM10 fall outside COM1 to COM9, and LPT lacks its
    // digit.
    for (const std::string name : {"COM0", "COM10", "console.txt", "auxiliary", "LPT"})
        EXPECT_FALSE(uploadNameRefusal(name, NameRules::windows)) << name;
}

TEST(UploadNames, NumbersCopiesBeforeTheExtension) {
    // The number goes before the last dot, so archive.tar.gz becomes archive.tar (2).gz. A leading
    // dot starts no extension, and a trailing dot stays last.
    const std::vector<std::tuple<std::string, unsigned, std::string>> table{
        {"photo.jpg", 1, "photo (1).jpg"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"},       {".bashrc", 1, ".bashrc (1)"},
        {"a.", 1, "a (1)."}};
    for (const auto& [name, number, expected] : table) EXPECT_EQ(numberedName(name, number), expected);
}

TEST(UploadNames, MovingInNeverReplacesAFile) {
    ScratchFolder folder;
    writeFile(folder.path("photo.jpg"), "old");
    writeFile(folder.path("photo (1).jpg"), "older");
    writeFile(folder.path("incoming"), "new");
    std::error_code error;
    // Both photo.jpg and photo (1).jpg are taken, so the first free number is 2.
    EXPECT_EQ(moveInWithoutOverwriting(folder.path("incoming"), folder.path(), "photo.jpg", error),
              "photo (2).jpg");
    EXPECT_FALSE(error);
    EXPECT_EQ(contentOf(folder.path("photo.jpg")), "old");
    EXPECT_EQ(contentOf(folder.path("photo (1).jpg")), "older");
    EXPECT_EQ(contentOf(folder.path("photo (2).jpg")), "new");

    writeFile(folder.path("second"), "2");
    EXPECT_EQ(moveInWithoutOverwriting(folder.path("second"), folder.path(), "fresh.txt", error), "fresh.txt");
    EXPECT_FALSE(moveInWithoutOverwriting(folder.path("gone"), folder.path(), "x.txt", error));
    EXPECT_TRUE(error);
}

TEST(UploadNames, FilesArrivingUnderOneNameAtOnceAllKeepTheirBytes) {
    ScratchFolder folder;
    constexpr int senders = 8;
    for (int i = 0; i < senders; ++i) writeFile(folder.path("part" + std::to_string(i)), std::to_string(i));
    // Sized before the threads start, so that each writes its own element and no lock is needed.
    std::vector<std::string> names(senders);
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] {
            std::error_code error;
            names[i] = moveInWithoutOverwriting(folder.path("part" + std::to_string(i)), folder.path(), "same.bin", error)
                           .value_or("failed: " + error.message());
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), static_cast<std::size_t>(senders));
    // The file named by names[i] must hold the text i. After a failed move the element holds an
    // error message, which names no file and so reads back empty.
    for (int i = 0; i < senders; ++i) EXPECT_EQ(contentOf(folder.path(names[i])), std::to_string(i)) << names[i];
}
