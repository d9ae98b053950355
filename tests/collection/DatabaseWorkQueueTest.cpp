// The end of the database work at a normal exit: what waits still runs while the jobs keep ending; a job that does
// not end is cancelled, and one that ignores its cancel is left running on its own without holding the exit.
// A job that reached no database keeps its place and runs again after growing pauses, the others waiting behind it.
#include "collection/DatabaseWorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A job that blocks until it is let go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

TEST(DatabaseWorkQueueFinish, JobsThatKeepEndingAllRunAndLaterPostsAreRefused)
{
    DatabaseWorkQueue queue(100);
    auto ran = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(queue.Post([ran] {
            sleepMs(20);
            ++*ran;
        }));
    bool cancelled = false;
    const DatabaseWorkQueue::Finished finished = queue.Finish(5000, 60000, 2000, [&] { cancelled = true; });
    EXPECT_EQ(finished.dropped, 0);
    EXPECT_FALSE(finished.leftBehind);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(ran->load(), 20);
    EXPECT_FALSE(queue.Post([] {}));
    EXPECT_FALSE(queue.PostAlways([] {}));
    EXPECT_TRUE(queue.Stopped());
    EXPECT_EQ(queue.Stop(), 0);
}

// A job that does not answer: cancelled from the finishing thread, it ends and the jobs behind it are dropped
// (counted ones only); or it ignores the cancel and is left running, counted among the dropped.
TEST(DatabaseWorkQueueFinish, AJobThatDoesNotAnswerIsCancelledOrLeftBehind)
{
    for (const bool heedsCancel : { true, false }) {
        SCOPED_TRACE(heedsCancel ? "heeds its cancel" : "ignores its cancel");
        auto gate = std::make_shared<Gate>();
        auto ranAfter = std::make_shared<std::atomic<int>>(0);
        DatabaseWorkQueue::Finished finished;
        int cancels = 0;
        {
            DatabaseWorkQueue queue(100);
            ASSERT_TRUE(queue.Post([gate] { gate->wait(); }));
            ASSERT_TRUE(queue.PostAlways([ranAfter] { ++*ranAfter; }));
            ASSERT_TRUE(queue.Post([ranAfter] { ++*ranAfter; }));
            ASSERT_TRUE(queue.Post([ranAfter] { ++*ranAfter; }));
            finished = queue.Finish(200, 60000, 500, [&] {
                ++cancels;
                if (heedsCancel)
                    gate->release();
            });
            EXPECT_GE(cancels, 1);
            EXPECT_EQ(finished.leftBehind, !heedsCancel);
            EXPECT_EQ(finished.dropped, heedsCancel ? 2 : 3);
            // The queue goes while its thread may still run: the thread keeps what it shares with it.
        }
        gate->release();
        sleepMs(50);
        EXPECT_EQ(ranAfter->load(), 0);
    }
}

// Jobs that keep answering, but too many for the whole bound: what is left when it ends is dropped and counted.
TEST(DatabaseWorkQueueFinish, TheWholeWaitIsBounded)
{
    DatabaseWorkQueue queue(1000);
    auto ran = std::make_shared<std::atomic<int>>(0);
    constexpr int Jobs = 200;
    for (int i = 0; i < Jobs; ++i)
        ASSERT_TRUE(queue.Post([ran] {
            sleepMs(20);
            ++*ran;
        }));
    const DatabaseWorkQueue::Finished finished = queue.Finish(5000, 300, 2000, [] {});
    EXPECT_FALSE(finished.leftBehind);
    EXPECT_GT(finished.dropped, 0);
    EXPECT_EQ(ran->load() + finished.dropped, Jobs);
}

using JobResult = DatabaseWorkQueue::JobResult;
using SteadyClock = std::chrono::steady_clock;

