// Copies in the cache folder: "<name>-<path hash>-<identity hash>.db". Only a
// complete, checked conversion ever takes that name, and it carries its
// source's identity inside (ZLV_ORIGEM), which is checked at every open: a
// file planted under the name is converted over, never served. A lock the
// kernel releases when its holder dies keeps two programs started together
// from converting the same file at once.
#include "zlvAccessCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "zlvAccessCheck.h"
#include "zlvError.h"
#include "zlvFiles.h"
#include "zlvSettings.h"

namespace zlv::access {

namespace {

constexpr qint64 kHashedBytes = qint64{16} * 1024;  // the header and the first pages

QString shortHash(const QByteArray &bytes, int length) {
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(length));
}

bool writableDir(const QString &dir) {
    if (!QDir().mkpath(dir)) return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("probe-XXXXXX")));
    return probe.open();
}

// --- the temporary folder, removed at exit and on SIGTERM ----------------------

char g_temporaryDir[4096];

// Removes the folder's files and the folder: only system calls, as a signal
// handler may make.
void removeTemporaryFolder() {
    if (g_temporaryDir[0] == '\0') return;
    const int fd = ::open(g_temporaryDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        long n;
        while ((n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < n;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
                const char *name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    ::unlinkat(fd, name, 0);
                at += entry->d_reclen;
            }
        }
        ::close(fd);
    }
    ::rmdir(g_temporaryDir);
}

void onTerminate(int signal) {
    removeTemporaryFolder();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// A signal that would end the program removes the temporary copy first;
// a handler the program set itself is left alone.
void removeOnSignals() {
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        if (::sigaction(s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
    }
}

// The folder for copies when the cache cannot be written; removed with the
// program.
QString temporaryFolder() {
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        const QString base = files::temporaryBase();
        if (!base.isEmpty()) {
            dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/zelvaro-XXXXXX"));
        }
        if (!dir || !dir->isValid()) {
            dir.reset();
            throw Error(QStringLiteral("Não foi possível criar uma pasta temporária em %1 para "
                                       "converter o banco de dados Access")
                            .arg(base.isEmpty() ? qEnvironmentVariable("TMPDIR") : base));
        }
        const QByteArray path = QFile::encodeName(dir->path());
        if (size_t(path.size()) < sizeof g_temporaryDir) {
            std::memcpy(g_temporaryDir, path.constData(), size_t(path.size()) + 1);
            removeOnSignals();
        }
    }
    return dir->path();
}

// --- copies ---------------------------------------------------------------------

struct Db {
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

// A handle on a SQLite file and the status of the descriptor it reads: the
// file is never opened beside SQLite, which may hold read locks on it for
// connections of this process (a copy being served): closing any
// descriptor of the file would drop them all. Only a regular file opens;
// false otherwise, with `error` the errno of an open that failed.
bool openThroughEngine(const QByteArray &native, int flags, Db *d, struct stat *st,
                       int *error = nullptr) {
    struct stat before {};
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode)) {
        if (error) *error = errno;
        return false;
    }
    const files::EngineOpen engine;
    if (sqlite3_open_v2(native.constData(), &d->db, SQLITE_OPEN_READONLY | flags, nullptr) !=
        SQLITE_OK) {
        if (error) *error = engine.error();
        return false;
    }
    if (engine.seen() && !engine.opened()) return false;
    // No open seen: SQLite took a descriptor it already held on that file.
    *st = engine.seen() ? engine.status() : before;
    return S_ISREG(st->st_mode);
}

// Up to maxBytes from the start of the file a handle has open, read through
// its own descriptor; false when they cannot be read.
bool readThroughEngine(sqlite3 *db, qint64 maxBytes, QByteArray *out) {
    sqlite3_file *file = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return false;
    out->resize(qsizetype(std::min<sqlite3_int64>(size, maxBytes)));
    return out->isEmpty() ||
           file->pMethods->xRead(file, out->data(), int(out->size()), 0) == SQLITE_OK;
}

