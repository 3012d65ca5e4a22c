// The converted copy of an Access database, kept in the user's cache folder
// and named by the source file's identity, so that a later start opens it at
// once and a changed Access file is converted again.
#pragma once

#include <QString>
#include <functional>

#include "zlvAccessImport.h"

namespace zlv::access {

struct CacheOptions {
    // Folder of the copies; empty for "zelvaro" in the user's cache folder
    // (QStandardPaths::GenericCacheLocation, ~/.cache/zelvaro).
    QString cacheDir;
    // Progress of a conversion (not called when a current copy exists).
    std::function<bool(const ConversionProgress &)> progress;
    // Told when the cache folder cannot be written and the copy goes to a
    // temporary folder instead, which is removed when the program ends.
    std::function<void(const QString &message)> notice;
    qint64 maxBytes = 0;  // as in ConversionOptions
    // The pass phrase and code table the copy's CEPs and keys are checked
    // with; null for the program's own (zlv::settings()) when loaded.
    const Settings *settings = nullptr;
    // How long to wait for another process converting the same file
    // (progress is called meanwhile, with its message); past it the
    // conversion fails with a message.
    int lockWaitMs = 10 * 60 * 1000;
};

// Identity of a source file: its absolute path, size, modification time, a
// hash of its first pages, and the settings it is checked with, as hex text.
QString sourceIdentity(const QString &mdbPath, const Settings *settings = nullptr);

// The file name a copy of that source gets in a cache folder.
QString cachedCopyName(const QString &mdbPath, const Settings *settings = nullptr);

// A file made from a source file and kept in the cache folder under the
// same rules as the converted copy (which is one of them; the address
// search's index is another): named by the source's identity, checked at
// every open (a regular file of this user, whole, whose application_id,
// user_version and stored identity are the expected ones), made by one
// process at a time under the lock, anything else under its name made again.
struct CachedFile {
    QString source;
    // The source is a SQLite database this process may hold open (the one
    // served): read through SQLite, never opened beside it.
    bool sqliteSource = false;
    QString extension;  // ".db" for the copy; distinct for each kind
    int applicationId = 0;
    int format = 0;
    // Writes `target` (a new file, whole or not at all: under a temporary
    // name renamed into place) carrying `identity` in its ZLV_ORIGEM table.
    std::function<void(const QString &target, const QString &identity)> build;
    // What is made, for the messages: "o banco de dados Access <file>".
    QString what;
    // The notice when the cache folder cannot be written (%1 the folder,
    // %2 the temporary folder used instead), and the error when the source
    // changed while it was read.
    std::function<QString(const QString &folder, const QString &temporary)> unwritableNotice;
    QString changedMessage;
    CacheOptions options;  // its folder, notice, lock wait and settings; progress for the wait
};

// The cached file's path, made now when the folder holds none of this very
// source. Raises zlv::Error or zlv::Cancelled (nothing left behind).
QString cachedFile(const CachedFile &file);

// Identity of a source file for a kind of cached file of this format; a
// SQLite source (CachedFile::sqliteSource) is read through SQLite.
QString sourceIdentity(const QString &path, int format, const Settings *settings,
                       bool sqliteSource = false);
// The same under the settings cachedFile checks with for these options.
QString sourceIdentity(const QString &path, int format, const CacheOptions &options,
                       bool sqliteSource = false);

// The SQLite copy of the Access file, converted now when the cache folder
// holds no copy of this very file. A file under the copy's name is used
// only when it is a regular file of this user that carries this source's
// identity; anything else there is converted again. Raises zlv::Error
// (nothing left behind) or zlv::Cancelled.
QString convertedCopy(const QString &mdbPath, const CacheOptions &options = {});

}  // namespace zlv::access
