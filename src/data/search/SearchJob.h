#pragma once
// What every part of one search shares: the chunks of the rowid range, who
// takes which, the flags that stop it and the first error.
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qakb {

// Chunks are dealt out in contiguous runs, one run per worker, so that a
// connection keeps reading the same part of the file from one search to the
// next and finds its pages already mapped; a worker that has finished its
// run takes chunks from the others' runs.
struct SearchJob
{
    struct Share
    {
        std::atomic_int next{0};
        int end = 0;
    };

    std::vector<std::pair<qint64, qint64>> ranges; // rowids first..last of each chunk
    std::unique_ptr<Share[]> shares;
    int shareCount = 0;
    std::atomic_int done{0};
    std::atomic_bool stop{false}; // failed: every worker stops
    const std::atomic_bool *cancel = nullptr;
    std::mutex errorMutex;
    std::exception_ptr error;

    int chunks() const { return int(ranges.size()); }
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    bool stopping() const { return stop.load(std::memory_order_relaxed) || cancelled(); }

    // `count` chunks of about equal rowid spans over [low, high].
    void cut(qint64 low, qint64 high, int count)
    {
        ranges.clear();
        if (high < low)
            return;
        const __int128 span = __int128(high) - low + 1;
        const int chunks = int(std::min<__int128>(span, count));
        for (int i = 0; i < chunks; ++i)
            ranges.emplace_back(qint64(low + span * i / chunks), qint64(low + span * (i + 1) / chunks - 1));
    }

    void deal(int workers)
    {
        shareCount = workers;
        shares.reset(new Share[size_t(workers)]);
        for (int w = 0; w < workers; ++w) {
            shares[w].next = chunks() * w / workers;
            shares[w].end = chunks() * (w + 1) / workers;
        }
    }

    // The next chunk for a worker, -1 when none is left.
    int take(int worker)
    {
        for (int k = 0; k < shareCount; ++k) {
            Share &share = shares[(worker + k) % shareCount];
            if (share.next.load(std::memory_order_relaxed) >= share.end)
                continue;
            const int chunk = share.next.fetch_add(1);
            if (chunk < share.end)
                return chunk;
        }
        return -1;
    }

    // Called in a catch block: keeps the first error and stops the others. An
    // error that only follows from stopping (an interrupted statement) is dropped.
    void keepError()
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (stopping())
            return;
        if (!error)
            error = std::current_exception();
        stop = true;
    }
};

} // namespace qakb
