#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/confined_folder.hpp"
#include "scratch_folder.hpp"

using namespace tessaline;
namespace fs = std::filesystem;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(pathFromUtf8(path), std::ios::binary) << content;
}

// A share with a folder beside it, and links in the share that lead there.
class ConfinedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(pathFromUtf8(folder.path("share/inside")));
        fs::create_directories(pathFromUtf8(folder.path("outside")));
        writeFile(folder.path("outside/secret.txt"), "secret");
        std::error_code error;
        fs::create_directory_symlink(pathFromUtf8(folder.path("outside")), pathFromUtf8(folder.path("share/out")), error);
        if (!error)
            fs::create_symlink(pathFromUtf8(folder.path("outside/secret.txt")), pathFromUtf8(folder.path("share/secret")),
                               error);
        if (!error)
            fs::create_directory_symlink(pathFromUtf8(folder.path("outside/later")),
                                         pathFromUtf8(folder.path("share/dangling")), error);
        if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
        root = *realPath(folder.path("share"), error);
    }

    std::optional<ConfinedFolder> open(std::vector<std::string> steps, MissingFolders missing, std::error_code& error) {
        return ConfinedFolder::open(root, steps, missing, error);
    }

    ScratchFolder folder;
    std::string root;
};

}  // namespace

TEST_F(ConfinedFolderTest, ALinkOnTheWayIsRefusedAndMissingFoldersAreMadeOneByOne) {
    std::error_code error;
    const struct {
        std::vector<std::string> steps;
        MissingFolders missing;
    } refused[] = {
        {{"out"}, MissingFolders::refuse},
        {{"out", "made"}, MissingFolders::create},
        {{"dangling", "made"}, MissingFolders::create},
    };
    for (const auto& [steps, missing] : refused) {
        EXPECT_FALSE(open(steps, missing, error).has_value()) << steps.back();
        EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels) << steps.back() << ": " << error.message();
    }
    EXPECT_FALSE(fs::exists(pathFromUtf8(folder.path("outside/made"))));
    EXPECT_FALSE(fs::exists(pathFromUtf8(folder.path("outside/later"))));

    // Steps are single entries: nothing climbs out of the root.
    for (const std::string step : {"..", ".", "", "inside/../..", "/"}) {
        EXPECT_FALSE(open({"inside", step}, MissingFolders::create, error).has_value()) << step;
        EXPECT_EQ(error, std::errc::invalid_argument) << step;
    }
    EXPECT_FALSE(open({"missing"}, MissingFolders::refuse, error).has_value());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    const auto made = open({"inside", "new", "deeper"}, MissingFolders::create, error);
    ASSERT_TRUE(made.has_value()) << error.message();
    EXPECT_TRUE(fs::is_directory(pathFromUtf8(folder.path("share/inside/new/deeper"))));
    made->makeDirectory("last", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(fs::is_directory(pathFromUtf8(folder.path("share/inside/new/deeper/last"))));
}

TEST_F(ConfinedFolderTest, EntriesThatAreLinksAreNeverFollowed) {
    std::error_code error;
    const auto share = open({}, MissingFolders::refuse, error);
    ASSERT_TRUE(share.has_value()) << error.message();
    EXPECT_EQ(share->status("secret", error).kind, FileKind::other);
    EXPECT_EQ(share->status("inside", error).kind, FileKind::directory);
    EXPECT_EQ(share->status("nothing", error).kind, FileKind::missing);
    EXPECT_FALSE(error);

    // A new file never takes the place of a link, dangling or not.
    EXPECT_FALSE(share->createFile("secret", error).isOpen());
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(share->createFile("dangling", error).isOpen());
    EXPECT_EQ(error, std::errc::file_exists);
    // A link to a folder is no folder to remove.
    share->removeDirectory("out", error);
    EXPECT_TRUE(error);

    WriteOnlyFile file = share->createFile("part", error);
    ASSERT_TRUE(file.isOpen()) << error.message();
    ASSERT_TRUE(file.writeAll(std::string_view("new"), error));
    ASSERT_TRUE(file.finish(error));
    EXPECT_FALSE(share->renameWithoutReplacing("part", "secret", error));
    EXPECT_EQ(error, std::errc::file_exists);
    // Replacing a link replaces the link itself.
    share->replace("part", "secret", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(fs::is_symlink(pathFromUtf8(folder.path("share/secret"))));
    EXPECT_EQ(contentOf(folder.path("share/secret")), "new");
    // Removing a link removes the link alone.
    share->removeFile("out", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(pathFromUtf8(folder.path("share/out")))));
    EXPECT_EQ(contentOf(folder.path("outside/secret.txt")), "secret");
    EXPECT_TRUE(fs::is_directory(pathFromUtf8(folder.path("outside"))));
}
