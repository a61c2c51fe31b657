// The main queue, semaphores and once guards on the virtual clock: timers fire in deadline order at
// their exact times, and waits end by deadline or by a signal from another thread, without sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/dispatch.h"

using namespace std::chrono_literals;

namespace {

struct Fixture : ::testing::Test {
    dispatch::VirtualTime time;
    dispatch::Clock& clock = dispatch::clock();
    dispatch::Queue& main = dispatch::main_queue();
    std::vector<std::string> log;

    std::string at() const { return std::to_string(time.elapsed() / 1ms) + "ms"; }
};

using Timers = Fixture;

TEST_F(Timers, FireInDeadlineOrderAtTheirTimes)
{
    main.post_after(300ms, [&] { log.push_back("c@" + at()); });
    main.post_after(100ms, [&] { log.push_back("a@" + at()); });
    main.post_after(200ms, [&] { log.push_back("b@" + at()); });
    main.post([&] { log.push_back("task@" + at()); });
    main.run_for(250ms);
    EXPECT_EQ(log, (std::vector<std::string> { "task@0ms", "a@100ms", "b@200ms" }));
    EXPECT_EQ(at(), "250ms");
    main.run_for(50ms); // a timer due exactly at the end of the run fires in it
    EXPECT_EQ(log.back(), "c@300ms");
}

TEST_F(Timers, ACountdownOneSecondApartStaysOnAbsoluteDeadlines)
{
    std::function<void(int)> step = [&](int n) {
        log.push_back(std::to_string(n) + "@" + at());
        if (n > 0)
            main.post_after(1s, [&step, n] { step(n - 1); });
    };
    step(3);
    main.run_for(10s);
    EXPECT_EQ(log, (std::vector<std::string> { "3@0ms", "2@1000ms", "1@2000ms", "0@3000ms" }));
}

TEST_F(Timers, CancelDropsOnlyThePendingTimer)
{
    const dispatch::TimerId a = main.post_after(1s, [&] { log.push_back("a"); });
    main.post_after(2s, [&] { log.push_back("b"); });
    EXPECT_TRUE(main.cancel(a));
    EXPECT_FALSE(main.cancel(a));
    main.run_for(3s);
    EXPECT_EQ(log, (std::vector<std::string> { "b" }));
    EXPECT_EQ(main.pending_timers(), 0u);
}

using Waits = Fixture;

TEST_F(Waits, ASemaphoreWaitEndsAtItsDeadline)
{
    dispatch::Semaphore sem(clock);
    EXPECT_FALSE(sem.wait_for(100ms));
    EXPECT_EQ(at(), "100ms");
    sem.signal();
    EXPECT_TRUE(sem.wait_for(100ms));
    EXPECT_EQ(at(), "100ms");
}

TEST_F(Waits, ASignalFromAnotherThreadEndsTheWait)
{
    dispatch::Semaphore sem(clock);
    dispatch::Thread other(clock, [&] { sem.signal(); });
    EXPECT_TRUE(sem.wait_for(1s));
    EXPECT_EQ(at(), "0ms");
}

// A worker answers after a latency on the same clock while the main thread waits with a deadline: the
// earlier of the two decides, whatever the threads' scheduling.
TEST_F(Waits, AWorkerLatencyAgainstAMainThreadDeadline)
{
    struct Case {
        std::chrono::milliseconds latency;
        std::chrono::milliseconds deadline;
        bool answered;
        const char* decided_at;
    };
    const Case cases[] = {
        { 150ms, 100ms, false, "100ms" },
        { 50ms, 100ms, true, "50ms" },
        { 100ms, 100ms, true, "100ms" }, // due with the deadline: the worker runs to its end first
        { 250ms, 200ms, false, "200ms" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency.count());
        dispatch::VirtualTime local;
        dispatch::ThreadQueue worker(local.clock(), "store");
        dispatch::Semaphore sem(local.clock());
        std::atomic<bool> completed { false };
        worker.post([&] {
            dispatch::sleep_for(local.clock(), c.latency);
            completed = true;
            sem.signal();
        });
        EXPECT_EQ(sem.wait_for(c.deadline), c.answered);
        EXPECT_EQ(std::to_string(local.elapsed() / 1ms) + "ms", c.decided_at);
        // the late answer still arrives, later, on the worker
        local.main_queue().run_for(1s);
        EXPECT_TRUE(completed);
    }
}

TEST_F(Waits, TimersPostedFromAWorkerRunOnTheMainQueue)
{
    dispatch::ThreadQueue worker(clock, "store");
    worker.post_after(150ms, [&] { main.post([&] { log.push_back("answer@" + at()); }); });
    main.run_for(1s);
    EXPECT_EQ(log, (std::vector<std::string> { "answer@150ms" }));
}

TEST_F(Waits, MisuseIsAClockError)
{
    // nothing is due and nobody will signal: on a real clock this would hang
    dispatch::Semaphore sem(clock);
    EXPECT_THROW(sem.wait(), dispatch::ClockError);
    std::string message;
    std::thread stranger([&] {
        try {
            sem.wait_for(1s);
        } catch (const dispatch::ClockError& e) {
            message = e.what();
        }
    });
    stranger.join();
    EXPECT_NE(message.find("does not account for"), std::string::npos);
}

TEST(SteadyClock, WaitsOnRealTimeWithoutAVirtualClock)
{
    dispatch::Semaphore sem(dispatch::clock());
    dispatch::Thread other(dispatch::clock(), [&] { sem.signal(); });
    EXPECT_TRUE(sem.wait_for(std::chrono::hours(1)));
    EXPECT_FALSE(sem.wait_for(0ms));
}

TEST(Once, RunsOnceAcrossConcurrentFirstCalls)
{
    dispatch::Once once;
    std::atomic<int> runs { 0 };
    std::atomic<int> returned_before_run { 0 };
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            once.call([&] { runs.fetch_add(1); });
            if (runs.load() != 1)
                returned_before_run.fetch_add(1);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(returned_before_run.load(), 0);
}

// A first call whose function throws leaves the guard open: the exception reaches that caller, the
// next call runs the function, and the one after it does not.
TEST(Once, RunsAgainAfterAFunctionThatThrew)
{
    dispatch::Once once;
    int runs = 0;
    EXPECT_THROW(once.call([&] {
        ++runs;
        throw std::runtime_error("not yet");
    }),
        std::runtime_error);
    once.call([&] { ++runs; });
    once.call([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

} // namespace
