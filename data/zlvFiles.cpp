// Reading only regular files, writing only through an exclusive temporary.
#include "zlvFiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "zlvError.h"

namespace zlv::files {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(const struct stat &st) {
    if (S_ISDIR(st.st_mode)) return QStringLiteral("uma pasta");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("um FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("um dispositivo");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("um soquete");
    return QStringLiteral("um arquivo especial");
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    m_exists = ::lstat(native.constData(), &link) == 0;
    m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    if (::fstat(m_fd, &m_status) != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // A regular file reads the same either way; blocking reads are simpler.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0 && S_ISREG(m_status.st_mode)) ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool ReadOnlyFile::read(qint64 maxBytes, QByteArray *out) const {
    out->clear();
    if (!isRegular()) return false;
    char buffer[16384];
    qint64 offset = 0;
    while (offset < maxBytes) {
        const size_t want = size_t(std::min<qint64>(qint64(sizeof buffer), maxBytes - offset));
        const ssize_t got = ::pread(m_fd, buffer, want, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        out->append(buffer, got);
        offset += got;
    }
    return true;
}

QString unreadableReason(const ReadOnlyFile &file, const QString &what, const QString &path) {
    return unreadableReason(file.exists(), file.isOpen(), file.status(), file.error(), what, path);
}

QString unreadableReason(bool exists, bool opened, const struct stat &status, int error,
                         const QString &what, const QString &path) {
    if (opened && S_ISREG(status.st_mode)) return {};
    if (opened) {
        return QStringLiteral("%1 %2 não é um arquivo comum: é %3").arg(what, path, kindOf(status));
    }
    if (exists && error == ENOENT) {
        const QString target = QFileInfo(path).symLinkTarget();
        return QStringLiteral("%1 %2 é um link para %3, que não existe")
            .arg(what, path, target.isEmpty() ? QStringLiteral("?") : target);
    }
    if (!exists) return {};  // the caller says "not found" in its own words
    return QStringLiteral("Não foi possível ler %1 %2: %3")
        .arg(what.toLower(), path, errnoText(error));
}

void writeFileReplacing(const QString &path, const QByteArray &bytes, mode_t mode) {
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    auto fail = [&](int error) {
        throw Error(QStringLiteral("Não foi possível gravar %1: %2").arg(path, errnoText(error)));
    };
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(QDir(dir).filePath(
            QStringLiteral(".%1.%2")
                .arg(info.fileName())
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))));
        fd = ::open(temporary.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST) fail(errno);
    }
    if (fd < 0) fail(EEXIST);
    int error = 0;
    qint64 written = 0;
    while (written < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += n;
    }
    struct stat made {};
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // The name still holds the file just made: a regular file with one link.
    struct stat named {};
    if (error == 0 && (::fstat(fd, &made) != 0 || ::lstat(temporary.constData(), &named) != 0 ||
                       !S_ISREG(made.st_mode) || made.st_ino != named.st_ino ||
                       made.st_dev != named.st_dev || made.st_nlink != 1))
        error = EEXIST;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        fail(error);
    }
    const int dirFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool othersCanWrite(const struct stat &st) {
    const uid_t me = ::geteuid();
    if (st.st_mode & S_IWOTH) return true;
    if ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid() && st.st_gid != 0) return true;
    return st.st_uid != me && st.st_uid != 0;
}

void requirePrivateFolder(const QString &dir) {
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        throw Error(
            QStringLiteral("Não foi possível ler a pasta %1: %2").arg(dir, errnoText(errno)));
    }
    const bool stickyOurs = (st.st_mode & S_ISVTX) && st.st_uid == ::geteuid();
    if (othersCanWrite(st) && !stickyOurs) {
        throw Error(QStringLiteral("A pasta %1 pode ser alterada por outros usuários; o Zelvaro "
                                   "não grava nela. Escolha uma pasta só sua (chmod go-w)")
                        .arg(dir));
    }
}

