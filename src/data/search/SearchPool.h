#pragma once
// The threads a search runs on. Worker 0 is the calling thread; workers 1 ..
// n-1 are threads of their own that sleep between searches.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qakb {

class SearchPool
{
public:
    // Starts workers - 1 threads. When a thread cannot be started, the ones
    // already running are stopped and joined before the error is thrown on.
    explicit SearchPool(int workers);
    ~SearchPool();
    SearchPool(const SearchPool &) = delete;
    SearchPool &operator=(const SearchPool &) = delete;

    int workers() const { return int(m_threads.size()) + 1; }

    // Runs task(w) for w in [0, active) at once, w = 0 on the calling thread,
    // and returns when all of them have returned. The task must not throw.
    void run(int active, const std::function<void(int)> &task);

private:
    void threadMain(int worker);
    void stop();

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const std::function<void(int)> *m_task = nullptr;
    int m_active = 0;
    int m_busy = 0;
    unsigned long long m_generation = 0;
    bool m_quit = false;
};

} // namespace qakb
