// Work spread over a few threads, its results taken back in the order it
// was given: a batch (zlve's, the service's) whose records each cost a
// search. Each thread is known by its number, so that what it needs of its
// own (its connection to the database, its search handle) is made once per
// thread and used by that thread only.
#pragma once

#include <QList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zlvLookup.h"

namespace zlv {

// The threads a batch takes when not told: one a core it may run on, at
// least one and at most kDefaultMaxWorkerThreads (each search thread holds
// its own database and index caches); asked for, at most kMaxWorkerThreads.
inline constexpr int kDefaultMaxWorkerThreads = 16;
inline constexpr int kMaxWorkerThreads = 32;
int defaultWorkerThreads();

class WorkerPool {
public:
    using Job = std::function<void(int worker)>;
    // threads from 1 to kMaxWorkerThreads (clamped).
    explicit WorkerPool(int threads);
    // Jobs not yet begun are dropped (their futures see a broken promise);
    // the running ones end first.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return static_cast<int>(m_threads.size()); }
    // Queues a job; it runs on one of the threads, given that thread's
    // number (0 to size() - 1). What it raises comes out of the future.
    std::future<void> run(Job job);

private:
    void loop(int worker);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void(int)>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// A batch's records made on a pool and handed to `sink` in the order they
// were added, on the thread that adds them. Records go to the pool in
// chunks of `perChunk`; at most `depth` chunks are on their way at once, so
// the memory held stays bounded whatever the batch's length. Whatever a
// record's making raises comes out of add() or drain() (the records before
// it have been handed on).
class OrderedRecords {
public:
    using Make = std::function<lookup::Row(int worker)>;
    using Sink = std::function<void(const lookup::Row &)>;
    // depth 0: two chunks a thread.
    OrderedRecords(WorkerPool &pool, Sink sink, int perChunk = 16, int depth = 0);
    // Waits for the chunks on their way (their records are dropped).
    ~OrderedRecords();
    OrderedRecords(const OrderedRecords &) = delete;
    OrderedRecords &operator=(const OrderedRecords &) = delete;

    // The next record; when `depth` chunks are on their way, the oldest
    // ones' records are handed on first.
    void add(Make make);
    // Hands on every record whose chunk is done, without waiting.
    void handReady();
    // Sends the chunk being filled and hands on every record added.
    void drain();
    // Records added and not handed on yet.
    int pending() const { return m_pending; }

private:
    struct Chunk;
    void send();
    void handOldest();

    WorkerPool &m_pool;
    Sink m_sink;
    int m_perChunk;
    int m_depth;
    std::shared_ptr<Chunk> m_filling;
    std::deque<std::shared_ptr<Chunk>> m_sent;
    int m_pending = 0;
};

}  // namespace zlv
