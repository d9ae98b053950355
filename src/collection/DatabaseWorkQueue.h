#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread that runs jobs strictly in the order they were posted, so that calls to a database that
// waits out its time-outs are made away from the GUI thread, whose event loop serves the sensors meanwhile.
// Counted jobs (one per count event) are bounded: a server that is gone while sensors keep sending must not
// grow memory without end. The thread starts with the first job. Nothing here throws out of a job.
class DatabaseWorkQueue {
public:
    explicit DatabaseWorkQueue(int bound);
    // Stops as Stop does.
    ~DatabaseWorkQueue();

    DatabaseWorkQueue(const DatabaseWorkQueue&) = delete;
    DatabaseWorkQueue& operator=(const DatabaseWorkQueue&) = delete;

    // How many counted jobs may wait or run at once.
    void SetBound(int bound);
    int Bound() const;

    // A counted job; refused (false) when the bound is reached or after Stop.
    bool Post(std::function<void()> job);
    // A job that the bound does not refuse (a reload of what the counted jobs look up); false only after Stop.
    bool PostAlways(std::function<void()> job);

    // Drops the jobs that wait, waits for the one running to end (it ends within its own time-outs) and ends the
    // thread. Answers how many counted jobs were dropped. Later posts are refused.
    int Stop();

    bool Stopped() const;

    // Waits at most timeoutMs until no job waits or runs; answers whether that came.
    bool WaitIdle(int timeoutMs);

private:
    struct Job {
        std::function<void()> work;
        bool counted = false;
    };

    bool post(std::function<void()> job, bool counted);
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    int m_counted = 0; // counted jobs waiting or running
    int m_bound = 0;
    bool m_stopped = false;
    std::thread m_thread;
};
