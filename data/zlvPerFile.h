// What is worked out once per address database file and shared by every
// connection of the process to that file: the municipality matching, the
// localities by name. A file renamed over the database, or changed, gets
// its own; the first thread that needs one makes it while the others that
// need it meanwhile wait for that one; a few files are kept at most (a
// database replaced while the service runs, tests' fixtures).
#pragma once

#include <QByteArray>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "zlvConnection.h"

namespace zlv {

// What `make` gives for the connection, made once per `key`, the name of
// what it is made from (Connection::fileIdentity, contentKey). After the
// first call for a key a call costs a comparison and a pointer copy. A
// failure of `make` (zlv::Error) reaches every thread waiting for it; the
// next call tries again. One kept set per T: give each kind of thing its
// own type.
template <class T, class Make>
std::shared_ptr<const T> keptPerKey(Connection &connection, const QByteArray &key, Make make) {
    using Shared = std::shared_ptr<const T>;
    // Each thread keeps the last one it used.
    thread_local QByteArray lastKey;
    thread_local Shared last;
    if (last && key == lastKey) return last;

    constexpr size_t kKeptFiles = 4;
    static std::mutex lock;
    struct Kept {
        quint64 lastUse = 0;
        quint64 serial = 0;  // which making this is
        std::shared_future<Shared> value;
    };
    static std::map<QByteArray, Kept> kept;
    static quint64 clock = 0;
    std::promise<Shared> making;
    std::shared_future<Shared> value;
    bool maker = false;
    quint64 serial = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = kept.find(key);
        if (it == kept.end()) {
            while (kept.size() >= kKeptFiles) {
                auto oldest = kept.begin();
                for (auto i = kept.begin(); i != kept.end(); ++i) {
                    if (i->second.lastUse < oldest->second.lastUse) oldest = i;
                }
                kept.erase(oldest);
            }
            it = kept.emplace(key, Kept{0, ++clock, making.get_future().share()}).first;
            maker = true;
        }
        it->second.lastUse = ++clock;
        serial = it->second.serial;
        value = it->second.value;
    }
    if (maker) {
        try {
            making.set_value(std::make_shared<const T>(make(connection)));
        } catch (...) {
            making.set_exception(std::current_exception());
            std::lock_guard<std::mutex> guard(lock);
            auto it = kept.find(key);
            if (it != kept.end() && it->second.serial == serial) kept.erase(it);
        }
    }
    Shared made = value.get();  // made here, or by the thread that is making it
    lastKey = key;
    last = made;
    return made;
}

// What `make` gives for the file the connection reads, made once per file
// (Connection::fileIdentity). Without a file, a default T.
template <class T, class Make>
std::shared_ptr<const T> keptPerFile(Connection &connection, Make make) {
    // The file the handle reads now: handle() opens it again when it was
    // closed for the moment or replaced.
    if (!connection.handle()) return std::make_shared<const T>();
    return keptPerKey<T>(connection, connection.fileIdentity(), std::move(make));
}

}  // namespace zlv
