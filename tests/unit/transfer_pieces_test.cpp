// Byte ranges, validators, CRC-32, ZIP records and the cached local time conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/crc32.hpp"
#include "base/time_format.hpp"
#include "http/byte_range.hpp"
#include "http/file_validators.hpp"
#include "share/zip_records.hpp"

using namespace tessaline;
using namespace tessaline::http;
using namespace tessaline::share;

TEST(ByteRange, ChoosesOnePartTheWholeFileOrNothing) {
    using Kind = ByteRangeChoice::Kind;
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        // Left at 0 for the whole and unsatisfiable cases, where first and length are not
        // compared.
        std::uint64_t first = 0;
        std::uint64_t length = 0;
    };
    // Both ends of a range are inclusive: "2-5" is 5 - 2 + 1 = 4 bytes. A suffix counts from the
    // end: "-3" of 10 bytes starts at 7. The largest 64-bit number still parses and merely lies
    // past the end, so it is unsatisfiable, whereas a number that does not fit makes the header
    // ignored.
    const Case cases[] = {
        {"bytes=0-0", 10, Kind::part, 0, 1},
        {"bytes=2-5", 10, Kind::part, 2, 4},
        {"bytes=2-", 10, Kind::part, 2, 8},
        {"bytes=-3", 10, Kind::part, 7, 3},
        {"bytes=-30", 10, Kind::part, 0, 10},            // more than the file: all of it
        {"bytes=5-999999", 10, Kind::part, 5, 5},        // the end is clipped
        {"BYTES = 1-2", 10, Kind::part, 1, 2},           // unit is case-insensitive
        {"bytes=9-9", 10, Kind::part, 9, 1},
        {"bytes=10-", 10, Kind::unsatisfiable},          // starts at the end
        {"bytes=10-20", 10, Kind::unsatisfiable},
        {"bytes=-0", 10, Kind::unsatisfiable},
        {"bytes=0-", 0, Kind::unsatisfiable},            // nothing to send of an empty file
        {"bytes=-5", 0, Kind::unsatisfiable},
        {"bytes=5-2", 10, Kind::whole},                  // reversed: ignored
        {"bytes=0-1,3-4", 10, Kind::whole},              // several ranges: the whole file
        {"bytes=-", 10, Kind::whole},
        {"bytes=a-b", 10, Kind::whole},
        {"bytes=-1-2", 10, Kind::whole},
        {"bytes=+1-2", 10, Kind::whole},
        {"bytes=99999999999999999999-", 10, Kind::whole},  // beyond 64 bits
        {"bytes=0-99999999999999999999", 10, Kind::whole},
        {"bytes=18446744073709551615-", 10, Kind::unsatisfiable},
        {"items=0-1", 10, Kind::whole},
        {"bytes 0-1", 10, Kind::whole},
        {"", 10, Kind::whole},
    };
    for (const Case& c : cases) {
        // Adds the header to each failure message, since all rows share the same checks.
        SCOPED_TRACE(c.header);
        const ByteRangeChoice choice = chooseByteRange(c.header, c.size);
        EXPECT_EQ(choice.kind, c.kind);
        if (c.kind == Kind::part) {
            EXPECT_EQ(choice.first, c.first);
            EXPECT_EQ(choice.length, c.length);
        }
    }
}

TEST(FileValidators, TagAndDateChangeWithTheFileAndIfRangeComparesExactly) {
    using namespace std::chrono;
    // The 5 nanoseconds vanish in the date, which has whole seconds, but count in the tag, as the
    // comparison with one nanosecond more shows below.
    const SystemTime modified{seconds(784111777) + nanoseconds(5)};
    EXPECT_EQ(httpDate(modified), "Sun, 06 Nov 1994 08:49:37 GMT");
    // 2000 is a leap year although divisible by 100, so this catches a wrong century rule.
    EXPECT_EQ(httpDate(SystemTime{seconds(951782400)}), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(formatUtcCompact(modified), "19941106084937");
    EXPECT_EQ(formatUtcCompact(SystemTime{seconds(4102444799)}), "20991231235959");
    const std::string tag = fileEntityTag(100, modified);
    EXPECT_TRUE(tag.starts_with('"') && tag.ends_with('"'));
    EXPECT_NE(tag, fileEntityTag(101, modified));
    EXPECT_NE(tag, fileEntityTag(100, modified + nanoseconds(1)));

    EXPECT_TRUE(ifRangeMatches(tag, tag, httpDate(modified)));
    EXPECT_TRUE(ifRangeMatches(" " + tag + " ", tag, httpDate(modified)));
    EXPECT_TRUE(ifRangeMatches("Sun, 06 Nov 1994 08:49:37 GMT", tag, httpDate(modified)));
    // If-Range takes strong tags only, so the weak form of the same tag fails here, while the list
    // comparison below accepts it.
    EXPECT_FALSE(ifRangeMatches("W/" + tag, tag, httpDate(modified)));
    EXPECT_FALSE(ifRangeMatches("\"other\"", tag, httpDate(modified)));
    // One second later than the file's date still fails: the date must be equal, not merely recent
    // enough.
    EXPECT_FALSE(ifRangeMatches("Sun, 06 Nov 1994 08:49:38 GMT", tag, httpDate(modified)));

    EXPECT_TRUE(entityTagListMatches(tag, tag));
    EXPECT_TRUE(entityTagListMatches("\"a\", W/" + tag + " ,\"b\"", tag));
    EXPECT_TRUE(entityTagListMatches(" * ", tag));
    EXPECT_FALSE(entityTagListMatches("\"a\", \"b\"", tag));
    EXPECT_FALSE(entityTagListMatches("", tag));
}

namespace {
// The plain definition, one bit at a time, as a yardstick for the function under test: start with
// all bits set, shift right, apply the reflected polynomial whenever a 1 falls out, and invert at
// the end.
std::uint32_t bitwiseCrc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast a char above 127 could be negative and, widened to 32 bits, disturb the
        // upper bits of crc.
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}
}  // namespace

