// Helpers shared by the benchmark programs: where the national-scale
// database is, opening it as the program does, a raw SQLite handle on the
// same file for the floors, reading the resident set, and timing a program
// run as a child process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvQuery.h"
#include "zlvSettings.h"
#include "zlv_Global.h"

extern char **environ;

namespace bench {

// The directory holding ZLVE.udl, ZLVE.ini and the database: $ZLV_BENCH_DB_DIR,
// else ../national beside the benchmark programs (build-bench/national).
inline QString nationalDir() {
    const QByteArray env = qgetenv("ZLV_BENCH_DB_DIR");
    if (!env.isEmpty()) return QDir(QString::fromLocal8Bit(env)).absolutePath();
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../national"))
        .absolutePath();
}

[[noreturn]] inline void fail(const QString &what) {
    std::fprintf(stderr, "bench: %s\n", what.toLocal8Bit().constData());
    std::exit(2);
}

// One query of the address search's noisy set (address-queries.tsv beside
// the database, made by bench/address_queries.py): its noise kind, the
// street it means, the text, and that street's name and locality (empty for
// a street that does not exist).
struct AddressQuery {
    QString kind;
    qint64 seq = 0;
    QString text, street, locality;
};

inline std::vector<AddressQuery> addressQueries() {
    QFile f(nationalDir() + QStringLiteral("/address-queries.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no %1 (scripts/bench makes it)").arg(f.fileName()));
    std::vector<AddressQuery> out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 4) continue;
        out.push_back({QString::fromUtf8(parts[0]), parts[1].toLongLong(),
                       QString::fromUtf8(parts[3]), QString::fromUtf8(parts.value(4)),
                       QString::fromUtf8(parts.value(5))});
    }
    return out;
}

// Opens the shared connection from the data-link file and loads the
// settings, as the main window does at start-up.
inline zlv::Connection &openShared() {
    static zlv::Connection connection;
    if (connection.isOpen()) return connection;
    const QString dir = nationalDir();
    if (!QFileInfo::exists(dir + QStringLiteral("/ZLVE.udl"))) {
        fail(QStringLiteral("no national database in %1 (run scripts/bench)").arg(dir));
    }
    try {
        setDirAplicacao(dir + QLatin1Char('/'));
        zlv::openAddressDatabase(connection, dir + QStringLiteral("/ZLVE.udl"),
                                 dir + QStringLiteral("/ZLVE.ini"));
    } catch (const zlv::Error &e) {
        fail(e.message());
    }
    zlv::setSharedConnection(&connection);
    return connection;
}

// A second, raw handle on the same file, opened the way the program opens
// it (read-only, no mutex) with nothing of ours but the collation and
// functions the schema needs.
inline sqlite3 *openRaw() {
    const QString file = openShared().fileName();
    const QByteArray uri = QUrl::fromLocalFile(file).toEncoded() + "?mode=ro";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(QStringLiteral("raw open failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    zlv::Connection::registerExtensions(db);
    // For trying settings on the floor: PRAGMAs from the environment.
    const QByteArray pragmas = qgetenv("ZLV_BENCH_RAW_PRAGMAS");
    if (!pragmas.isEmpty()) sqlite3_exec(db, pragmas.constData(), nullptr, nullptr, nullptr);
    return db;
}

// One statement on the raw handle: prepared once, bound, stepped to the end.
class RawStatement {
public:
    RawStatement(sqlite3 *db, const QString &text) {
        const QByteArray utf8 = zlv::Query::rewriteParameters(text, nullptr).toUtf8();
        if (sqlite3_prepare_v3(db, utf8.constData(), utf8.size(), SQLITE_PREPARE_PERSISTENT,
                               &m_stmt, nullptr) != SQLITE_OK) {
            fail(QStringLiteral("prepare failed: %1\n%2")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)), text));
        }
    }
    ~RawStatement() { sqlite3_finalize(m_stmt); }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    // Binds the values (integers as integers, the rest as the UTF-8 text in
    // `text`) and steps until the end or the cap; returns the rows seen.
    // With readColumns, every column of every row is also read once (its
    // type, then its integer, real or bytes), the least any caller that
    // keeps the result has to do.
    int run(const std::vector<QByteArray> &text, const std::vector<QVariant> &values, int cap,
            bool readColumns = false) {
        bind(text, values);
        int rows = 0;
        const int columns = sqlite3_column_count(m_stmt);
        size_t sink = 0;
        while ((cap <= 0 || rows < cap) && sqlite3_step(m_stmt) == SQLITE_ROW) {
            ++rows;
            if (!readColumns) continue;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(m_stmt, c)) {
                    case SQLITE_INTEGER:
                        sink += static_cast<size_t>(sqlite3_column_int64(m_stmt, c));
                        break;
                    case SQLITE_FLOAT:
                        sink += static_cast<size_t>(sqlite3_column_double(m_stmt, c));
                        break;
                    case SQLITE_NULL:
                        break;
                    default:
                        sink += reinterpret_cast<size_t>(sqlite3_column_blob(m_stmt, c));
                        sink += static_cast<size_t>(sqlite3_column_bytes(m_stmt, c));
                }
            }
        }
        m_sink += sink;
        sqlite3_reset(m_stmt);
        return rows;
    }
    size_t sink() const { return m_sink; }
    void bind(const std::vector<QByteArray> &text, const std::vector<QVariant> &values) {
        for (size_t i = 0; i < values.size(); ++i) {
            const QVariant &v = values[i];
            const int slot = static_cast<int>(i) + 1;  // binds count from 1
            if (v.isNull()) {
                sqlite3_bind_null(m_stmt, slot);
            } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
                sqlite3_bind_int64(m_stmt, slot, v.toLongLong());
            } else {
                sqlite3_bind_text(m_stmt, slot, text[i].constData(), text[i].size(), SQLITE_STATIC);
            }
        }
    }
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
    size_t m_sink = 0;  // keeps the column reads from being optimised away
};

