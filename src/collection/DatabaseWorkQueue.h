#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One worker thread that runs jobs strictly in the order they were posted, so that calls to a database that
// waits out its time-outs are made away from the GUI thread, whose event loop serves the sensors meanwhile.
// Counted jobs (one per count event) are bounded: a server that is gone while sensors keep sending must not
// grow memory without end. The thread starts with the first job. Nothing here throws out of a job.
//
// A job that could not reach the database at all (no connection could be opened) says so, and stays at the head
// of the queue: it is run again after a pause that grows from RetryFirstPauseMs to RetryLongestPauseMs, and the
// jobs behind it wait in their order. A database that is away for a while thus delays the work; it loses none.
class DatabaseWorkQueue {
public:
    enum class JobResult {
        Done,
        TryAgain, // nothing reached the database: run it again, first, after a pause
    };
    static constexpr int RetryFirstPauseMs = 1000;
    static constexpr int RetryLongestPauseMs = 30000;

    explicit DatabaseWorkQueue(int bound);
    // Stops as Stop does (unless Finish left the thread behind).
    ~DatabaseWorkQueue();

    DatabaseWorkQueue(const DatabaseWorkQueue&) = delete;
    DatabaseWorkQueue& operator=(const DatabaseWorkQueue&) = delete;

    // How many counted jobs may wait or run at once.
    void SetBound(int bound);
    int Bound() const;

    // A counted job; refused (false) when the bound is reached or after Stop or Finish.
    bool Post(std::function<void()> job);
    // A job that the bound does not refuse (a reload of what the counted jobs look up); false only after Stop or
    // Finish.
    bool PostAlways(std::function<void()> job);
    // A counted job that may ask to be run again.
    bool PostRetrying(std::function<JobResult()> job);

    // The pauses between the runs of a job that asks to be run again (tests shorten them).
    void SetRetryPauses(int firstMs, int longestMs);
    // Counted jobs that wait or run, a job waiting to be run again included.
    int Waiting() const;
    // From a job: one of its database calls has answered. The exit's wait (Finish) allows each call its own
    // answerMs, not the job's calls together.
    void NoteAnswer();

    // Drops the jobs that wait, waits for the one running to end (it ends within its own time-outs) and ends the
    // thread. Answers how many counted jobs were dropped. Later posts are refused.
    int Stop();

    struct Finished {
        int dropped = 0; // counted jobs that never ran, the one left running included
        bool leftBehind = false; // the thread still runs a job: what the jobs use must stay alive
    };
    // The end of the work at a normal exit. Later posts are refused; the jobs that wait still run, for as long as
    // each one ends within answerMs of the one before and all of them within totalMs. Then what still waits is
    // dropped, and the job in progress is asked to end through cancelRunning (called from this thread, again every
    // 100 ms) for at most graceMs; a thread that has not ended by then is left running, detached, so that the
    // program can end while a call waits on a server that answers nothing, not even a cancel.
    // A job that waits to be run again is run at once when the work begins to finish; if it still reaches nothing,
    // only the answers decide how long the exit waits for it.
    Finished Finish(int answerMs, int totalMs, int graceMs, const std::function<void()>& cancelRunning);

    bool Stopped() const;

    // Waits at most timeoutMs until no job waits or runs; answers whether that came.
    bool WaitIdle(int timeoutMs);

private:
    struct Job {
        std::function<JobResult()> work;
        bool counted = false;
    };
    // Shared with the thread, which may outlive this object once Finish has left it behind.
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        // Raised after every job and when the thread ends.
        std::condition_variable progress;
        std::deque<Job> jobs;
        bool busy = false;
        bool runningCounted = false;
        unsigned long long finishedJobs = 0;
        unsigned long long answers = 0; // NoteAnswer calls: the exit counts them as progress too
        int firstPauseMs = RetryFirstPauseMs;
        int longestPauseMs = RetryLongestPauseMs;
        bool retryNow = false; // a job waiting to be run again is run at once
        int lostAfterStop = 0; // counted jobs that asked to be run again after the work was stopped
        int counted = 0; // counted jobs waiting or running
        int bound = 0;
        bool stopped = false; // no job runs any more, later posts are refused
        bool closed = false; // later posts are refused; what waits still runs
        bool threadEnded = false;
    };

    bool post(std::function<JobResult()> job, bool counted);
    static void run(State& state);
    // Under the lock: drops what waits and stops the thread after its job; answers the counted jobs dropped.
    static int dropWaiting(State& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
