#include "zlvStreetIndexCache.h"

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <thread>

#include "zlvAddressIndexCache.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvStreetIndex.h"

namespace zlv::access {

void offerStreetIndex(const QString &indexPath) {
    address::offerStreetIndex(indexPath, [](const QString &db) {
        return sourceIdentity(db, address::kIndexFormat, CacheOptions(), true);
    });
}

namespace {

// One making at a time, for the last database asked for.
class BackgroundMaker {
public:
    ~BackgroundMaker() { stop(); }

    void make(const QString &dbPath, const QByteArray &file,
              std::function<void(const QString &)> notice) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (file == m_file) return;  // made, being made, or failed for it
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_stop = false;
        m_file = file;
        m_thread = std::thread([this, dbPath, notice = std::move(notice)] { run(dbPath, notice); });
    }

    void stop() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_file.clear();
    }

private:
    void run(const QString &dbPath, const std::function<void(const QString &)> &notice) {
        bool temporary = false;
        try {
            CacheOptions options;
            options.notice = [&](const QString &) { temporary = true; };
            const QString path = addressIndex(dbPath, options, [&](const address::BuildProgress &) {
                return !temporary && !m_stop.load();
            });
            offerStreetIndex(path);
        } catch (const Cancelled &) {
            // stopped, or a cache folder that cannot be written
        } catch (const Error &e) {
            if (notice) notice(e.message());
        }
    }

    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    QByteArray m_file;  // the identity of the file asked for last
};

BackgroundMaker &maker() {
    static BackgroundMaker m;
    return m;
}

}  // namespace

void makeStreetIndexInBackground(const Connection &connection,
                                 std::function<void(const QString &)> notice) {
    const QByteArray file = connection.fileIdentity();
    if (file.isEmpty()) return;
    // The application's end stops it, before the process's statics go.
    static const bool stoppedAtTheEnd = [] {
        qAddPostRoutine(&stopStreetIndexMaking);
        return true;
    }();
    Q_UNUSED(stoppedAtTheEnd);
    // A window program serves search after search.
    address::keepStreetOrder(true);
    maker().make(connection.fileName(), file, std::move(notice));
}

void stopStreetIndexMaking() {
    maker().stop();
}

}  // namespace zlv::access
