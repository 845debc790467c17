// The trash the PC's user knows: what moveToTrash puts there, what restoring brings back, and
// what the desktop's own trash client reads of it.
#include "base/recycle_bin.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <chrono>
#include <ctime>
#include <string>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "scratch_folder.hpp"

namespace tessaline {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first. Binary mode keeps line ends and null bytes as given, and
// the temporary stream has closed the file by the time this returns.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(pathFromUtf8(parentDirectory(path)));
    std::ofstream(pathFromUtf8(path), std::ios::binary) << text;
}

// A file that is missing or cannot be opened reads as an empty string, so a match with non-empty
// text also proves that the file is there.
std::string readText(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// exists. An error while looking counts as absent.
bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(pathFromUtf8(path), ignored));
}

#ifndef _WIN32

// Sets an environment variable for one test and puts the old value back after it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not stay
        // valid once the variable changes.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // A variable that was not set before is removed again, not left empty: programs can treat
        // the two differently.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // A copy would put the old value back a second time, perhaps in the middle of another test.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the string literals
    // used here do.
    const char* name_;
    std::optional<std::string> old_;
};

// A scratch folder holding a home whose trash is the home trash of every test here.
class HomeTrash : public ::testing::Test {
protected:
    // The order of these members matters. Each path is built from those above it, and since
    // members are destroyed in reverse, the environment is restored before the scratch folder
    // goes.
    ScratchFolder scratch;
    std::string home = scratch.path("home");
    // This is also the place used under HOME when XDG_DATA_HOME is not set, so either variable
    // leads to the same trash.
    std::string dataHome = joinPath(home, ".local/share");
    std::string trash = joinPath(dataHome, "Trash");
    std::string place = scratch.path("share");
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable dataVariable{"XDG_DATA_HOME", dataHome};

    // The shared folder is the one thing made here, so in a test that writes nothing under trash,
    // moveToTrash has to create the whole path to it.
    void SetUp() override { fs::create_directories(place); }
};

// The text of a .trashinfo: its path escaped, its deletion time local to the second.
const std::regex infoPattern("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n");

