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
};

// Identity of a source file: its absolute path, size, modification time and
// a hash of its first pages, as hex text.
QString sourceIdentity(const QString &mdbPath);

// The file name a copy of that source gets in a cache folder.
QString cachedCopyName(const QString &mdbPath);

// The SQLite copy of the Access file, converted now when the cache folder
// holds no copy of this very file. Raises zlv::Error (nothing left behind)
// or zlv::Cancelled.
QString convertedCopy(const QString &mdbPath, const CacheOptions &options = {});

}  // namespace zlv::access
