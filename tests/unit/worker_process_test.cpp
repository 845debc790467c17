#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "os/worker_process.hpp"

namespace tessaline::os {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> echoChild() {
    const std::string program = executablePath().value_or("");
    const std::string folder = program.substr(0, program.size() - baseName(program).size());
#ifdef _WIN32
    return {folder + "worker_echo.exe"};
#else
    return {folder + "worker_echo"};
#endif
}

TEST(WorkerProcess, AnswersLinesAndBytesInOrder) {
    auto child = WorkerProcess::start(echoChild());
    ASSERT_TRUE(child);
    const auto deadline = WorkerProcess::Clock::now() + 20s;
    ASSERT_TRUE(child->send("echo first\necho zweite ünïcødé\nbytes 200000\necho after\n"));
    EXPECT_EQ(child->readLine(deadline, 4096), "first");
    EXPECT_EQ(child->readLine(deadline, 4096), "zweite ünïcødé");
    EXPECT_EQ(child->readLine(deadline, 4096), "ok 200000");
    const auto bytes = child->read(200000, deadline);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string(200000, 'x'));
    EXPECT_EQ(child->readLine(deadline, 4096), "after");
}

TEST(WorkerProcess, ADeadlinePassesAndKillEndsAHangingChild) {
    auto child = WorkerProcess::start(echoChild());
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->send("hang\n"));
    EXPECT_EQ(child->readLine(WorkerProcess::Clock::now() + 300ms, 4096), std::nullopt);
    // Killed from another thread while this one waits: the wait ends long before its deadline.
    std::thread killer([&] {
        std::this_thread::sleep_for(200ms);
        child->kill();
    });
    const auto started = WorkerProcess::Clock::now();
    EXPECT_EQ(child->readLine(started + 60s, 4096), std::nullopt);
    killer.join();
    EXPECT_LT(WorkerProcess::Clock::now() - started, 30s);
    child->kill();  // twice is harmless
}

TEST(WorkerProcess, APausedChildGoesOnWhenResumedAndItsPauseIsNotCountedAgainstTheDeadline) {
    auto child = WorkerProcess::start(echoChild());
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->send("echo started\n"));
    ASSERT_EQ(child->readLine(WorkerProcess::Clock::now() + 20s, 4096), "started");
    child->pause();
    child->pause();  // twice is harmless
    ASSERT_TRUE(child->send("echo after the pause\n"));
    std::thread resumer([&] {
        std::this_thread::sleep_for(1500ms);
        child->resume();
    });
    // Asked with 1 s to go: the child answers only once resumed, and the wait outlasts its
    // deadline by the time the child was stopped.
    const auto started = WorkerProcess::Clock::now();
    EXPECT_EQ(child->readLine(started + 1s, 4096), "after the pause");
    EXPECT_GE(WorkerProcess::Clock::now() - started, 1400ms);
    resumer.join();
    child->resume();
    // The next request has its own deadline: the pause of the one before is not added to it.
    ASSERT_TRUE(child->send("hang\n"));
    const auto waited = WorkerProcess::Clock::now();
    EXPECT_EQ(child->readLine(waited + 300ms, 4096), std::nullopt);
    EXPECT_LT(WorkerProcess::Clock::now() - waited, 1200ms);
    // A paused child is ended as any other.
    ASSERT_TRUE(child->send("echo never\n"));
    child->pause();
    child->kill();
    EXPECT_EQ(child->readLine(WorkerProcess::Clock::now() + 60s, 4096), std::nullopt);
}

TEST(WorkerProcess, AChildThatEndsGivesNothingAndRefusesInput) {
    auto child = WorkerProcess::start(echoChild());
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->send("exit\n"));
    EXPECT_EQ(child->readLine(WorkerProcess::Clock::now() + 20s, 4096), std::nullopt);
    // Writing to it fails (no signal ends this program) once its end of the pipe is gone.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        refused = !child->send(std::string(64 * 1024, '\n'));
        if (!refused) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(refused);
}

TEST(WorkerProcess, ALineBeyondTheLimitIsRefused) {
    auto child = WorkerProcess::start(echoChild());
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->send("echo " + std::string(10000, 'y') + "\n"));
    EXPECT_EQ(child->readLine(WorkerProcess::Clock::now() + 20s, 4096), std::nullopt);
}

TEST(WorkerProcess, AProgramThatIsNotThereDoesNotStart) {
    EXPECT_FALSE(WorkerProcess::start({"/no/such/program-here"}));
    EXPECT_FALSE(WorkerProcess::start({}));
}

}  // namespace
}  // namespace tessaline::os
