// The program's own file handling, for every file it reads beside the
// database (data link, settings, the Access file) and every file it writes:
// only regular files are read, checked on the opened descriptor, and a file
// is written only through an exclusive temporary renamed over its name, so
// that no link or special file planted by another user is ever followed.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zlv::files {

// A file opened for reading (O_RDONLY | O_NONBLOCK, so that a FIFO or a
// device cannot stall the open), with its status taken from the descriptor.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(const QString &path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Whether something is at the path, a dangling link included.
    bool exists() const { return m_exists; }
    // Whether the open succeeded; otherwise error() is the errno.
    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; }
    // Opened, and a regular file (the descriptor says so).
    bool isRegular() const { return isOpen() && S_ISREG(m_status.st_mode); }
    int fd() const { return m_fd; }
    const struct stat &status() const { return m_status; }
    // Reads at most maxBytes from the start; false on a read error.
    bool read(qint64 maxBytes, QByteArray *out) const;

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_exists = false;
    struct stat m_status {};
};

// The texts of a file that cannot be read: what it is ("o vínculo de
// dados"), then why, naming it. Empty when the file is open and regular.
QString unreadableReason(const ReadOnlyFile &file, const QString &what, const QString &path);
// The same from what is known of it: whether something is at the path (a
// dangling link included), whether an open succeeded and then the opened
// file's status, else the open's errno.
QString unreadableReason(bool exists, bool opened, const struct stat &status, int error,
                         const QString &what, const QString &path);

// Writes a whole file: made exclusively (O_CREAT | O_EXCL | O_NOFOLLOW) under
// a fresh name in the same folder, written, flushed to disk, checked to be
// the regular file just made, then renamed over `path`. Whatever was at
// `path` (a link included) is replaced, never followed. `mode` before the
// umask. Raises zlv::Error naming the file; nothing is left behind then.
void writeFileReplacing(const QString &path, const QByteArray &bytes, mode_t mode = 0666);

// Whether users other than this one (and root) can change what a path holds:
// writable by others, by a group not ours, or owned by another user.
bool othersCanWrite(const struct stat &status);

// Refuses (zlv::Error saying why) a folder to be written into that other
// users can write to, unless it is sticky and ours (as /tmp is to them).
void requirePrivateFolder(const QString &dir);

// Who may change a file read at start-up (a data link, settings) and the
// folder it is in: a text for each way others can, naming the path. Run as
// root, the caller refuses; otherwise it warns.
QStringList othersCanChange(const QString &path);
// What refuseOrWarn does with those texts: root refuses (zlv::Error),
// anyone else gets them on standard error as warnings.
void refuseOrWarn(const QStringList &problems);

// Makes every file SQLite opens go through the same check: opened with
// O_NONBLOCK and refused unless the descriptor is a regular file (or a
// folder, which SQLite opens to flush). Installed once per process, before
// the first database opens; Connection does so.
void guardSqliteOpens();

// The database file SQLite opens in this thread while one lives (the first
// file it opens: sqlite3_open_v2 opens only the database), checked on the
// descriptor SQLite reads and refused unless it is a regular file, and what
// was found. A file of the database is never opened beside SQLite: the
// locks of a process on a file are one (POSIX), and closing any descriptor
// of it drops the read locks SQLite holds through its own. SQLite may open
// nothing (it reuses a descriptor it already holds on that file); then
// seen() is false.
class EngineOpen {
public:
    EngineOpen();
    ~EngineOpen();
    EngineOpen(const EngineOpen &) = delete;
    EngineOpen &operator=(const EngineOpen &) = delete;

    // Whether SQLite tried to open a file.
    bool seen() const { return m_seen; }
    // Whether it opened it: then status() is the descriptor's, and the
    // file was refused when it is not a regular file; otherwise error()
    // is the errno.
    bool opened() const { return m_opened; }
    bool refused() const { return m_opened && !S_ISREG(m_status.st_mode); }
    int error() const { return m_error; }
    const struct stat &status() const { return m_status; }

private:
    friend struct EngineOpenHook;
    EngineOpen *m_outer = nullptr;
    QByteArray m_path;
    bool m_seen = false;
    bool m_opened = false;
    int m_error = 0;
    struct stat m_status {};
};

// Where a temporary file or folder may go: TMPDIR when it names a folder
// this user can write, else /tmp; never a relative path (the current
// folder), nor Qt's fallback for an unusable TMPDIR ("/"). Empty when
// neither can be written.
QString temporaryBase();

}  // namespace zlv::files
