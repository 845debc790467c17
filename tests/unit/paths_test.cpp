/*
 * Pins down the path functions, most of which take the path style as an argument, so that Windows
 * rules are checked on POSIX systems too and the other way round. Joining and normalising are
 * tested together, in tables where the joined path is normalised before it is compared. Only the
 * conversion between UTF-8 and filesystem paths is checked against what the platform itself
 * stores.
 */
#include <gtest/gtest.h>

#include "base/paths.hpp"

using namespace tessaline;

struct JoinCase {
    const char* base;
    const char* part;
    const char* normalized;
};

TEST(Paths, WindowsJoinAndNormalise) {
    const JoinCase cases[] = {
        {"C:\\data", "", "C:\\data"},
        {"C:\\data", "sub", "C:\\data\\sub"},
        {"C:\\data", "sub/deeper", "C:\\data\\sub\\deeper"},
        {"C:\\data", "sub\\..\\..\\x", "C:\\x"},
        {"C:\\data", "..", "C:\\"},
        {"C:\\data", "..\\..\\..\\..", "C:\\"},
        {"C:\\data", "C:\\", "C:\\"},
        {"C:\\data", "D:\\other", "D:\\other"},
        {"C:\\data", "\\Windows", "C:\\Windows"},
        {"C:\\data", "/Windows", "C:\\Windows"},
        {"C:\\data\\", ".\\a\\\\b\\.", "C:\\data\\a\\b"},
        {"\\\\server\\share\\data", "..\\..\\x", "\\\\server\\share\\x"},
        {"\\\\server\\share\\data", "\\x", "\\\\server\\share\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizePath(joinPath(c.base, c.part, PathStyle::windows), PathStyle::windows), c.normalized)
            << c.base << " + " << c.part;
}

TEST(Paths, PosixJoinAndNormalise) {
    // A backslash is an ordinary character in a POSIX name. A relative base has no root to stop
    // at: in rel/../.. the first ".." uses up rel and the second one stays.
    const JoinCase cases[] = {
        {"/srv/data", "", "/srv/data"},
        {"/srv/data", "sub/deeper", "/srv/data/sub/deeper"},
        {"/srv/data", "../data2", "/srv/data2"},
        {"/srv/data", "../../../../etc", "/etc"},
        {"/srv/data", "/etc/passwd", "/etc/passwd"},
        {"/srv/data/", "./a//b/.", "/srv/data/a/b"},
        {"/srv/data", "a\\b", "/srv/data/a\\b"},
        {"/", "..", "/"},
        {"rel", "../..", ".."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizePath(joinPath(c.base, c.part, PathStyle::posix), PathStyle::posix), c.normalized)
            << c.base << " + " << c.part;
}

TEST(Paths, ConfinementIsAPrefixAtASeparator) {
    EXPECT_TRUE(isSameOrInside("/srv/data", "/srv/data", PathStyle::posix));
    EXPECT_TRUE(isSameOrInside("/srv/data", "/srv/data/a", PathStyle::posix));
    EXPECT_FALSE(isSameOrInside("/srv/data", "/srv/data2", PathStyle::posix));
    EXPECT_FALSE(isSameOrInside("/srv/data", "/srv", PathStyle::posix));
    EXPECT_FALSE(isSameOrInside("/srv/Data", "/srv/data/a", PathStyle::posix));
    EXPECT_TRUE(isSameOrInside("/", "/anything", PathStyle::posix));
    EXPECT_TRUE(isSameOrInside("C:\\", "C:\\x", PathStyle::windows));
    EXPECT_FALSE(isSameOrInside("C:\\data", "C:\\data2\\x", PathStyle::windows));
    EXPECT_FALSE(isSameOrInside("C:\\data", "c:\\data\\x", PathStyle::windows));
}

TEST(Paths, BaseName) {
    EXPECT_EQ(baseName("/srv/data/a.txt", PathStyle::posix), "a.txt");
    EXPECT_EQ(baseName("/srv/data/", PathStyle::posix), "data");
    EXPECT_EQ(baseName("/", PathStyle::posix), "");
    EXPECT_EQ(baseName("C:\\data\\REPORT.PDF", PathStyle::windows), "REPORT.PDF");
    EXPECT_EQ(baseName("C:/data/x", PathStyle::windows), "x");
    EXPECT_EQ(baseName("C:\\", PathStyle::windows), "");
}

TEST(Paths, ParentDirectory) {
    struct Case {
        PathStyle style;
        const char* path;
        const char* parent;
    };
    // The result is normalised, so in the Windows style slashes turn into backslashes, and "."
    // parts vanish. A root is its own parent, and a bare name gives ".".
    const Case cases[] = {
        {PathStyle::posix, "/usr/bin/tessaline", "/usr/bin"},
        {PathStyle::posix, "/srv/data/", "/srv"},
        {PathStyle::posix, "/tessaline", "/"},
        {PathStyle::posix, "/", "/"},
        {PathStyle::posix, "tessaline", "."},
        {PathStyle::posix, "build/./tessaline", "build"},
        {PathStyle::windows, "C:\\Program Files\\Tessaline\\tessaline.exe", "C:\\Program Files\\Tessaline"},
        {PathStyle::windows, "C:/Tools/tessaline.exe", "C:\\Tools"},
        {PathStyle::windows, "C:\\tessaline.exe", "C:\\"},
        {PathStyle::windows, "C:\\", "C:\\"},
        {PathStyle::windows, "\\\\server\\share\\tessaline.exe", "\\\\server\\share\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(parentDirectory(c.path, c.style), c.parent) << c.path;
}

TEST(Paths, Utf8ConvertsToAFilesystemPathAndBack) {
    const std::string name = "dossier/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x81.txt";
    const std::filesystem::path path = pathFromUtf8(name);
#ifdef _WIN32
    // wchar_t has 16 bits on Windows, so the last character before the extension takes two units,
    // a surrogate pair.
    EXPECT_EQ(path.native(), L"dossier/\u00E9t\u00E9/\u65E5\u672C \U0001F4C1.txt");
#else
    EXPECT_EQ(path.native(), name);
#endif
    EXPECT_TRUE(path.filename().u8string() == u8"\u65E5\u672C \U0001F4C1.txt");
    // The slashes come back as they went in, on Windows too: the conversion leaves separators
    // alone.
    EXPECT_EQ(utf8FromPath(path), name);
    EXPECT_EQ(utf8FromPath(path.parent_path().filename()), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(utf8FromPath(std::filesystem::path()), "");
}