QStringList othersCanChange(const QString &path) {
    QStringList paths{QFileInfo(path).absoluteFilePath()};
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != paths.first()) paths << real;
    QStringList problems;
    for (const QString &p : paths) {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) == 0 && othersCanWrite(st)) {
            problems << QStringLiteral("o arquivo %1 pode ser alterado por outros usuários").arg(p);
        }
        const QString dir = QFileInfo(p).absolutePath();
        struct stat d {};
        if (::stat(QFile::encodeName(dir).constData(), &d) == 0 && othersCanWrite(d) &&
            !(d.st_mode & S_ISVTX)) {
            problems << QStringLiteral("a pasta %1 pode ser alterada por outros usuários").arg(dir);
        }
    }
    problems.removeDuplicates();
    return problems;
}

void refuseOrWarn(const QStringList &problems) {
    if (problems.isEmpty()) return;
    if (::geteuid() == 0) {
        throw Error(QStringLiteral("Recusado, por segurança: %1. Corrija as permissões "
                                   "(chmod go-w) e tente de novo")
                        .arg(problems.join(QStringLiteral("; "))));
    }
    for (const QString &p : problems) {
        std::fprintf(stderr, "aviso: %s\n", p.toLocal8Bit().constData());
    }
    std::fflush(stderr);
}

namespace {

using OpenFn = int (*)(const char *, int, int);
OpenFn g_systemOpen = nullptr;
thread_local EngineOpen *t_engineOpen = nullptr;

}  // namespace

struct EngineOpenHook {
    // The watch an open of `path` reports to: the thread's, for the first
    // file it sees and every open again of that file (SQLite opens it once
    // more when the first descriptor landed on 0-2).
    static EngineOpen *watching(const char *path) {
        EngineOpen *w = t_engineOpen;
        if (!w) return nullptr;
        if (!w->m_seen) {
            w->m_seen = true;
            w->m_path = path;
            return w;
        }
        return w->m_path == path ? w : nullptr;
    }
    static void failed(EngineOpen *w, int error) {
        w->m_opened = false;
        w->m_error = error;
    }
    static void opened(EngineOpen *w, const struct stat &st) {
        w->m_opened = true;
        w->m_error = 0;
        w->m_status = st;
    }
    static void install(EngineOpen *w) {
        w->m_outer = t_engineOpen;
        t_engineOpen = w;
    }
    static void remove(EngineOpen *w) { t_engineOpen = w->m_outer; }
};

EngineOpen::EngineOpen() {
    guardSqliteOpens();
    EngineOpenHook::install(this);
}

EngineOpen::~EngineOpen() {
    EngineOpenHook::remove(this);
}

namespace {

// The engine's own special files pass: /dev/urandom (its seed) and
// /dev/null (which it puts on descriptors 0-2 when they are closed, so that
// a database never lands on one). A database watched (EngineOpen) is a
// regular file or nothing.
int guardedOpen(const char *path, int flags, int mode) {
    EngineOpen *watch = EngineOpenHook::watching(path);
    const int fd = g_systemOpen(path, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        if (watch) EngineOpenHook::failed(watch, errno);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        if (watch) EngineOpenHook::failed(watch, error);
        errno = EINVAL;
        return -1;
    }
    if (watch) EngineOpenHook::opened(watch, st);
    const bool allowed = watch ? S_ISREG(st.st_mode)
                               : (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ||
                                  (S_ISCHR(st.st_mode) && (std::strcmp(path, "/dev/urandom") == 0 ||
                                                           std::strcmp(path, "/dev/null") == 0)));
    if (!allowed) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

}  // namespace

void guardSqliteOpens() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
        if (!vfs || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
        g_systemOpen = reinterpret_cast<OpenFn>(vfs->xGetSystemCall(vfs, "open"));
        if (!g_systemOpen) return;
        vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(guardedOpen));
        // The engine seeds its random numbers from /dev/urandom once, on
        // first use: now, so that no database watched ever finds that open
        // first.
        unsigned char seed = 0;
        sqlite3_randomness(1, &seed);
    });
}

QString temporaryBase() {
    const QString fromEnv = qEnvironmentVariable("TMPDIR");
    for (const QString &dir : {fromEnv, QStringLiteral("/tmp")}) {
        if (dir.isEmpty() || QDir::isRelativePath(dir)) continue;
        const QFileInfo info(dir);
        if (info.isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0)
            return dir;
    }
    return {};
}

}  // namespace zlv::files
