/*
 * Checks which Host values the server takes as its own, how that list of names stays current, and
 * which transfer codings are refused. judgeHost sorts one value into accepted, misdirected or
 * malformed, and judgeHostHeaders first looks at how many headers there are. AcceptedHosts builds
 * the list they are judged against from host names, the announced name, interface addresses and
 * the user's own names. Its address reader and the time are passed in, so the tests control both
 * without sleeping.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "core/accepted_hosts.hpp"
#include "core/settings.hpp"
#include "http/host_names.hpp"
#include "http/transfer_coding.hpp"
#include "scratch_folder.hpp"

namespace tessaline {
namespace {

using http::HostNames;
using http::HostVerdict;
using http::judgeHost;
using http::judgeHostHeaders;

// The entries mix upper case, a final dot and an address written as a name, so matching has to
// cope with all three.
HostNames pcNames() {
    HostNames names;
    names.names = {"localhost", "Office-PC", "office-pc.local", "files.example.lan.", "203.0.113.7"};
    names.addresses = {boost::asio::ip::make_address("192.168.1.20"), boost::asio::ip::make_address("fd00::20")};
    return names;
}

TEST(HostNames, ThisPcsNamesAndAddressesAreAcceptedWithOrWithoutAPort) {
    for (const char* host :
         {"127.0.0.1", "127.0.0.1:8080", "127.9.9.9", "[::1]", "[::1]:8080", "[::ffff:127.0.0.1]:80", "localhost",
          "LOCALHOST:8080", "localhost.", "office-pc", "OFFICE-PC:80", "Office-PC.local", "office-pc.local.:8080",
          "files.example.lan", "FILES.example.lan:1", "192.168.1.20", "192.168.1.20:8080", "[fd00::20]",
          "[FD00:0::20]:8080", "[::ffff:192.168.1.20]", "203.0.113.7:8080", "localhost:"})
        EXPECT_EQ(judgeHost(host, pcNames()), HostVerdict::accepted) << host;
}

TEST(HostNames, OtherNamesAndAddressesAreMisdirected) {
    for (const char* host : {"evil.example", "evil.example:8080", "10.9.9.9", "10.9.9.9:8080", "[fd00::21]",
                             "[2001:db8::1]:80", "office-pc.evil.example", "evil-office-pc", "office-pc.lan",
                             "localhost.evil.example", "127.1", "2130706433", "0x7f.0.0.1", "192.168.1.20.",
                             "local", ".local", "office-pc..local"})
        EXPECT_EQ(judgeHost(host, pcNames()), HostVerdict::misdirected) << host;
}

TEST(HostNames, MalformedHostsAreRefusedAsBadRequests) {
    // Form is judged before the name: several of these contain an accepted host and are still
    // malformed. Brackets are for IPv6 only, a bare ::1 is refused, and percent escapes are not
    // decoded.
    for (const char* host : {"", " ", "user@127.0.0.1", "user:pw@localhost", "@localhost", "[fe80::1%25lo]",
                             "[fe80::1%lo]:8080", "[fe80::1%25eth0]", "::1", "[::1", "[::1]x", "[::1]:x", "[nothing]",
                             "127.0.0.1:99999", "127.0.0.1:80:80", "127.0.0.1:-1", "127.0.0.1:8o", "local host",
                             "localhost/", "localhost?x", "%6cocalhost", "[127.0.0.1]", ":8080", "a,b"})
        EXPECT_EQ(judgeHost(host, pcNames()), HostVerdict::malformed) << '"' << host << '"';
    EXPECT_EQ(judgeHost("[::1]:", pcNames()), HostVerdict::accepted) << "an empty port, as for a name";
}

TEST(HostNames, EveryRequestNamesOneHostAndHttp10MaySendNone) {
    const HostNames names = pcNames();
    EXPECT_EQ(judgeHostHeaders({}, true, names), HostVerdict::malformed);
    EXPECT_EQ(judgeHostHeaders({}, false, names), HostVerdict::accepted);
    EXPECT_EQ(judgeHostHeaders({"localhost"}, true, names), HostVerdict::accepted);
    EXPECT_EQ(judgeHostHeaders({"localhost"}, false, names), HostVerdict::accepted);
    // Two headers are refused even when they agree, and also where the header is optional.
    EXPECT_EQ(judgeHostHeaders({"localhost", "localhost"}, true, names), HostVerdict::malformed);
    EXPECT_EQ(judgeHostHeaders({"localhost", "evil.example"}, false, names), HostVerdict::malformed);
    EXPECT_EQ(judgeHostHeaders({"evil.example"}, false, names), HostVerdict::misdirected);
    // An empty value is not the same as no header, which the same version may send.
    EXPECT_EQ(judgeHostHeaders({""}, false, names), HostVerdict::malformed);
}

TEST(HostNames, AnEmptyListStillAcceptsLoopback) {
    const HostNames none;
    EXPECT_EQ(judgeHost("127.0.0.1:1", none), HostVerdict::accepted);
    EXPECT_EQ(judgeHost("[::1]", none), HostVerdict::accepted);
    // Loopback addresses are built into the rule, but localhost is a name like others and has to
    // be listed.
    EXPECT_EQ(judgeHost("localhost", none), HostVerdict::misdirected);
}

TEST(AcceptedHostsTest, HoldTheHostNameItsLocalNameTheAnnouncedNameAndTheUsersNames) {
    // The reader returns no addresses, so the verdicts below rest on names alone.
    AcceptedHosts hosts({"Büro PC.corp.example", "Büro PC"}, [] { return std::vector<InterfaceAddress>{}; });
    auto names = hosts.current({"files.example.lan"});
    EXPECT_EQ(judgeHost("localhost", *names), HostVerdict::accepted);
    // Büro PC becomes b-ro-pc: lower case, with one dash for the ü, which is two bytes in UTF-8,
    // and one for the space.
    EXPECT_EQ(judgeHost("b-ro-pc.local", *names), HostVerdict::accepted) << "the label the announcer uses";
    EXPECT_EQ(judgeHost("files.example.lan", *names), HostVerdict::accepted);
    EXPECT_EQ(judgeHost("b-ro-pc-2.local", *names), HostVerdict::misdirected);
    hosts.announcedAs("b-ro-pc-2.local");
    names = hosts.current({"files.example.lan"});
    EXPECT_EQ(judgeHost("B-RO-PC-2.local:8080", *names), HostVerdict::accepted) << "the name the responder settled on";
    names = hosts.current({});
    EXPECT_EQ(judgeHost("files.example.lan", *names), HostVerdict::misdirected) << "a change applies at once";
    // This compares the pointers, so a rebuilt list with equal contents would fail.
    EXPECT_EQ(names, hosts.current({})) << "unchanged, the same list serves the next request";
}

TEST(AcceptedHostsTest, TheAddressesAreReadAgainAfterAFewSecondsOrAfterANetworkChange) {
    std::vector<std::string> listed{"192.168.1.20"};
    int reads = 0;
    bool failing = false;
    AcceptedHosts hosts({"pc"}, [&] {
        ++reads;
        if (failing) throw std::runtime_error("no list");
        std::vector<InterfaceAddress> addresses;
        for (const auto& text : listed) {
            InterfaceAddress address;
            address.interfaceName = "eth0";
            address.address = text;
            addresses.push_back(address);
        }
        return addresses;
    });
    const auto start = AcceptedHosts::Clock::now();
    EXPECT_EQ(judgeHost("192.168.1.20", *hosts.current({}, start)), HostVerdict::accepted);
    listed = {"10.0.0.5", "fd00::5"};
    // The list has already changed, but these calls span only 0 to 990 milliseconds and must all
    // use the first read.
    for (int i = 0; i < 100; ++i) hosts.current({}, start + std::chrono::milliseconds(10 * i));
    EXPECT_EQ(reads, 1) << "one read serves the requests of a few seconds";
    EXPECT_EQ(judgeHost("10.0.0.5", *hosts.current({}, start + std::chrono::seconds(1))), HostVerdict::misdirected);
    // The limit itself already counts as expired, so this call makes the second read, and the two
    // checks after it share that result.
    EXPECT_EQ(judgeHost("10.0.0.5", *hosts.current({}, start + AcceptedHosts::addressesKeptFor)), HostVerdict::accepted);
    EXPECT_EQ(judgeHost("[fd00::5]:80", *hosts.current({}, start + AcceptedHosts::addressesKeptFor)), HostVerdict::accepted);
    EXPECT_EQ(judgeHost("192.168.1.20", *hosts.current({}, start + AcceptedHosts::addressesKeptFor)),
              HostVerdict::misdirected);
    listed = {"10.0.0.6"};
    // The time stays the same below, so only this call can cause the third read.
    hosts.networkChanged();
    EXPECT_EQ(judgeHost("10.0.0.6", *hosts.current({}, start + AcceptedHosts::addressesKeptFor)), HostVerdict::accepted);
    EXPECT_EQ(reads, 3);
    // The reader now throws, and the exception must not leave current.
    failing = true;
    hosts.networkChanged();
    EXPECT_EQ(judgeHost("10.0.0.6", *hosts.current({}, start + AcceptedHosts::addressesKeptFor)), HostVerdict::accepted)
        << "when the OS cannot list them, the last list holds";
}

TEST(AcceptedHostsTest, TheSettingsFileAddsPlainHostNames) {
    const ScratchFolder folder;
    const std::string file = folder.path("settings.json");
    EXPECT_TRUE(loadAllowedHosts(file).empty()) << "no file";
    // The temporary stream is closed at the end of the statement, so the next line reads the
    // complete file. One bad entry does not spoil the rest: a non-ASCII name, a number and a name
    // with a port are skipped.
    std::ofstream(file) << R"({"defaultPassword":"Ab3x","allowedHosts":["files.example.lan","Büro",7,"a:80","nas"]})";
    EXPECT_EQ(loadAllowedHosts(file), (std::vector<std::string>{"files.example.lan", "nas"}));
    std::ofstream(file) << R"({"allowedHosts":["kept.example"]})";
    // This file holds no password, so one has to be written into it.
    loadOrCreatePassword(file);
    EXPECT_EQ(loadAllowedHosts(file), (std::vector<std::string>{"kept.example"}))
        << "writing a new password keeps the other settings";
    // A text in place of the array gives an empty list, not an error.
    std::ofstream(file) << R"({"allowedHosts":"one.example"})";
    EXPECT_TRUE(loadAllowedHosts(file).empty());
}

TEST(TransferCodings, OnlyOneChunkedIsUnderstood) {
    using Values = std::vector<std::string_view>;
    EXPECT_FALSE(http::refusesTransferCoding({}));
    // Case, surrounding spaces and empty list elements do not matter.
    for (const Values& values : {Values{"chunked"}, Values{"Chunked"}, Values{" chunked "}, Values{", chunked,"},
                                 Values{"", "chunked"}})
        EXPECT_FALSE(http::refusesTransferCoding(values)) << values.back();
    // Codings are counted across all headers together, so two headers with chunked equal one that
    // lists it twice. A header that names no coding is refused, unlike a missing header.
    for (const Values& values :
         {Values{"gzip"}, Values{"gzip, chunked"}, Values{"chunked, gzip"}, Values{"chunked, chunked"},
          Values{"chunked", "chunked"}, Values{"gzip", "chunked"}, Values{"identity"}, Values{"chunked;x=1"},
          Values{""}, Values{"deflate,chunked"}})
        EXPECT_TRUE(http::refusesTransferCoding(values)) << values.front();
}

}  // namespace
}  // namespace tessaline