TEST(Crc32, MatchesTheDefinitionAtEveryLengthAndWhenFedInPieces) {
    // The published check value of CRC-32, which ties the result to the standard and not just to
    // the helper above.
    EXPECT_EQ(crc32Update(0, "123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32Update(0, ""), 0u);
    std::string data(4099, '\0');
    // Mixes the index into varied but repeatable bytes, so a failure shows up again on the next
    // run.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);
    // Seventeen starting offsets vary the alignment. Lengths go one by one up to 200, where short
    // heads and tails matter, then in steps of 97 to keep the run short.
    for (std::size_t offset = 0; offset < 17; ++offset)
        for (std::size_t length = 0; offset + length <= data.size(); length += length < 200 ? 1 : 97) {
            const std::string_view piece = std::string_view(data).substr(offset, length);
            ASSERT_EQ(crc32Update(0, piece), bitwiseCrc32(piece)) << offset << " " << length;
        }
    const std::string_view all = data;
    // The result for the first 1000 bytes is passed in as the starting value for the remaining
    // 3099.
    EXPECT_EQ(crc32Update(crc32Update(0, all.substr(0, 1000)), all.substr(1000)), bitwiseCrc32(all));
}

TEST(ZipRecords, UseZip64OnlyWhereSizesOffsetsOrCountsNeedIt) {
    ZipEntry small{"a/b.txt", false, 0, false, 10, 0x12345678, 5};
    std::string central;
    appendCentralHeader(central, small);
    EXPECT_EQ(central.size(), 46u + small.name.size());

    ZipEntry big = small;
    // 5 GiB does not fit the 32-bit size fields, and the 6 GiB offset below does not fit its field
    // either.
    big.zip64 = needsZip64(5ull << 30);
    big.size = 5ull << 30;
    big.localHeaderOffset = 6ull << 30;
    std::string local, descriptor;
    appendLocalHeader(local, big);
    appendDataDescriptor(descriptor, big);
    // The append functions add to the string, so the earlier header has to go before the size is
    // measured.
    central.clear();
    appendCentralHeader(central, big);
    // The extra 20 bytes are a 4-byte field header and two 8-byte sizes.
    EXPECT_EQ(local.size(), 30u + big.name.size() + 20u);
    // Signature and CRC take 4 bytes each, and the two sizes 8 each in the Zip64 form.
    EXPECT_EQ(descriptor.size(), 24u);
    EXPECT_EQ(central.size(), 46u + big.name.size() + 4u + 24u);  // both sizes and the offset

    std::string end;
    appendEndRecords(end, 3, 100, 200);
    EXPECT_EQ(end.size(), 22u);
    end.clear();
    // 70000 entries exceed the 16-bit count, so the Zip64 end record (56) and its locator (20)
    // precede the usual 22 bytes, though size and offset are small.
    appendEndRecords(end, 70000, 100, 200);
    EXPECT_EQ(end.size(), 56u + 20u + 22u);
    EXPECT_FALSE(needsZip64(0xFFFFFFFEull));
    // The largest 32-bit value itself marks a field moved to the Zip64 extra, so it cannot stand
    // for a real size.
    EXPECT_TRUE(needsZip64(0xFFFFFFFFull));
}

#ifndef _WIN32
TEST(LocalTime, CachedConversionAgreesWithTheSystemAcrossDaylightSavingChanges) {
    // A thread of its own: the conversion keeps what it learnt of the zone per thread.
    std::thread([] {
        const char* previous = std::getenv("TZ");
        // Copied because the pointer from getenv may no longer hold the old value once setenv has
        // run.
        const std::string saved = previous ? previous : "";
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        // 2024-03-31 and 2024-10-27 are the change days; every 7 minutes over three days each,
        // and a spread of dates over fifty years.
        std::vector<std::time_t> times;
        // Each start is midnight UTC on the day before the change, so the three days enclose it.
        for (const std::time_t day : {std::time_t{1711756800}, std::time_t{1729900800}})
            for (std::time_t t = day; t < day + 3 * 86400; t += 420) times.push_back(t);
        // The step is about 115.7 days, not a whole number of days, so the time of day shifts with
        // each sample as well.
        for (std::time_t t = 0; t < 1600000000; t += 9999991) times.push_back(t);
        for (const std::time_t t : times) {
            std::tm expected{};
            localtime_r(&t, &expected);
            const std::tm got = toLocalTime(std::chrono::system_clock::from_time_t(t)).fields;
            // Compares the six date and time fields at once; t in the message names the failing
            // moment.
            ASSERT_EQ(std::tie(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec),
                      std::tie(expected.tm_year, expected.tm_mon, expected.tm_mday, expected.tm_hour, expected.tm_min,
                               expected.tm_sec))
                << t;
        }
        // saved is empty both for an unset and for an empty TZ, so the pointer decides which of
        // the two is restored.
        if (previous)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }).join();
}
#endif
