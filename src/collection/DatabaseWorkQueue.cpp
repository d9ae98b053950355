#include "collection/DatabaseWorkQueue.h"

#include <chrono>
#include <exception>

DatabaseWorkQueue::DatabaseWorkQueue(int bound)
    : m_bound(bound)
{
}

DatabaseWorkQueue::~DatabaseWorkQueue() { Stop(); }

void DatabaseWorkQueue::SetBound(int bound)
{
    std::lock_guard lock(m_mutex);
    m_bound = bound;
}

int DatabaseWorkQueue::Bound() const
{
    std::lock_guard lock(m_mutex);
    return m_bound;
}

bool DatabaseWorkQueue::Post(std::function<void()> job) { return post(std::move(job), true); }

bool DatabaseWorkQueue::PostAlways(std::function<void()> job) { return post(std::move(job), false); }

bool DatabaseWorkQueue::post(std::function<void()> job, bool counted)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped || (counted && m_counted >= m_bound))
        return false;
    try {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_jobs.push_back({ std::move(job), counted });
    } catch (const std::exception&) {
        // No thread or no memory for the job: it is refused like one past the bound.
        return false;
    }
    if (counted)
        ++m_counted;
    m_wake.notify_one();
    return true;
}

void DatabaseWorkQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
        if (m_stopped)
            break;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        try {
            job.work();
        } catch (...) {
            // A job reports its own failures; one that escaped must not end the thread.
        }
        // Whatever the job holds goes before the queue says it is done.
        job.work = nullptr;
        lock.lock();
        m_busy = false;
        if (job.counted)
            --m_counted;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

int DatabaseWorkQueue::Stop()
{
    int dropped = 0;
    std::deque<Job> left;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped && !m_thread.joinable())
            return 0;
        m_stopped = true;
        left.swap(m_jobs);
        for (const Job& job : left)
            dropped += job.counted ? 1 : 0;
        m_counted -= dropped;
        m_wake.notify_all();
    }
    // The job running ends within its own time-outs; the thread ends after it.
    if (m_thread.joinable())
        m_thread.join();
    return dropped;
}

bool DatabaseWorkQueue::Stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

bool DatabaseWorkQueue::WaitIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_jobs.empty() && !m_busy; });
}
