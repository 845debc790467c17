/*
 * Tests the Windows text rules as plain functions on strings, with no process started and no port
 * opened, so they can run on any system. They follow the steps of freeing a port: picking process
 * ids out of netstat output, judging a process by its tasklist row, and quoting arguments into one
 * command line.
 */
#include <gtest/gtest.h>

#include "os/child_process.hpp"
#include "os/port_reclaimer.hpp"

using namespace tessaline::os;

TEST(PortReclaimRules, NetstatLinesAsWindowsPrintsThem) {
    // Process 4242 listens on IPv4 and on IPv6 and is expected twice, so the caller gets repeated
    // ids. A listener's row shows port 0 as its foreign address, which sets it apart from a
    // connection.
    const std::string output =
        "  TCP    0.0.0.0:2121           0.0.0.0:0              LISTENING       4242\r\n"
        "  TCP    [::]:2121              [::]:0                 LISTENING       4242\r\n"
        "  TCP    192.168.1.20:2121      192.168.1.30:50123     ESTABLISHED     4242\r\n"
        "  TCP    192.168.1.20:50124     192.168.1.40:2121      ESTABLISHED     777\r\n"
        "  TCP    0.0.0.0:21210          0.0.0.0:0              LISTENING       999\r\n"
        "  UDP    0.0.0.0:2121           *:*                                    555\r\n"
        "  TCP    0.0.0.0:8080           0.0.0.0:0              LISTENING       111\r\n"
        "stray :2121 text\r\n";
    // Only the listeners on the port: not the connections accepted on it (4242's third line), not
    // one that left from it or reached it elsewhere (777), not a longer port (999), not UDP.
    EXPECT_EQ(netstatCandidatePids(output, 2121), (std::vector<std::string>{"4242", "4242"}));
    EXPECT_TRUE(netstatCandidatePids("", 2121).empty());
    // 21 is the start of both 2121 and 21210, so the port has to match as a whole.
    EXPECT_TRUE(netstatCandidatePids(output, 21).empty());
    EXPECT_EQ(netstatCandidatePids(output, 8080), std::vector<std::string>{"111"});
    // The state word is in the system's language; the listener's shape is not.
    EXPECT_EQ(netstatCandidatePids("  TCP    0.0.0.0:2121           0.0.0.0:0              ABH\xc3\x96REN       31\r\n", 2121),
              std::vector<std::string>{"31"});
}

TEST(PortReclaimRules, TasklistVerdicts) {
    // The list is in lower case and the row says "Tessaline.exe", so names are compared without
    // regard to case.
    const std::vector<std::string> kill = {"tessaline.exe"};
    // The column titles come before the row that counts and must not be taken for a process.
    const std::string header = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
    EXPECT_EQ(judgeTasklistOutput(header + "\"Tessaline.exe\",\"4242\",\"Console\",\"1\",\"20,000 K\"\r\n", kill),
              TasklistVerdict::kill);
    EXPECT_EQ(judgeTasklistOutput(header + "\"System\",\"4\",\"Services\",\"0\",\"144 K\"\r\n", kill),
              TasklistVerdict::skip);
    EXPECT_EQ(judgeTasklistOutput(header + "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n", kill),
              TasklistVerdict::skip);
    EXPECT_EQ(judgeTasklistOutput(header + "\"cmd.exe\",\"10\",\"Console\",\"1\",\"4,000 K\"\r\n", kill),
              TasklistVerdict::skip);
    EXPECT_EQ(judgeTasklistOutput(header + "\"explorer.exe\",\"11\",\"Console\",\"1\",\"4,000 K\"\r\n", kill),
              TasklistVerdict::skip);
    EXPECT_EQ(judgeTasklistOutput(header + "\"powershell.exe\",\"12\",\"Console\",\"1\",\"4 K\"\r\n", kill),
              TasklistVerdict::skip);
    // A program that is neither on the kill list nor one of the system processes and shells above
    // gives leave, and so does output without any process row.
    EXPECT_EQ(judgeTasklistOutput(header + "\"chrome.exe\",\"13\",\"Console\",\"1\",\"4 K\"\r\n", kill),
              TasklistVerdict::leave);
    EXPECT_EQ(judgeTasklistOutput("INFO: No tasks are running which match the specified criteria.\r\n", kill),
              TasklistVerdict::leave);
}

TEST(WindowsCommandLine, QuotesSoTheRuntimeParsesTheSameArguments) {
    EXPECT_EQ(windowsCommandLine({L"cmd", L"/c", L"netstat -ano | findstr :2121"}),
              L"cmd /c \"netstat -ano | findstr :2121\"");
    EXPECT_EQ(windowsCommandLine({L"tasklist", L"/FI", L"PID eq 42", L"/FO", L"CSV"}),
              L"tasklist /FI \"PID eq 42\" /FO CSV");
    // An empty argument needs its quotes, or it would vanish from the line and shift those after
    // it.
    EXPECT_EQ(windowsCommandLine({L"a", L""}), L"a \"\"");
    // The runtime reads a backslash before a quote as an escaped quote. The final backslash is
    // therefore doubled ahead of the closing quote, and the quotes inside the text get one each.
    EXPECT_EQ(windowsCommandLine({L"C:\\Program Files\\x\\", L"say \"hi\""}),
              L"\"C:\\Program Files\\x\\\\\" \"say \\\"hi\\\"\"");
    // Without a space there are no quotes, so the final backslash stays single.
    EXPECT_EQ(windowsCommandLine({L"C:\\no\\space\\"}), L"C:\\no\\space\\");
}
