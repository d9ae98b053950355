// The end of the database work at a normal exit: what waits still runs while the jobs keep ending; a job that does
// not end is cancelled, and one that ignores its cancel is left running on its own without holding the exit.
#include "collection/DatabaseWorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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
