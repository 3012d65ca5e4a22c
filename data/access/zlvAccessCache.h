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

// The SQLite copy of the Access file, converted now when the cache folder
// holds no copy of this very file. A file under the copy's name is used
// only when it is a regular file of this user that carries this source's
// identity; anything else there is converted again. Raises zlv::Error
// (nothing left behind) or zlv::Cancelled.
QString convertedCopy(const QString &mdbPath, const CacheOptions &options = {});

}  // namespace zlv::access
