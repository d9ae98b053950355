/*
 * Runs posted jobs one at a time on a worker thread that the first accepted post starts. All
 * bookkeeping lives in a State held by shared_ptr, so the thread can outlive the queue. post
 * appends under the mutex and signals wake; run takes the head job, runs it unlocked, updates the
 * counters and raises progress. A job answering TryAgain goes back to the front and waits out a
 * doubling pause. Stop drops what waits and joins, while Finish first closes the queue, lets the
 * waiting jobs drain while they keep answering, and then cancels the thread, detaching it if
 * needed.
 */
#include "collection/DatabaseWorkQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

DatabaseWorkQueue::DatabaseWorkQueue(int bound)
    : m_state(std::make_shared<State>())
{
    // No lock is needed here because the thread is not started until the first post.
    m_state->bound = bound;
}

DatabaseWorkQueue::~DatabaseWorkQueue() { Stop(); }

void DatabaseWorkQueue::SetBound(int bound)
{
    std::lock_guard lock(m_state->mutex);
    m_state->bound = bound;
}

int DatabaseWorkQueue::Bound() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->bound;
}

namespace {

std::function<DatabaseWorkQueue::JobResult()> doneOnce(std::function<void()> job)
{
    // A plain job is wrapped so that it always reports Done and is never run again.
    return [job = std::move(job)] {
        job();
        return DatabaseWorkQueue::JobResult::Done;
    };
}

} // namespace

bool DatabaseWorkQueue::Post(std::function<void()> job) { return post(doneOnce(std::move(job)), true); }

bool DatabaseWorkQueue::PostAlways(std::function<void()> job) { return post(doneOnce(std::move(job)), false); }

bool DatabaseWorkQueue::PostRetrying(std::function<JobResult()> job) { return post(std::move(job), true); }

void DatabaseWorkQueue::SetRetryPauses(int firstMs, int longestMs)
{
    std::lock_guard lock(m_state->mutex);
    // The first pause is at least 1 ms and the longest is never below the first: (0, 0) gives 1
    // and 1.
    m_state->firstPauseMs = std::max(1, firstMs);
    m_state->longestPauseMs = std::max(m_state->firstPauseMs, longestMs);
}

int DatabaseWorkQueue::Waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->counted;
}

void DatabaseWorkQueue::NoteAnswer()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->answers;
    m_state->progress.notify_all();
}

bool DatabaseWorkQueue::post(std::function<JobResult()> job, bool counted)
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    // counted drops only when a job ends, so the bound covers running counted jobs as well as
    // waiting ones; uncounted jobs bypass it.
    if (s.stopped || s.closed || (counted && s.counted >= s.bound))
        return false;
    try {
        // The thread is started under the lock, so two first posts cannot both start one; it
        // captures its own copy of the shared state.
        if (!m_thread.joinable())
            m_thread = std::thread([state = m_state] { run(*state); });
        s.jobs.push_back({ std::move(job), counted });
    } catch (const std::exception&) {
        // No thread or no memory for the job: it is refused like one past the bound.
        return false;
    }
    // counted is raised only after the push succeeded, so a refused job never counts.
    if (counted)
        ++s.counted;
    s.wake.notify_one();
    return true;
}

void DatabaseWorkQueue::run(State& s)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(s.mutex);
    int pauseMs = 0; // the pause before the head job runs again; 0 while jobs end
    for (;;) {
        // The predicate covers spurious wake-ups and a notify sent before the wait began.
        s.wake.wait(lock, [&s] { return s.stopped || !s.jobs.empty(); });
        if (s.stopped)
            break;
        Job job = std::move(s.jobs.front());
        s.jobs.pop_front();
        s.busy = true;
        s.runningCounted = job.counted;
        // The lock is released during the job, so posts, Waiting and NoteAnswer are not held up by
        // a slow database call.
        lock.unlock();
        JobResult result = JobResult::Done;
        try {
            result = job.work();
        } catch (...) {
            // A job reports its own failures; one that escaped must not end the thread.
        }
        if (result == JobResult::TryAgain) {
            lock.lock();
            s.busy = false;
            s.runningCounted = false;
            if (s.stopped) {
                // Nobody runs it again: it is one more job that never reached the database.
                if (job.counted) {
                    --s.counted;
                    ++s.lostAfterStop;
                }
                s.progress.notify_all();
                lock.unlock();
                // The job's callable is destroyed with the lock released, since what it holds may
                // take the lock again.
                job.work = nullptr;
                // The lock is taken again because the code after the loop sets threadEnded under
                // it.
                lock.lock();
                break;
            }
            // It keeps its place: nothing behind it may overtake it.
            s.jobs.push_front(std::move(job));
            // With the default pauses the waits are 1000, 2000, 4000, 8000 and 16000 ms, then
            // 30000 ms from the sixth retry on.
            pauseMs = pauseMs == 0 ? s.firstPauseMs : std::min(pauseMs * 2, s.longestPauseMs);
            s.progress.notify_all();
            // Stop or Finish cut the pause short through wake; a plain post also notifies wake,
            // but the predicate keeps the pause going.
            s.wake.wait_until(
                lock, Clock::now() + std::chrono::milliseconds(pauseMs), [&s] { return s.stopped || s.retryNow; });
            // retryNow is cleared, so only the first retry after Finish skips its pause.
            s.retryNow = false;
            continue;
        }
        // A job that ended resets the pause, so the next failure starts again from the first
        // pause.
        pauseMs = 0;
        // Whatever the job holds goes before the queue says it is done.
        job.work = nullptr;
        lock.lock();
        s.busy = false;
        s.runningCounted = false;
        // Finish reads finishedJobs, together with answers, as a sign that the work moves on.
        ++s.finishedJobs;
        if (job.counted)
            --s.counted;
        s.progress.notify_all();
    }
    // Every exit from the loop holds the lock here.
    s.threadEnded = true;
    s.progress.notify_all();
}

