/*
 * Runs the file layer against real files, with a ScratchFolder for each test. Input files are
 * mostly laid down by writeBytes through a plain std::ofstream, so that reading, listing, copying
 * and removing are checked on data the tested writer did not make. Failures come back through a
 * std::error_code, and the tests check both it and the returned value, since an absent file is an
 * error to some calls and an ordinary answer to others. Handle ownership is checked by asking the
 * OS about the raw handle after its owner has gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/entry_copy.hpp"
#include "base/file_access.hpp"
#include "base/native_file.hpp"
#include "base/paths.hpp"
#include "scratch_folder.hpp"

using namespace tessaline;

namespace {

// The stream is a temporary, closed at the end of the statement, so the bytes can be read from the
// next line on. A size of 0 still creates the file.
void writeBytes(const std::string& path, std::size_t size, char fill = 'x') {
    std::ofstream(pathFromUtf8(path), std::ios::binary) << std::string(size, fill);
}

// Whether the OS still knows the handle as open.
bool stillOpen(NativeFileHandle handle) {
#ifdef _WIN32
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0;
#else
    // Only EBADF means that the descriptor is closed. The OS reuses descriptor numbers, so ask
    // before anything else is opened, or a new file under the old number looks like the old one.
    return ::fcntl(handle, F_GETFD) != -1 || errno != EBADF;
#endif
}

// Returns a duplicate because the local ReadOnlyFile still holds its own handle when it goes out
// of scope; the NativeFile needs one that it alone closes.
NativeFile openForReading(const std::string& path) {
    std::error_code error;
    ReadOnlyFile file = ReadOnlyFile::open(path, error);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_FALSE(error) << error.message();
#ifdef _WIN32
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), file.nativeHandle(), ::GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    return NativeFile(copy);
#else
    return NativeFile(::dup(file.nativeHandle()));
#endif
}

}  // namespace

TEST(NativeFile, ClosesOnDestructionHandsOverOnMoveAndLetsGoOnRelease) {
    ScratchFolder folder;
    writeBytes(folder.path("a"), 3);

    NativeFileHandle handle = noNativeFile;
    {
        NativeFile first = openForReading(folder.path("a"));
        ASSERT_TRUE(first.isOpen());
        handle = first.get();
        NativeFile second = std::move(first);
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(second.get(), handle);
        EXPECT_TRUE(stillOpen(handle));
    }
    // Both objects are gone by now. The handle was closed by second, as first held nothing after
    // the move.
    EXPECT_FALSE(stillOpen(handle));

    NativeFile target = openForReading(folder.path("a"));
    const NativeFileHandle replaced = target.get();
    // The new file is opened while target still holds the old one, so the two handles differ. Were
    // the old one closed first, its number could be reused and the check below would find it open.
    target = openForReading(folder.path("a"));
    EXPECT_FALSE(stillOpen(replaced));
    EXPECT_TRUE(target.isOpen());

    NativeFileHandle released = noNativeFile;
    {
        NativeFile owner = openForReading(folder.path("a"));
        released = owner.release();
        EXPECT_FALSE(owner.isOpen());
    }
    EXPECT_TRUE(stillOpen(released));
    std::error_code error;
    // After release() nobody owns the handle, so it is wrapped again to be closed; otherwise it
    // would leak.
    EXPECT_TRUE(NativeFile(released).close(error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(stillOpen(released));
    EXPECT_TRUE(NativeFile().close(error));
}

TEST(FileAccess, WrittenBytesReadBackWithSizeAndTime) {
    ScratchFolder folder;
    const std::string path = folder.path("r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5.txt");
    // A minute of slack, as file timestamps can be coarser than the system clock or lag slightly
    // behind it.
    const auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
    std::error_code error;
    {
        WriteOnlyFile out = WriteOnlyFile::create(path, error);
        ASSERT_FALSE(error) << error.message();
        const std::string text = "hello, files";
        ASSERT_TRUE(out.writeAll(text, error));
        ASSERT_TRUE(out.finish(error)) << error.message();
        EXPECT_TRUE(out.finish(error));  // a second finish finds nothing to close
    }
    const ReadOnlyFile in = ReadOnlyFile::open(path, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.size(), 12u);
    EXPECT_TRUE(in.modified() > before);
    std::vector<char> buffer(64);
    // The text has 12 bytes and "hello, " takes 7, so 5 are left for a buffer of 64: a short read
    // is no error. Reading at 12, the very end, gives 0, also without one.
    EXPECT_EQ(in.readAt(7, buffer, error), 5u);
    EXPECT_EQ(std::string(buffer.data(), 5), "files");
    EXPECT_EQ(in.readAt(12, buffer, error), 0u);
    EXPECT_FALSE(error);

    const FileStatus status = statFollowingLinks(path, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 12u);
    // A missing entry is a kind of status here and leaves error clear, whereas opening it further
    // down fails.
    EXPECT_EQ(statNoFollow(folder.path("missing"), error).kind, FileKind::missing);
    EXPECT_FALSE(error);

    const ReadOnlyFile directory = ReadOnlyFile::open(folder.path(), error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(directory.isOpen());
    const ReadOnlyFile missing = ReadOnlyFile::open(folder.path("missing"), error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(missing.isOpen());
}

TEST(FileAccess, DirectoryReaderListsNamesWithTheirStatus) {
    ScratchFolder folder;
    const std::string unicodeName = "\xC3\xA9t\xC3\xA9";
    writeBytes(folder.path("five"), 5);
    std::error_code error;
    createDirectories(joinPath(folder.path(unicodeName), "below"), error);
    ASSERT_FALSE(error) << error.message();
    DirectoryReader reader(folder.path(), error);
    ASSERT_FALSE(error) << error.message();
    std::vector<std::string> names;
    while (const auto name = reader.next(error)) names.push_back(*name);
    // next() gives no value at the end and also on a reader that failed to open, so only error
    // tells a complete listing from a broken one.
    EXPECT_FALSE(error);
    // Directory order is unspecified. Expecting exactly two names also shows that ".", ".." and
    // the nested "below" are not listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"five", unicodeName}));
    const FileStatus five = reader.entryStatus("five", true, error);
    EXPECT_EQ(five.kind, FileKind::regular);
    EXPECT_EQ(five.size, 5u);
    EXPECT_EQ(reader.entryStatus(unicodeName, false, error).kind, FileKind::directory);

    DirectoryReader missing(folder.path("missing"), error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(missing.next(error));
}

TEST(FileAccess, RemovingRefusesAFullDirectoryAndReportsAMissingFile) {
    ScratchFolder folder;
    std::error_code error;
    createDirectories(folder.path("full"), error);
    ASSERT_FALSE(error);
    writeBytes(joinPath(folder.path("full"), "inside"), 1);

    removeEmptyDirectory(folder.path("full"), error);
    // Comparing with std::errc matches by error condition, so one line serves both errno values
    // and Windows codes.
    EXPECT_EQ(error, std::errc::directory_not_empty);
    removeFile(joinPath(folder.path("full"), "inside"), error);
    EXPECT_FALSE(error);
    removeFile(joinPath(folder.path("full"), "inside"), error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    removeEmptyDirectory(folder.path("full"), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(statNoFollow(folder.path("full"), error).kind, FileKind::missing);
}

TEST(FileAccess, ReadSmallFileRefusesAFileAboveItsLimit) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t limit;
        bool read;
    };
    const Case cases[] = {
        {"empty", 0, 16, true},
        {"at the limit", 16, 16, true},
        {"one byte over", 17, 16, false},
        {"settings-sized", 200, smallFileLimit, true},
        {"largest by default", smallFileLimit, smallFileLimit, true},
        {"too large by default", smallFileLimit + 1, smallFileLimit, false},
    };
    for (const Case& c : cases) {
        const std::string path = folder.path(c.name);
        writeBytes(path, c.size, 'a');
        std::error_code error;
        // Rows with the default limit leave the argument out, which checks that the default really
        // is smallFileLimit.
        const auto content = c.limit == smallFileLimit ? readSmallFile(path, error) : readSmallFile(path, error, c.limit);
        if (c.read) {
            ASSERT_TRUE(content) << c.name << ": " << error.message();
            EXPECT_EQ(*content, std::string(c.size, 'a')) << c.name;
            EXPECT_FALSE(error) << c.name;
        } else {
            EXPECT_FALSE(content) << c.name;
            EXPECT_EQ(error, std::errc::file_too_large) << c.name;
        }
        // The overload without an error applies the default limit whatever the row says: the
        // 17-byte file refused above at a limit of 16 is read here.
        EXPECT_EQ(readSmallFile(path).has_value(), c.size <= smallFileLimit) << c.name;
    }
    std::error_code error;
    EXPECT_FALSE(readSmallFile(folder.path("missing"), error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(readSmallFile(folder.path(), error));
    EXPECT_TRUE(error);
}

#ifdef _WIN32
// Names that would reach something other than the file itself through Windows' own syntax: a
// file's alternate data streams ("a.txt:name", "a.txt::$DATA") and wildcards.
TEST(FileAccess, StreamsAndWildcardsNameNothing) {
    ScratchFolder folder;
    writeBytes(folder.path("a.txt"), 5);
    // "a.txt::$DATA" is another spelling of the file's own main content, so it would open if the
    // name went to Windows unchecked.
    for (const char* name : {"a.txt:hidden", "a.txt::$DATA", "a.txt:Zone.Identifier:$DATA", "*", "a.tx?", "*.txt"}) {
        std::error_code error;
        EXPECT_EQ(statFollowingLinks(folder.path(name), error).kind, FileKind::missing) << name;
        EXPECT_FALSE(error) << name;
        EXPECT_EQ(statNoFollow(folder.path(name), error).kind, FileKind::missing) << name;
        EXPECT_FALSE(ReadOnlyFile::open(folder.path(name), error).isOpen()) << name;
    }
    std::error_code error;
    const FileStatus plain = statFollowingLinks(folder.path("a.txt"), error);
    EXPECT_EQ(plain.kind, FileKind::regular);
    EXPECT_EQ(plain.size, 5u);
    // Windows keeps no POSIX mode, so the bits expected are fixed ones: 0666 for a plain file,
    // 0777 for the folder.
    EXPECT_EQ(plain.permissions, 0666u);
    EXPECT_EQ(statFollowingLinks(folder.path(""), error).permissions, 0777u);
}
#endif

TEST(FileAccess, AnEntryIsCopiedWholeOrNotAtAllAndRemovedWithEverythingInIt) {
    ScratchFolder folder;
    std::error_code error;
    createDirectories(folder.path("from/inner/deeper"), error);
    ASSERT_FALSE(error);
    // The 7 bytes past 3 MiB leave a partial last block for a copy that works in power-of-two
    // blocks.
    writeBytes(folder.path("from/one.bin"), 3 * 1024 * 1024 + 7, 'a');
    writeBytes(folder.path("from/inner/deeper/two.txt"), 5, 'b');
    // Listings leave this name out; a copy must not.
    createDirectories(joinPath(folder.path("from/inner"), std::string(unfinishedUploadsFolder)), error);
    writeBytes(joinPath(joinPath(folder.path("from/inner"), std::string(unfinishedUploadsFolder)), "kept"), 2, 'c');
#ifndef _WIN32
    ASSERT_EQ(::symlink("one.bin", folder.path("from/link").c_str()), 0);
#endif
    // Describes a tree as sorted pairs of relative path and link target, "dir" or size. Links are
    // tested first because the other two queries follow them: a copied link reads "link:one.bin",
    // while one copied as a file would read "3145735".
    auto tree = [](const std::string& root) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(pathFromUtf8(root))) {
            std::string what = entry.is_symlink() ? "link:" + std::filesystem::read_symlink(entry.path()).string()
                               : entry.is_directory() ? "dir"
                                                      : std::to_string(entry.file_size());
            entries.emplace_back(std::filesystem::relative(entry.path(), pathFromUtf8(root)).string(), what);
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    EXPECT_TRUE(copyEntryWhole(folder.path("from"), folder.path("to"), error)) << error.message();
    EXPECT_EQ(tree(folder.path("to")), tree(folder.path("from")));
#ifdef _WIN32
    EXPECT_EQ(tree(folder.path("to")).size(), 6u);
#else
    // one.bin, link, inner, deeper, two.txt, the uploads folder and kept make seven, six without
    // the link. The count keeps two equally incomplete trees from passing as equal.
    EXPECT_EQ(tree(folder.path("to")).size(), 7u);
#endif

    // Nothing already there is replaced, nor anything added to it.
    EXPECT_FALSE(copyEntryWhole(folder.path("from/inner"), folder.path("to"), error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(tree(folder.path("to")), tree(folder.path("from")));
    EXPECT_TRUE(copyEntryWhole(folder.path("from/one.bin"), folder.path("single.bin"), error));
    EXPECT_EQ(statNoFollow(folder.path("single.bin"), error).size, 3u * 1024 * 1024 + 7);

#ifndef _WIN32
    // What cannot be copied (a pipe) ends the copy, and what was made of it is gone.
    ASSERT_EQ(::mkfifo(folder.path("from/inner/pipe").c_str(), 0600), 0);
    // The pipe sits deep in the tree, beside entries that can be copied, so the missing "cut"
    // below shows that a failure part-way also takes back the folders and files already made.
    EXPECT_FALSE(copyEntryWhole(folder.path("from"), folder.path("cut"), error));
    EXPECT_EQ(error, std::errc::operation_not_supported);
    EXPECT_EQ(statNoFollow(folder.path("cut"), error).kind, FileKind::missing);
#endif

    EXPECT_TRUE(removeEntryTree(folder.path("to"), error)) << error.message();
    EXPECT_EQ(statNoFollow(folder.path("to"), error).kind, FileKind::missing);
    EXPECT_EQ(statNoFollow(folder.path("from/one.bin"), error).kind, FileKind::regular) << "a link is not followed";
}
