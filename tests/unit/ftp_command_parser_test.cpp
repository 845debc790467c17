#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "ftp/command_parser.hpp"

using namespace tessaline::ftp;

TEST(ListingPath, SkipsOptionWordsSplitOnAnyWhiteSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"-la", ""},
        {"-la docs", "docs"},
        {"-l -a  docs/x y", "docs/x y"},
        {"\t-a\tdocs ", "docs"},
        {"docs -l", "docs -l"},
        {"-laC  -l\r\nE.T\n\n - \n\n-l .", "E.T\n\n - \n\n-l ."},  // found by the fuzzer
        {"-l\n-a", ""},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(tessaline::ftp::listingPath(argument), expected) << argument;
}

TEST(PortArgument, SixNumbersUpTo255GiveTheAddressAndPort) {
    using Address = std::array<unsigned char, 4>;
    const std::pair<std::string, PortArgument> good[] = {
        {"127,0,0,1,4,1", {Address{127, 0, 0, 1}, 1025}},
        {"192,168,1,20,255,255", {Address{192, 168, 1, 20}, 65535}},
        {" 10 , 0,0 ,1,\t0 ,21 ", {Address{10, 0, 0, 1}, 21}},
        {"001,002,003,004,000,010", {Address{1, 2, 3, 4}, 10}},
        {"255,255,255,255,0,255", {Address{255, 255, 255, 255}, 255}},
        {"1,2,3,4,0,0", {Address{1, 2, 3, 4}, 0}},  // parses; the session refuses ports below 1024
    };
    for (const auto& [argument, expected] : good) {
        const auto parsed = parsePortArgument(argument);
        ASSERT_TRUE(parsed.has_value()) << argument;
        EXPECT_EQ(*parsed, expected) << argument;
    }
    const std::string bad[] = {
        "",
        " ",
        "127,0,0,1,4",            // too few
        "127,0,0,1",              // too few
        "127,0,0,1,4,1,7",        // too many
        "127,0,0,1,4,1,",         // empty seventh part
        ",127,0,0,1,4",           // empty first part
        "127,,0,1,4,1",           // empty part
        "127,0, ,1,4,1",          // blank part
        ",,,,,",                  // all parts empty
        "256,0,0,1,4,1",          // over 255
        "127,0,0,1,4,256",        // over 255
        "127,0,0,1,1000,1",       // over 255
        "127,0,0,1,4,4294967297",         // beyond 32 bits
        "127,0,0,1,4,99999999999999999999",  // beyond 64 bits
        "127,0,0,1,x,1",          // not a number
        "127,0,0,1,4,1x",         // trailing letter
        "127,0,0,1,0x4,1",        // hexadecimal
        "-1,0,0,1,4,1",           // sign
        "+1,0,0,1,4,1",           // sign
        "127,0,0,1,4 1,1",        // space inside a number
        "127.0.0.1,4,1",          // dots
        "127;0;0;1;4;1",          // other separator
        "\xd9\xa1,0,0,1,4,1",     // a digit from another script
    };
    for (const auto& argument : bad) EXPECT_FALSE(parsePortArgument(argument).has_value()) << argument;
}

TEST(ExtendedPortArgument, DelimitedProtocolAddressAndPort) {
    const std::pair<std::string, ExtendedPortArgument> good[] = {
        {"|1|127.0.0.1|6275|", {1, "127.0.0.1", 6275}},
        {"|2|::1|65535|", {2, "::1", 65535}},
        {"!1!10.0.0.5!0!", {1, "10.0.0.5", 0}},  // parses; the session refuses ports below 1024
        {"|1|not an address|2000|", {1, "not an address", 2000}},  // the session checks the address
        {"|7|x|1|", {7, "x", 1}},
    };
    for (const auto& [argument, expected] : good) {
        const auto parsed = parseExtendedPortArgument(argument);
        ASSERT_TRUE(parsed.has_value()) << argument;
        EXPECT_EQ(*parsed, expected) << argument;
    }
    const std::string bad[] = {
        "", "|", "||", "|1|127.0.0.1|",   // too few fields
        "|1|127.0.0.1|6275",              // no closing delimiter
        "|1|127.0.0.1|6275|x|",           // too many fields
        "||127.0.0.1|6275|",              // empty protocol
        "|1||6275|",                      // empty address
        "|1|127.0.0.1||",                 // empty port
        "|1|127.0.0.1|65536|",            // port beyond 16 bits
        "|1|127.0.0.1|99999999999999999999|",
        "|1|127.0.0.1|-1|", "|1|127.0.0.1|+1|", "|1|127.0.0.1| 80|", "|1|127.0.0.1|0x50|",
        "|x|127.0.0.1|6275|",             // protocol not a number
        "1127.0.0.116275 1",              // a digit cannot delimit
        " |1|127.0.0.1|6275|",            // white space is no delimiter
        "\x7f" "1\x7f" "127.0.0.1\x7f" "6275\x7f",  // DEL is no printable delimiter
    };
    for (const auto& argument : bad) EXPECT_FALSE(parseExtendedPortArgument(argument).has_value()) << argument;
}