TEST_F(HomeTrash, AFileAndAFolderWithContentsGoToTheHomeTrashWithTheirRecords) {
    struct Case {
        std::string name;
        bool folder;
        std::string escaped;  // the name as the record writes it
    };
    // In the second row the space becomes %20, the percent sign %25, the two bytes of the accented
    // letter %C3%A9, and # and ? become %23 and %3F. The kept file itself carries the plain name;
    // the escapes appear in its record.
    const Case cases[] = {
        {"notes.txt", false, "notes.txt"},
        {"a b%\xC3\xA9#?.txt", false, "a%20b%25%C3%A9%23%3F.txt"},
        {"Photos", true, "Photos"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string original = joinPath(place, item.name);
        if (item.folder) {
            // The explicit length keeps the leading null byte, which would otherwise end the text
            // at once.
            writeText(joinPath(original, "inner/deep.bin"), std::string("\0\x01\xFF", 3));
            writeText(joinPath(original, "top.txt"), "top");
        } else {
            writeText(original, "text of " + item.name);
        }
        // Taken before the move, so that the recorded second must lie between this moment and the
        // check below.
        const std::time_t before = std::time(nullptr);
        const TrashOutcome outcome = moveToTrash(original);
        ASSERT_EQ(outcome.result, TrashOutcome::Result::trashed) << outcome.reason;

        EXPECT_FALSE(exists(original));
        EXPECT_EQ(outcome.record.originalPath, original);
        // The entry and its record share one name in two folders, files and info, with .trashinfo
        // added to the record's.
        EXPECT_EQ(outcome.record.keptAt, joinPath(trash, "files/" + item.name));
        EXPECT_EQ(outcome.record.infoPath, joinPath(trash, "info/" + item.name + ".trashinfo"));
        if (item.folder) {
            EXPECT_EQ(readText(joinPath(outcome.record.keptAt, "inner/deep.bin")), std::string("\0\x01\xFF", 3));
            EXPECT_EQ(readText(joinPath(outcome.record.keptAt, "top.txt")), "top");
        } else {
            EXPECT_EQ(readText(outcome.record.keptAt), "text of " + item.name);
        }
        const std::string info = readText(outcome.record.infoPath);
        // The outcome carries the exact text on disk. A later restore can use it to tell this
        // record from another one under the same name.
        EXPECT_EQ(info, outcome.record.infoText);
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(info, fields, infoPattern)) << info;
        // The expected value escapes the name alone, so the path of the scratch folder must hold
        // nothing that needs escaping. Slashes stay as they are.
        EXPECT_EQ(fields[1].str(), joinPath(place, item.escaped));
        std::tm written{};
        ASSERT_TRUE(strptime(fields[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &written));
        // Lets mktime work out whether daylight saving applies. The zero left by the initialiser
        // would mean winter time and shift a summer date by an hour.
        written.tm_isdst = -1;
        const std::time_t when = std::mktime(&written);  // read as local time (TZ is set for the tests)
        // Both bounds are inclusive, because the record holds whole seconds and a quick test
        // starts and ends in the same one.
        EXPECT_GE(when, before);
        EXPECT_LE(when, std::time(nullptr));
    }
    struct stat status {};
    ASSERT_EQ(::stat(trash.c_str(), &status), 0);
    // The mask strips the file type bits. What is left must give access to the owner and nobody
    // else, since the trash holds private files.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(HomeTrash, AlikeNamesAreKeptApartAndEachRestoresToItsOwnBytes) {
    const std::string first = joinPath(place, "a/report.txt");
    const std::string second = joinPath(place, "b/report.txt");
    const std::string third = joinPath(place, "c/report.txt");
    writeText(first, "first");
    // Six letters, a null byte and a line end make nine bytes; the length keeps the part after the
    // null.
    writeText(second, std::string("second\0\r\n", 9));
    writeText(third, "third");
    // Something left in files/ without its record (a trash client that died) keeps its name too.
    writeText(joinPath(trash, "files/report.3.txt"), "orphan");

    const TrashOutcome a = moveToTrash(first);
    const TrashOutcome b = moveToTrash(second);
    const TrashOutcome c = moveToTrash(third);
    ASSERT_EQ(a.result, TrashOutcome::Result::trashed) << a.reason;
    ASSERT_EQ(b.result, TrashOutcome::Result::trashed) << b.reason << " " << b.error.message();
    ASSERT_EQ(c.result, TrashOutcome::Result::trashed) << c.reason;
    // The number goes before the extension and counts from 2. The second report takes 2, the
    // orphan already holds 3, and so the third moves on to 4.
    EXPECT_EQ(baseName(a.record.keptAt), "report.txt");
    EXPECT_EQ(baseName(b.record.keptAt), "report.2.txt");
    EXPECT_EQ(baseName(c.record.keptAt), "report.4.txt");
    EXPECT_EQ(readText(joinPath(trash, "files/report.3.txt")), "orphan");
    // Passing over the taken name must leave no record behind, or the orphan would appear to have
    // come from the third file's path.
    EXPECT_FALSE(exists(joinPath(trash, "info/report.3.txt.trashinfo")));

    for (const auto& [outcome, text] : {std::pair{&a, std::string("first")},
                                        std::pair{&b, std::string("second\0\r\n", 9)},
                                        std::pair{&c, std::string("third")}}) {
        // The three share a base name, so comparing the bytes afterwards shows that each record
        // leads to its own file.
        const RestoreOutcome restored = restoreFromTrash(outcome->record, outcome->record.originalPath);
        ASSERT_EQ(restored.result, RestoreOutcome::Result::restored) << restored.reason;
        EXPECT_EQ(restored.path, outcome->record.originalPath);
        EXPECT_EQ(readText(outcome->record.originalPath), text);
        // A restore takes away both halves. A record left alone would show clients an entry that
        // is no longer there.
        EXPECT_FALSE(exists(outcome->record.keptAt));
        EXPECT_FALSE(exists(outcome->record.infoPath));
    }
}

TEST_F(HomeTrash, AFolderRestoresWholeAndItsCachedSizeIsDropped) {
    const std::string folder = joinPath(place, "Album");
    writeText(joinPath(folder, "one.jpg"), std::string(5000, 'x'));
    writeText(joinPath(folder, "sub/two.jpg"), "two");
    // An older folder of that name was trashed and emptied, and its size stayed in the cache.
    writeText(joinPath(trash, "directorysizes"), "8192 1700000000 Album\n4096 1700000001 Other%20one\n");

    const TrashOutcome outcome = moveToTrash(folder);
    ASSERT_EQ(outcome.result, TrashOutcome::Result::trashed) << outcome.reason;
    // The line for Album described an earlier folder, and clients would show its 8192 bytes for
    // the new one. The line for the other folder has to survive byte for byte.
    EXPECT_EQ(readText(joinPath(trash, "directorysizes")), "4096 1700000001 Other%20one\n");

    // The destination is an argument of its own, so an entry can come back under a name other than
    // the recorded one.
    const std::string elsewhere = joinPath(place, "Album (restored)");
    const RestoreOutcome restored = restoreFromTrash(outcome.record, elsewhere);
    ASSERT_EQ(restored.result, RestoreOutcome::Result::restored) << restored.reason;
    EXPECT_EQ(readText(joinPath(elsewhere, "one.jpg")), std::string(5000, 'x'));
    EXPECT_EQ(readText(joinPath(elsewhere, "sub/two.jpg")), "two");
    EXPECT_FALSE(exists(outcome.record.keptAt));
    EXPECT_FALSE(exists(outcome.record.infoPath));
}

TEST_F(HomeTrash, WhatTheUserEmptiedOrRestoredElsewhereIsGone) {
    // The flags say what happens to the trash between the move and the attempt to restore; the
    // outcome expected is the same for each row.
    struct Case {
        const char* what;
        bool removeEntry;
        bool removeInfo;
        bool trashAnotherOfThatName;
    };
    const Case cases[] = {
        {"emptied", true, true, false},
        {"entry removed by hand", true, false, false},
        {"restored elsewhere, then another of that name trashed", false, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const std::string original = joinPath(place, "gone.txt");
        writeText(original, "mine");
        const TrashOutcome outcome = moveToTrash(original);
        ASSERT_EQ(outcome.result, TrashOutcome::Result::trashed) << outcome.reason;
        std::error_code error;
        if (item.removeEntry) removeFile(outcome.record.keptAt, error);
        if (item.removeInfo) removeFile(outcome.record.infoPath, error);
        if (item.trashAnotherOfThatName) {
            // Plays the part of another client that restores the file: the entry moves out and its
            // record goes, which frees the name gone.txt in the trash.
            ASSERT_TRUE(renameWithoutReplacing(outcome.record.keptAt, joinPath(place, "elsewhere.txt"), error));
            removeFile(outcome.record.infoPath, error);
            // The record's date counts whole seconds. Within the same second both records would
            // have the same path and date, and nothing in their text would tell them apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // another deletion time
            writeText(original, "another");
            ASSERT_EQ(moveToTrash(original).result, TrashOutcome::Result::trashed);
        }
        const RestoreOutcome restored = restoreFromTrash(outcome.record, original);
        // In the last row a file stands at keptAt again, but it is the other one. Checking that
        // the path exists is not enough; restoring it would bring back the wrong bytes.
        EXPECT_EQ(restored.result, RestoreOutcome::Result::gone);
        EXPECT_FALSE(exists(original));
        // Empties the trash so that the next row gets the plain name gone.txt again.
        fs::remove_all(pathFromUtf8(trash));
    }
}

TEST_F(HomeTrash, ATakenDestinationIsNeverReplaced) {
    const std::string original = joinPath(place, "taken.txt");
    writeText(original, "trashed");
    const TrashOutcome outcome = moveToTrash(original);
    ASSERT_EQ(outcome.result, TrashOutcome::Result::trashed) << outcome.reason;
    // A plain rename would silently replace this file, so restoring has to use a move that refuses
    // a taken name.
    writeText(original, "new one");
    fs::create_directories(pathFromUtf8(joinPath(place, "folder")));

    // Both a file and an empty folder in the way must be refused with the same error.
    for (const std::string& destination : {original, joinPath(place, "folder")}) {
        const RestoreOutcome restored = restoreFromTrash(outcome.record, destination);
        EXPECT_EQ(restored.result, RestoreOutcome::Result::failed);
        EXPECT_EQ(restored.error, std::errc::file_exists) << restored.error.message();
    }
    EXPECT_EQ(readText(original), "new one");
    EXPECT_TRUE(fs::is_empty(pathFromUtf8(joinPath(place, "folder"))));
    // A refused restore leaves the entry and its record as they were, which is what lets the next
    // attempt succeed.
    EXPECT_EQ(readText(outcome.record.keptAt), "trashed");
    EXPECT_EQ(readText(outcome.record.infoPath), outcome.record.infoText);

    // The same record works after two refusals, with a free name beside the taken one.
    const RestoreOutcome beside = restoreFromTrash(outcome.record, joinPath(place, "taken (1).txt"));
    ASSERT_EQ(beside.result, RestoreOutcome::Result::restored) << beside.reason;
    EXPECT_EQ(readText(joinPath(place, "taken (1).txt")), "trashed");
}

TEST_F(HomeTrash, ATrashThatCannotBeMadeLeavesTheEntryWhereItWas) {
    // A plain file now has the name Trash, so no folder can be made there.
    writeText(trash, "a file where the trash folder would be");
    const std::string original = joinPath(place, "stays.txt");
    writeText(original, "stays");
    const TrashOutcome outcome = moveToTrash(original);
    // noTrash says that there is nowhere to put the entry, as opposed to a failure with the entry
    // itself. The reason has to name the path so that the user can find the obstacle.
    EXPECT_EQ(outcome.result, TrashOutcome::Result::noTrash);
    EXPECT_NE(outcome.reason.find(trash), std::string::npos) << outcome.reason;
    EXPECT_EQ(readText(original), "stays");

    // The trash is still blocked here, yet the missing source is what gets reported.
    const TrashOutcome missing = moveToTrash(joinPath(place, "no such file"));
    EXPECT_EQ(missing.result, TrashOutcome::Result::failed);
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
}

bool commandExists(const char* name) {
    // The shell exits with 0 when it finds the command. The name becomes part of the shell line,
    // so pass a plain word.
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// The desktop's own client, run with this test's home (on a session bus of its own).
TEST_F(HomeTrash, TheDesktopTrashClientListsWhatWasTrashed) {
    if (!commandExists("gio") || !commandExists("dbus-run-session")) GTEST_SKIP() << "gio or dbus-run-session is absent";
    // The space is escaped in the record, while the listing is expected to show the plain path, so
    // the client must have decoded it.
    const std::string original = joinPath(place, "for the desktop (1).txt");
    writeText(original, "listed");
    const std::string folder = joinPath(place, "Folder");
    writeText(joinPath(folder, "inside.txt"), "inside");
    ASSERT_EQ(moveToTrash(original).result, TrashOutcome::Result::trashed);
    ASSERT_EQ(moveToTrash(folder).result, TrashOutcome::Result::trashed);

    // The child process inherits HOME and XDG_DATA_HOME from the fixture and so looks into this
    // test's trash. The timeout keeps a client that hangs from holding up the run.
    FILE* pipe = ::popen("timeout 60 dbus-run-session -- gio trash --list 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, n);
    const int status = ::pclose(pipe);
    // Skips when the client failed and printed nothing. If it failed after printing something, the
    // listing is still checked.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && listing.empty())
        GTEST_SKIP() << "gio cannot list the trash here (no gvfs trash backend)";
    // The tab before and the line end after make the whole path match, not a part of a longer one.
    EXPECT_NE(listing.find("\t" + original + "\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\t" + folder + "\n"), std::string::npos) << listing;
}

// A file system other than the home's, made as root in a mount namespace of a child process:
// the entry goes to the trash at that file system's top, recorded relative to it.
TEST_F(HomeTrash, AnotherFileSystemGetsItsOwnTrashAtItsTop) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string top = scratch.path("other");
    fs::create_directories(top);
    // Forking keeps the mounts away from the test process. Failures inside the child would be
    // recorded in its own copy of the test state, so it reports through exit codes instead.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The new namespace is made private before mounting, so the tmpfs does not spread to the
    // parent's view. Leaving through _exit runs no destructors, so the fixture's cleanup remains
    // the parent's job.
    if (child == 0) {
        // Exit codes: 0 passed, 77 no namespace here, others say which check failed.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m") != 0)
            ::_exit(77);
        const std::string uid = std::to_string(::getuid());
        writeText(joinPath(top, "docs/own.txt"), "own");
        const TrashOutcome own = moveToTrash(joinPath(top, "docs/own.txt"));
        if (own.result != TrashOutcome::Result::trashed) ::_exit(1);
        // The user id in the folder name gives each user a separate trash on a shared file system.
        if (own.record.keptAt != joinPath(top, ".Trash-" + uid + "/files/own.txt")) ::_exit(2);
        // The path is recorded from the top of the file system, so it still holds when the disk is
        // mounted somewhere else.
        if (readText(own.record.infoPath).find("\nPath=docs/own.txt\n") == std::string::npos) ::_exit(3);
        struct stat status {};
        // lstat does not follow links, so a link standing in for the folder would fail this check
        // as well.
        if (::lstat(joinPath(top, ".Trash-" + uid).c_str(), &status) != 0 || (status.st_mode & 0777) != 0700) ::_exit(4);
        if (exists(joinPath(trash, "files/own.txt"))) ::_exit(5);

        // A shared .Trash the administrator made (sticky) is used, through a folder of this user.
        ::mkdir(joinPath(top, ".Trash").c_str(), 01777);
        ::chmod(joinPath(top, ".Trash").c_str(), 01777);
        // The chmod above is needed because the mode given to mkdir is cut down by the umask.
        writeText(joinPath(top, "shared.txt"), "shared");
        const TrashOutcome shared = moveToTrash(joinPath(top, "shared.txt"));
        if (shared.result != TrashOutcome::Result::trashed) ::_exit(6);
        // By now .Trash-uid exists too, from the first move, so this shows that the shared folder
        // is preferred when both are there.
        if (shared.record.keptAt != joinPath(top, ".Trash/" + uid + "/files/shared.txt")) ::_exit(7);

        // The first record must still restore after new files have started going to the other
        // trash.
        const RestoreOutcome back = restoreFromTrash(own.record, own.record.originalPath);
        if (back.result != RestoreOutcome::Result::restored || readText(joinPath(top, "docs/own.txt")) != "own")
            ::_exit(8);
        // Restoring across file systems would need a copy: refused, the entry kept in the trash.
        const RestoreOutcome across = restoreFromTrash(shared.record, joinPath(place, "shared.txt"));
        // Checks the entry as well as the result: a refusal that lost the file would be worse than
        // none.
        if (across.result != RestoreOutcome::Result::failed || !exists(shared.record.keptAt)) ::_exit(9);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Without this check a child killed by a signal would be judged by an exit code it never gave.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

#endif  // _WIN32

TEST(RemoveForGood, RemovesAFileAndAWholeFolderButNotWhatALinkLeadsTo) {
    ScratchFolder scratch;
    const std::string file = scratch.path("file.txt");
    const std::string folder = scratch.path("folder");
    const std::string kept = scratch.path("kept/target.txt");
    writeText(file, "file");
    writeText(joinPath(folder, "a/b/c.txt"), "deep");
    writeText(kept, "kept");
    std::error_code linkError;
    // The error is collected and not checked, since a system may not allow links to be made; the
    // rest of the test holds without one.
    fs::create_directory_symlink(pathFromUtf8(scratch.path("kept")), pathFromUtf8(joinPath(folder, "link")), linkError);

    std::error_code error;
    EXPECT_TRUE(removeForGood(file, error)) << error.message();
    EXPECT_TRUE(removeForGood(folder, error)) << error.message();
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(folder));
    // The link lies inside the removed folder. Following it would have deleted this file, which
    // lives outside.
    EXPECT_EQ(readText(kept), "kept");
    // A second removal is an error with its own code, so a caller can tell that the entry had
    // already gone.
    EXPECT_FALSE(removeForGood(file, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

#ifdef _WIN32
// Under Wine the shell's Recycle Bin is whatever Wine's shell offers; either the entry goes there
// and comes back whole, or it is refused and stays where it was.
TEST(RecycleBin, AFileGoesToTheBinAndComesBackOrStaysWhereItWas) {
    ScratchFolder scratch;
    const std::string original = scratch.path("to the bin.txt");
    writeText(original, "bin bytes");
    const TrashOutcome outcome = moveToTrash(original);
    if (outcome.result != TrashOutcome::Result::trashed) {
        // A refusal is accepted in this one form and with the bytes untouched; any other result
        // fails the test.
        EXPECT_EQ(outcome.result, TrashOutcome::Result::noTrash) << outcome.reason;
        EXPECT_EQ(readText(original), "bin bytes") << outcome.reason;
        std::printf("The Recycle Bin refused: %s\n", outcome.reason.c_str());
        return;
    }
    EXPECT_FALSE(exists(original));
    // The shell chooses where the file is kept, so the test can ask no more than that some place
    // was recorded.
    EXPECT_FALSE(outcome.record.keptAt.empty());
    std::printf("Kept in the Recycle Bin at %s\n", outcome.record.keptAt.c_str());
    const RestoreOutcome restored = restoreFromTrash(outcome.record, original);
    ASSERT_EQ(restored.result, RestoreOutcome::Result::restored) << restored.reason;
    EXPECT_EQ(readText(original), "bin bytes");
    // The entry has left the bin, so using its record again must answer gone and not disturb the
    // file now at that path.
    EXPECT_EQ(restoreFromTrash(outcome.record, original).result, RestoreOutcome::Result::gone);
}
#endif

}  // namespace
}  // namespace tessaline
