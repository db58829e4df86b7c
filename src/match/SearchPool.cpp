#include "match/SearchPool.h"

#include <algorithm>
#include <system_error>

namespace qakb {

SearchPool::SearchPool(int workers) : m_workers(std::max(1, workers)) {}

SearchPool::~SearchPool()
{
    stop();
}

void SearchPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
}

void SearchPool::startThreads(int count)
{
    while (int(m_threads.size()) < count) {
        const int worker = int(m_threads.size()) + 1;
        unsigned long long seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            seen = m_generation; // the searches before it are not its own
        }
        try {
            m_threads.emplace_back([this, worker, seen] { threadMain(worker, seen); });
        } catch (const std::system_error &) {
            return; // the threads there are do the work
        }
    }
}

void SearchPool::run(int active, const std::function<void(int)> &task)
{
    active = std::clamp(active, 1, m_workers);
    startThreads(active - 1);
    active = std::min(active, int(m_threads.size()) + 1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = &task;
        m_active = active;
        m_busy = active - 1;
        ++m_generation;
    }
    if (active > 1)
        m_wake.notify_all();
    task(0);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [&] { return m_busy == 0; });
    m_task = nullptr;
}

// A pool thread: runs its part of every task it takes part in.
void SearchPool::threadMain(int worker, unsigned long long seen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
        if (m_quit)
            return;
        seen = m_generation;
        if (worker >= m_active)
            continue;
        const std::function<void(int)> *task = m_task;
        lock.unlock();
        (*task)(worker);
        lock.lock();
        if (--m_busy == 0)
            m_idle.notify_all();
    }
}

} // namespace qakb