// A copy is whole when its header's page count covers the file exactly:
// a copy cut short (a full disk elsewhere, a hand-made copy) is converted
// again instead of failing every start.
bool wholeCopy(sqlite3 *db, const struct stat &st) {
    QByteArray header;
    if (!readThroughEngine(db, 100, &header) || header.size() != 100 ||
        std::memcmp(header.constData(), "SQLite format 3\0", 16) != 0)
        return false;
    const char *h = header.constData();
    auto be = [&](int at, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | quint8(h[at + i]);
        return v;
    };
    quint64 pageSize = be(16, 2);
    if (pageSize == 1) pageSize = 65536;
    const quint64 pages = be(28, 4);
    return pageSize >= 512 && pages > 0 && pages * pageSize == quint64(st.st_size);
}

// The text of the first column of the first row; false on any failure.
bool single(sqlite3 *db, const char *sql, QString *out) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    const bool row = sqlite3_step(s) == SQLITE_ROW;
    if (row) {
        *out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)),
                                 sqlite3_column_bytes(s, 0));
    }
    return sqlite3_finalize(s) == SQLITE_OK && row;
}

// What a file under a copy's name is: a regular file of this user, whole,
// whose stored identity and source are read (false when it is none of it).
bool readCopy(const QString &path, int applicationId, int format, QString *identity,
              QString *source) {
    const QByteArray native = QFile::encodeName(path);
    Db d;
    struct stat st {};
    if (!openThroughEngine(native, SQLITE_OPEN_NOFOLLOW, &d, &st) || st.st_uid != ::getuid() ||
        !wholeCopy(d.db, st))
        return false;
    QString application, version;
    return single(d.db, "PRAGMA application_id", &application) &&
           application.toInt() == applicationId && single(d.db, "PRAGMA user_version", &version) &&
           version.toInt() == format &&
           single(d.db, "SELECT identidade FROM ZLV_ORIGEM", identity) &&
           single(d.db, "SELECT origem FROM ZLV_ORIGEM", source);
}

bool validCopy(const QString &path, const CachedFile &file, const QString &identity) {
    QString stored, source;
    return readCopy(path, file.applicationId, file.format, &stored, &source) && stored == identity;
}

// Every kind of cached file made so far in this process, so that the
// orphans of each are found (an older format of a kind is an orphan too:
// it is never opened again).
QList<QPair<int, int>> &kinds() {
    static QList<QPair<int, int>> all;
    return all;
}

// Copies whose source file is gone, and leftovers of conversions broken off
// a day ago or more, go whenever a copy is made: the folder does not grow
// without bound.
void removeOrphans(const QString &dir) {
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    const QDir d(dir);
    for (const QFileInfo &f :
         d.entryInfoList({QStringLiteral("*.db*")}, QDir::Files | QDir::System)) {
        const QString name = f.fileName();
        if (name.endsWith(QLatin1String(".db"))) {
            for (const auto &[applicationId, format] : kinds()) {
                QString identity, source;
                if (readCopy(f.filePath(), applicationId, format, &identity, &source) &&
                    !QFileInfo::exists(source))
                    QFile::remove(f.filePath());
            }
        } else if (name.contains(QLatin1String(".db.partial-")) && f.lastModified() < dayAgo) {
            QFile::remove(f.filePath());
        }
    }
}

// --- the lock ---------------------------------------------------------------------

