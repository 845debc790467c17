#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "base/default_route.hpp"
#include "base/file_access.hpp"
#include "core/activity_log.hpp"
#include "core/device_ip.hpp"
#include "core/links.hpp"
#include "core/settings.hpp"

using namespace tessaline;

TEST(ActivityLog, KeepsTheNewestThousandDroppingOnePerAppend) {
    ActivityLog log;
    for (int i = 1; i <= 1001; ++i) log.append("entry " + std::to_string(i), LogLevel::info);
    ASSERT_EQ(log.entries().size(), 1000u);
    EXPECT_EQ(log.entries().front().message, "entry 2");
    EXPECT_EQ(log.entries().back().message, "entry 1001");
    log.append("entry 1002", LogLevel::error);
    EXPECT_EQ(log.entries().front().message, "entry 3");
    EXPECT_EQ(log.entries().back().level, LogLevel::error);
}

TEST(ActivityLog, TimestampIsNowAndShownInLocalTime) {
    ActivityLog log;
    const auto before = std::chrono::system_clock::now();
    const LogEntry& entry = log.append("HTTP Request: GET /", LogLevel::success);
    EXPECT_GE(entry.timestamp, before);
    EXPECT_LE(entry.timestamp, std::chrono::system_clock::now());
    // TZ=IST-5:30: the clock shown must be UTC + 5:30.
    const LogEntry fixed{"m", LogLevel::success, SystemTime{std::chrono::seconds(1709647629)}};
    EXPECT_EQ(formatForConsole(fixed), "[19:37:09] success m");
}

TEST(Links, BuildWithEncodedCredentials) {
    EXPECT_EQ(buildHttpLink("192.0.2.7", 8080), "http://192.0.2.7:8080");
    EXPECT_EQ(buildFtpLink("192.0.2.7", 2121, false, "user", "Ab3x"), "ftp://user:Ab3x@192.0.2.7:2121");
    EXPECT_EQ(buildFtpLink("192.0.2.7", 2121, false, "me@home", "p:w@d é"),
              "ftp://me%40home:p%3Aw%40d%20%C3%A9@192.0.2.7:2121");
    EXPECT_EQ(buildFtpLink("192.0.2.7", 21, true, "user", "Ab3x"), "ftp://192.0.2.7:21");
    EXPECT_EQ(maskLinkPassword("ftp://user:Ab3x@192.0.2.7:2121"), "ftp://user:****@192.0.2.7:2121");
    EXPECT_EQ(maskLinkPassword("ftp://me%40home:p%3Aw%40d@192.0.2.7:2121"), "ftp://me%40home:****@192.0.2.7:2121");
    EXPECT_EQ(maskLinkPassword("ftp://192.0.2.7:21"), "ftp://192.0.2.7:21");
    EXPECT_EQ(maskLinkPassword("http://192.0.2.7:8080"), "http://192.0.2.7:8080");
}

TEST(DeviceIp, PrefersTheDefaultRouteInterface) {
    const std::vector<InterfaceAddress> listed{{"vboxnet0", "192.168.56.1", true},
                                               {"eth0", "2001:db8::5", false},
                                               {"eth0", "10.0.0.23", true}};
    EXPECT_EQ(pickDeviceIp(listed, "eth0"), "10.0.0.23");
    EXPECT_EQ(pickDeviceIp(listed, std::nullopt), "192.168.56.1");
    EXPECT_EQ(pickDeviceIp(listed, "wlan0"), "192.168.56.1") << "a route on an interface without IPv4 falls back";

    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "vboxnet0\t0038A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "down0\t00000000\t0100000A\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    EXPECT_EQ(defaultRouteInterfaceFromTable(table), "eth0") << "lowest metric among default routes that are up";
    EXPECT_EQ(defaultRouteInterfaceFromTable("Iface\tDestination\n"), std::nullopt);
    EXPECT_EQ(defaultRouteInterfaceFromTable(""), std::nullopt);
}

TEST(DeviceIp, PicksTheFirstIpv4Address) {
    EXPECT_EQ(pickDeviceIp({{"eth0", "2001:db8::1", false}, {"eth0", "198.51.100.7", true}, {"eth1", "192.0.2.50", true}}),
              "198.51.100.7");
    EXPECT_FALSE(pickDeviceIp({{"eth0", "2001:db8::1", false}}));
    for (const auto& address : listInterfaceAddresses()) {
        EXPECT_NE(address.address.rfind("127.", 0), 0u) << "loopback listed";
        EXPECT_NE(address.address.rfind("169.254.", 0), 0u) << "link-local listed";
        EXPECT_NE(address.address, "::1");
    }
}

TEST(Settings, FirstLaunchWritesAPrivateRandomPasswordThatLaterLaunchesKeep) {
    const auto dir = std::filesystem::temp_directory_path() / ("tessaline-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string file = (dir / "tessaline" / "settings.json").string();
    const std::string first = loadOrCreatePassword(file);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(loadOrCreatePassword(file), first);
    EXPECT_NE(readSmallFile(file)->find(first), std::string::npos);

    std::ofstream(file) << "{ not json";
    const std::string replaced = loadOrCreatePassword(file);
    EXPECT_EQ(replaced.size(), 4u);
    EXPECT_EQ(loadOrCreatePassword(file), replaced);

    // A file too large to be settings is not read, even with a password at its start.
    std::ofstream(file, std::ios::trunc) << R"({"defaultPassword":"kept"})" << std::string(smallFileLimit, ' ');
    testing::internal::CaptureStdout();
    const std::string afterOversized = loadOrCreatePassword(file);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("holds no usable password; writing a new one."),
              std::string::npos);
    EXPECT_NE(afterOversized, "kept");
    EXPECT_EQ(afterOversized.size(), 4u);
    EXPECT_EQ(loadOrCreatePassword(file), afterOversized);
    std::filesystem::remove_all(dir);

    std::set<std::string> distinct;
    for (int i = 0; i < 20; ++i) distinct.insert(generatePassword(4));
    EXPECT_GT(distinct.size(), 15u);
}
