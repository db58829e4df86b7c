#pragma once
// The threads a search runs on. Worker 0 is the calling thread; workers 1 ..
// n-1 are threads of their own, started when a search first needs them and
// asleep between searches: a search that one worker serves starts none.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qakb {

class SearchPool
{
public:
    // At most `workers` workers (at least one).
    explicit SearchPool(int workers);
    ~SearchPool();
    SearchPool(const SearchPool &) = delete;
    SearchPool &operator=(const SearchPool &) = delete;

    int workers() const { return m_workers; }

    // Runs task(w) for w in [0, active) at once, w = 0 on the calling thread,
    // and returns when all of them have returned; fewer when the system
    // starts no more threads. The task must not throw.
    void run(int active, const std::function<void(int)> &task);

private:
    void threadMain(int worker, unsigned long long seen);
    // Starts threads until `count` run, as far as the system allows.
    void startThreads(int count);
    void stop();

    int m_workers = 1;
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
