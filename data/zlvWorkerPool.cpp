#include "zlvWorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <exception>

namespace zlv {

int defaultWorkerThreads() {
    // The cores this process may run on (taskset, a container's share),
    // not all of the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kDefaultMaxWorkerThreads);
}

WorkerPool::WorkerPool(int threads) {
    const int n = std::clamp(threads, 1, kMaxWorkerThreads);
    m_threads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) m_threads.emplace_back([this, i] { loop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads) t.join();
}

std::future<void> WorkerPool::run(Job job) {
    std::packaged_task<void(int)> task(std::move(job));
    std::future<void> done = task.get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return done;
}

void WorkerPool::loop(int worker) {
    for (;;) {
        std::packaged_task<void(int)> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task(worker);
    }
}

struct OrderedRecords::Chunk {
    std::vector<Make> makes;
    QList<lookup::Row> rows;
    std::exception_ptr failure;  // what stopped the chunk after `rows`
    std::future<void> done;
};

OrderedRecords::OrderedRecords(WorkerPool &pool, Sink sink, int perChunk, int depth)
    : m_pool(pool),
      m_sink(std::move(sink)),
      m_perChunk(std::max(1, perChunk)),
      m_depth(depth > 0 ? depth : 2 * pool.size()) {}

OrderedRecords::~OrderedRecords() {
    for (const std::shared_ptr<Chunk> &c : m_sent)
        if (c->done.valid()) c->done.wait();
}

void OrderedRecords::add(Make make) {
    if (!m_filling) {
        m_filling = std::make_shared<Chunk>();
        m_filling->makes.reserve(static_cast<size_t>(m_perChunk));
    }
    m_filling->makes.push_back(std::move(make));
    ++m_pending;
    if (static_cast<int>(m_filling->makes.size()) < m_perChunk) return;
    send();
    while (static_cast<int>(m_sent.size()) >= m_depth) handOldest();
}

void OrderedRecords::send() {
    std::shared_ptr<Chunk> chunk = std::move(m_filling);
    m_filling.reset();
    // The chunk is kept alive by the job as well: a batch given up while a
    // chunk runs (the destructor waits for it anyway) leaves no dangling work.
    chunk->done = m_pool.run([chunk](int worker) {
        chunk->rows.reserve(static_cast<qsizetype>(chunk->makes.size()));
        try {
            for (Make &m : chunk->makes) {
                chunk->rows.push_back(m(worker));
                m = nullptr;
            }
        } catch (...) {
            chunk->failure = std::current_exception();
        }
    });
    m_sent.push_back(std::move(chunk));
}

void OrderedRecords::handOldest() {
    std::shared_ptr<Chunk> chunk = std::move(m_sent.front());
    m_sent.pop_front();
    chunk->done.get();
    for (const lookup::Row &row : chunk->rows) {
        --m_pending;
        m_sink(row);
    }
    // A failure ends the batch here: the records after it are not handed on.
    if (chunk->failure) std::rethrow_exception(chunk->failure);
}

void OrderedRecords::handReady() {
    while (!m_sent.empty() &&
           m_sent.front()->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        handOldest();
}

void OrderedRecords::drain() {
    if (m_filling) send();
    while (!m_sent.empty()) handOldest();
}

}  // namespace zlv