// Nothing overtakes a job that asks to run again; the pauses between its runs grow up to the longest, and start
// again from the first once a job ends.
TEST(DatabaseWorkQueueRetry, AJobThatReachesNothingKeepsItsPlaceAndRunsAgainAfterGrowingPauses)
{
    DatabaseWorkQueue queue(100);
    queue.SetRetryPauses(40, 100);
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<SteadyClock::time_point> runs;
    int failuresLeft = 4;
    const auto note = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    ASSERT_TRUE(queue.PostRetrying([&] {
        std::lock_guard lock(mutex);
        runs.push_back(SteadyClock::now());
        if (failuresLeft-- > 0)
            return JobResult::TryAgain;
        order.push_back("first");
        return JobResult::Done;
    }));
    ASSERT_TRUE(queue.Post([&] { note("second"); }));
    ASSERT_TRUE(queue.PostAlways([&] { note("reload"); }));
    ASSERT_TRUE(queue.PostRetrying([&] {
        note("third");
        return JobResult::Done;
    }));
    EXPECT_EQ(queue.Waiting(), 3);
    ASSERT_TRUE(queue.WaitIdle(30000));
    EXPECT_EQ(queue.Waiting(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string> { "first", "second", "reload", "third" }));
    ASSERT_EQ(runs.size(), 5u);
    // At least the pause (a loaded machine only makes them longer): 40, 80, then 100 at most twice.
    const int least[] = { 40, 80, 100, 100 };
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(runs[i] - runs[i - 1]).count(), least[i - 1])
            << "pause " << i;
}

// At the exit a job that waits to run again runs at once: when the database is back it ends and nothing is lost;
// when it still reaches nothing, it and every job behind it count as not done once no call has answered for
// answerMs, and the exit does not wait out the pause.
TEST(DatabaseWorkQueueRetry, AtTheExitAWaitingJobRunsAtOnceAndCountsWhenItStillReachesNothing)
{
    struct Case {
        const char* name;
        bool back;
        int dropped;
    };
    for (const Case c : { Case { "back", true, 0 }, Case { "still away", false, 3 } }) {
        SCOPED_TRACE(c.name);
        DatabaseWorkQueue queue(100);
        queue.SetRetryPauses(60000, 60000);
        auto reached = std::make_shared<std::atomic<bool>>(false);
        auto tries = std::make_shared<std::atomic<int>>(0);
        auto ran = std::make_shared<std::atomic<int>>(0);
        ASSERT_TRUE(queue.PostRetrying([reached, tries, ran] {
            if (!reached->load()) {
                ++*tries;
                return JobResult::TryAgain;
            }
            ++*ran;
            return JobResult::Done;
        }));
        ASSERT_TRUE(queue.Post([ran] { ++*ran; }));
        ASSERT_TRUE(queue.Post([ran] { ++*ran; }));
        while (tries->load() == 0)
            sleepMs(5);
        *reached = c.back;
        const auto start = SteadyClock::now();
        const DatabaseWorkQueue::Finished finished = queue.Finish(300, 60000, 500, [] {});
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - start).count(), 30);
        EXPECT_FALSE(finished.leftBehind);
        EXPECT_EQ(finished.dropped, c.dropped);
        EXPECT_EQ(ran->load(), 3 - c.dropped);
        EXPECT_GE(tries->load(), c.back ? 1 : 2);
    }
}

// The exit allows each database call its own time: a job of several calls that each answer in time runs to its end
// even when all of them together take longer than one call may.
TEST(DatabaseWorkQueueRetry, TheExitWaitsForEachAnsweringCallNotForTheJobAsAWhole)
{
    DatabaseWorkQueue queue(100);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(queue.Post([&queue, ended] {
        for (int call = 0; call < 3; ++call) {
            sleepMs(400);
            queue.NoteAnswer();
        }
        *ended = true;
    }));
    const DatabaseWorkQueue::Finished finished = queue.Finish(1000, 60000, 500, [] {});
    EXPECT_EQ(finished.dropped, 0);
    EXPECT_TRUE(ended->load());
}

// A job still trying to reach the database when the work is stopped is counted with the jobs dropped.
TEST(DatabaseWorkQueueRetry, AStopCountsTheJobThatStillReachedNothing)
{
    DatabaseWorkQueue queue(100);
    auto inside = std::make_shared<Gate>();
    auto letGo = std::make_shared<Gate>();
    ASSERT_TRUE(queue.PostRetrying([inside, letGo] {
        inside->release();
        letGo->wait();
        return JobResult::TryAgain;
    }));
    ASSERT_TRUE(queue.Post([] {}));
    inside->wait();
    std::thread release([letGo] {
        sleepMs(100);
        letGo->release();
    });
    EXPECT_EQ(queue.Stop(), 2);
    release.join();
}