// One value from a probe statement on the raw handle (null when no row).
inline QVariant scalar(sqlite3 *db, const char *sql, const QVariantList &binds = {},
                       int column = 0) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("probe failed: %1\n%2")
                 .arg(QString::fromUtf8(sqlite3_errmsg(db)), QString::fromUtf8(sql)));
    }
    for (int i = 0; i < binds.size(); ++i) {
        if (binds[i].typeId() == QMetaType::Int || binds[i].typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(st, i + 1, binds[i].toLongLong());
        } else {
            const QByteArray t = binds[i].toString().toUtf8();
            sqlite3_bind_text(st, i + 1, t.constData(), t.size(), SQLITE_TRANSIENT);
        }
    }
    QVariant out;
    if (sqlite3_step(st) == SQLITE_ROW) {
        switch (sqlite3_column_type(st, column)) {
            case SQLITE_INTEGER:
                out = static_cast<qlonglong>(sqlite3_column_int64(st, column));
                break;
            case SQLITE_NULL:
                break;
            default:
                out = QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(st, column)));
        }
    }
    sqlite3_finalize(st);
    return out;
}

// VmRSS and VmHWM of this process in kB.
inline std::pair<long, long> residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    long rss = 0, hwm = 0;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').value(0).toLong();
            if (line.startsWith("VmHWM:")) hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return {rss, hwm};
}

inline long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A child process that has ended: when it was started and when it had ended
// (monotonic nanoseconds), its standard output and its wait status.
struct Spawned {
    long long started = 0, ended = 0;
    std::string out;
    int status = -1;
};

// Runs the program with the arguments and waits for it; its standard output
// goes to a pipe that is read to its end, or to /dev/null with toNull. Fails,
// naming the program as `what`, unless it exits with 0.
inline Spawned spawn(const std::string &program, const std::vector<std::string> &args,
                     const QString &what, bool toNull = false) {
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toNull) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        if (pipe(fds) != 0) fail(QStringLiteral("pipe failed"));
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    Spawned r;
    pid_t pid;
    r.started = monotonicNs();
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        fail(QStringLiteral("cannot start %1").arg(QString::fromStdString(program)));
    posix_spawn_file_actions_destroy(&actions);
    if (!toNull) {
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
    }
    waitpid(pid, &r.status, 0);
    r.ended = monotonicNs();
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
        fail(QStringLiteral("%1 failed (%2): %3")
                 .arg(what)
                 .arg(r.status)
                 .arg(QString::fromStdString(r.out)));
    }
    return r;
}

}  // namespace bench