// An exclusive flock on "<copy>.lock": the kernel drops it when the holder
// dies, however it dies. The file goes when the lock is released; whoever
// locked a file that is no longer under the name locks again.
class ConversionLock {
public:
    ~ConversionLock() {
        if (m_fd < 0) return;
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
    // True when locked; false while another process holds it.
    bool tryLock(const QString &path) {
        m_path = QFile::encodeName(path);
        for (;;) {
            const int fd =
                ::open(m_path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                throw Error(QStringLiteral("Não foi possível reservar %1 para a conversão: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                if (error == EWOULDBLOCK || error == EINTR) return false;
                throw Error(QStringLiteral("Não foi possível reservar %1 para a conversão: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(error))));
            }
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::lstat(m_path.constData(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_fd = fd;
                return true;
            }
            ::close(fd);  // released and removed by its holder meanwhile
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

const Settings *settingsFor(const CacheOptions &options) {
    if (options.settings) return options.settings;
    return hasSettings() ? &settings() : nullptr;
}

}  // namespace

QString sourceIdentity(const QString &mdbPath, const Settings *settings) {
    return sourceIdentity(mdbPath, kCopyFormat, settings);
}

QString sourceIdentity(const QString &mdbPath, int format, const Settings *settings,
                       bool sqliteSource) {
    const QFileInfo info(mdbPath);
    const QString what = QStringLiteral("O banco de dados");
    QByteArray head;
    struct stat st {};
    if (sqliteSource) {
        const QByteArray native = QFile::encodeName(mdbPath);
        Db d;
        int error = 0;
        if (!openThroughEngine(native, 0, &d, &st, &error) ||
            !readThroughEngine(d.db, kHashedBytes, &head)) {
            struct stat link {
            }, now{};
            const bool exists = ::lstat(native.constData(), &link) == 0;
            const bool found = ::stat(native.constData(), &now) == 0;
            const QString why = files::unreadableReason(exists, found, now, error, what, mdbPath);
            throw Error(
                why.isEmpty()
                    ? QStringLiteral("Não foi possível ler o banco de dados %1").arg(mdbPath)
                    : why);
        }
    } else {
        const files::ReadOnlyFile f(mdbPath);
        if (!f.read(kHashedBytes, &head)) {
            const QString why = files::unreadableReason(f, what, mdbPath);
            throw Error(
                why.isEmpty()
                    ? QStringLiteral("Não foi possível ler o banco de dados %1").arg(mdbPath)
                    : why);
        }
        st = f.status();
    }
    QByteArray id = QFile::encodeName(info.absoluteFilePath());
    id += '\n' + QByteArray::number(qint64(st.st_size));
    id +=
        '\n' + QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    id += '\n' + QByteArray::number(format) + '\n';
    id += QCryptographicHash::hash(head, QCryptographicHash::Sha1);
    // A copy checked under other settings is checked again under these.
    if (settings) {
        id += '\n' + settings->passPhrase.toUtf8() + '\n' +
              settings->codeTable.join(QLatin1Char(',')).toUtf8();
    }
    return shortHash(id, 32);
}

QString sourceIdentity(const QString &path, int format, const CacheOptions &options,
                       bool sqliteSource) {
    return sourceIdentity(path, format, settingsFor(options), sqliteSource);
}

QString cachedCopyName(const QString &mdbPath, const Settings *settings) {
    const QFileInfo info(mdbPath);
    return QStringLiteral("%1-%2-%3.db")
        .arg(info.completeBaseName(), shortHash(QFile::encodeName(info.absoluteFilePath()), 12),
             sourceIdentity(mdbPath, settings));
}

namespace {

QString cachedName(const CachedFile &file, const Settings *settings) {
    const QFileInfo info(file.source);
    return QStringLiteral("%1-%2-%3%4")
        .arg(info.completeBaseName(), shortHash(QFile::encodeName(info.absoluteFilePath()), 12),
             sourceIdentity(file.source, file.format, settings, file.sqliteSource), file.extension);
}

}  // namespace

QString cachedFile(const CachedFile &file) {
    const CacheOptions &options = file.options;
    if (!kinds().contains({file.applicationId, file.format}))
        kinds().append({file.applicationId, file.format});
    QString dir = options.cacheDir;
    // The user's cache folder under the program's plain name, so that the
    // window program and the command line share one copy (the application
    // name is the display title, which makes a poor folder name).
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
              QStringLiteral("/zelvaro");
    }
    const Settings *checks = settingsFor(options);
    const QString identity = sourceIdentity(file.source, file.format, checks, file.sqliteSource);
    const QString name = cachedName(file, checks);
    QString inCache = QDir(dir).filePath(name);
    if (validCopy(inCache, file, identity)) return inCache;

    if (!writableDir(dir)) {
        const QString temp = temporaryFolder();
        if (options.notice) {
            options.notice(file.unwritableNotice(dir, temp));
        }
        dir = temp;
    }
    QString target = QDir(dir).filePath(name);
    ConversionLock lock;
    if (!lock.tryLock(target + QStringLiteral(".lock"))) {
        // Another process converts this file now: say so, and wait for it
        // within a bound; its copy is then used.
        ConversionProgress waiting;
        waiting.message = QStringLiteral("Outro processo está preparando ") + file.what +
                          QStringLiteral("; aguardando que termine…");
        if (!options.progress && options.notice) options.notice(waiting.message);
        QElapsedTimer clock;
        clock.start();
        while (!lock.tryLock(target + QStringLiteral(".lock"))) {
            if (options.progress && !options.progress(waiting)) throw Cancelled();
            if (clock.elapsed() > options.lockWaitMs) {
                throw Error(QStringLiteral("Outro processo prepara ") + file.what +
                            QStringLiteral(" há mais de %1 segundos e não terminou; feche-o ou "
                                           "tente de novo mais tarde")
                                .arg(options.lockWaitMs / 1000));
            }
            QThread::msleep(100);
        }
    }
    // Another program may have converted it while this one waited.
    if (validCopy(target, file, identity)) return target;

    // Whatever is under the name goes (a planted file, a link: the link
    // itself), and so do leftovers of an interrupted conversion and copies
    // of earlier versions of the same file.
    QFile::remove(target);
    const QString prefix = name.left(name.size() - identity.size() - file.extension.size() - 1);
    for (const QString &old :
         QDir(dir).entryList({prefix + QStringLiteral("-*") + file.extension + QLatin1Char('*')},
                             QDir::Files | QDir::System)) {
        if (!old.endsWith(QLatin1String(".lock"))) QFile::remove(QDir(dir).filePath(old));
    }
    removeOrphans(dir);
    file.build(target, identity);
    // A file replaced while it was read gives a copy of neither version.
    if (cachedName(file, checks) != name) {
        QFile::remove(target);
        throw Error(file.changedMessage);
    }
    return target;
}

QString convertedCopy(const QString &mdbPath, const CacheOptions &options) {
    CachedFile file;
    file.source = mdbPath;
    file.extension = QStringLiteral(".db");
    file.applicationId = kCopyApplicationId;
    file.format = kCopyFormat;
    file.options = options;
    file.what = QStringLiteral("o banco de dados Access %1").arg(mdbPath);
    file.unwritableNotice = [&](const QString &folder, const QString &temporary) {
        return QStringLiteral(
                   "A pasta %1 não permite gravação; o banco de dados Access %2 foi "
                   "convertido para a pasta temporária %3, e será convertido de novo "
                   "na próxima vez")
            .arg(folder, mdbPath, temporary);
    };
    file.changedMessage = QStringLiteral(
                              "O banco de dados Access %1 foi alterado durante a "
                              "conversão; inicie o programa de novo quando a cópia do "
                              "arquivo terminar")
                              .arg(mdbPath);
    const Settings *checks = settingsFor(options);
    file.build = [&](const QString &target, const QString &identity) {
        ConversionOptions convert;
        convert.progress = options.progress;
        convert.maxBytes = options.maxBytes;
        convert.settings = checks;
        convert.identity = identity;
        // The same checks as zlve-import's: a damaged file is refused here too.
        convert.check = [&](sqlite3 *db) { refuseDamagedCopy(db, mdbPath); };
        convertAccessDatabase(mdbPath, target, convert);
    };
    return cachedFile(file);
}

}  // namespace zlv::access