int DatabaseWorkQueue::dropWaiting(State& s)
{
    int dropped = 0;
    // Only counted jobs are subtracted; uncounted ones were never added to counted.
    for (const Job& job : s.jobs)
        dropped += job.counted ? 1 : 0;
    s.counted -= dropped;
    s.stopped = true;
    s.wake.notify_all();
    return dropped;
}

int DatabaseWorkQueue::Stop()
{
    int dropped = 0;
    // Destroyed outside the lock: a job may hold what takes the lock again.
    std::deque<Job> left;
    {
        std::lock_guard lock(m_state->mutex);
        // After a stop whose thread was already joined or detached, there is nothing left to do,
        // so a destructor after Finish returns at once.
        if (m_state->stopped && !m_thread.joinable())
            return 0;
        // Setting stopped lets the running job end, and sends the thread out of its loop at its
        // next wait.
        dropped = dropWaiting(*m_state);
        left.swap(m_state->jobs);
    }
    // The job running ends within its own time-outs; the thread ends after it.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_state->mutex);
    // Counted retrying jobs given up after the stop are added; the reset keeps a later call from
    // reporting them again.
    dropped += std::exchange(m_state->lostAfterStop, 0);
    return dropped;
}

DatabaseWorkQueue::Finished DatabaseWorkQueue::Finish(
    int answerMs, int totalMs, int graceMs, const std::function<void()>& cancelRunning)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    State& s = *m_state;
    Finished result;
    std::deque<Job> left;
    bool running = false;
    {
        std::unique_lock lock(s.mutex);
        s.closed = true;
        s.retryNow = true;
        s.wake.notify_all();
        // The total deadline is fixed once, while the answer deadline moves with every finished
        // job or NoteAnswer: with answerMs 5000 and totalMs 20000, a job answering every 4 s keeps
        // the wait going until 20 s.
        const Clock::time_point end = Clock::now() + milliseconds(totalMs);
        Clock::time_point lastAnswer = Clock::now();
        unsigned long long seen = s.finishedJobs + s.answers;
        while (!s.stopped && (!s.jobs.empty() || s.busy)) {
            const Clock::time_point limit = std::min(end, lastAnswer + milliseconds(answerMs));
            if (Clock::now() >= limit)
                break;
            s.progress.wait_until(lock, limit);
            if (s.finishedJobs + s.answers != seen) {
                seen = s.finishedJobs + s.answers;
                lastAnswer = Clock::now();
            }
        }
        result.dropped = dropWaiting(s);
        left.swap(s.jobs);
        // running is read before the unlock, so the cancel loop knows whether a job was in
        // progress.
        running = s.busy;
    }
    // The dropped jobs are destroyed outside the lock, for the same reason as in Stop.
    left.clear();
    // No thread was ever started, so nothing ran and there is nothing to join.
    if (!m_thread.joinable())
        return result;

    const Clock::time_point graceEnd = Clock::now() + milliseconds(graceMs);
    std::unique_lock lock(s.mutex);
    // The loop watches threadEnded, not busy, because the thread may still pick up a retrying job;
    // cancelRunning is called again about every 100 ms.
    while (!s.threadEnded && Clock::now() < graceEnd) {
        // A job may make a second call after its first was cancelled: each one is asked in turn.
        if (running && cancelRunning) {
            lock.unlock();
            cancelRunning();
            lock.lock();
        }
        s.progress.wait_until(lock, std::min(graceEnd, Clock::now() + milliseconds(100)));
    }
    if (s.threadEnded) {
        result.dropped += std::exchange(s.lostAfterStop, 0);
        lock.unlock();
        m_thread.join();
        return result;
    }
    result.leftBehind = true;
    // A counted job still running cannot be awaited, so it is reported among the dropped.
    if (s.runningCounted)
        ++result.dropped;
    lock.unlock();
    // Detaching keeps the std::thread destructor from terminating the program; the thread keeps
    // its own reference to State.
    m_thread.detach();
    return result;
}

bool DatabaseWorkQueue::Stopped() const
{
    std::lock_guard lock(m_state->mutex);
    // closed counts too, since posts are refused once Finish has begun.
    return m_state->stopped || m_state->closed;
}

bool DatabaseWorkQueue::WaitIdle(int timeoutMs)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    // threadEnded also ends the wait, since a thread that left its loop will never empty the
    // queue.
    return s.progress.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&s] { return (s.jobs.empty() && !s.busy) || s.threadEnded; });
}
