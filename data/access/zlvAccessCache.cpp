// Copies in the cache folder: "<name>-<path hash>-<identity hash>.db". Only a
// complete, checked conversion ever takes that name; a lock file keeps two
// programs started together from converting the same file at once.
#include "zlvAccessCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>

#include "zlvError.h"

namespace zlv::access {

namespace {

// Bumped when the conversion changes what it writes, so old copies are
// converted again.
constexpr int kCopyFormat = 1;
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

// The folder for copies when the cache cannot be written; removed with the
// program.
QString temporaryFolder() {
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(
            QDir::temp().filePath(QStringLiteral("zelvaro-XXXXXX")));
        if (!dir->isValid()) {
            throw Error(QStringLiteral("Não foi possível criar uma pasta temporária em %1 para "
                                       "converter o banco de dados Access")
                            .arg(QDir::tempPath()));
        }
    }
    return dir->path();
}

// A copy is whole when its header's page count covers the file exactly:
// a copy cut short (a full disk elsewhere, a hand-made copy) is converted
// again instead of failing every start.
bool wholeCopy(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = f.read(100);
    if (h.size() < 100 || !h.startsWith(QByteArray("SQLite format 3\0", 16))) return false;
    auto be = [&](int at, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | quint8(h[at + i]);
        return v;
    };
    quint64 pageSize = be(16, 2);
    if (pageSize == 1) pageSize = 65536;
    const quint64 pages = be(28, 4);
    return pageSize >= 512 && pages > 0 && pages * pageSize == quint64(f.size());
}

}  // namespace

QString sourceIdentity(const QString &mdbPath) {
    const QFileInfo info(mdbPath);
    QFile f(mdbPath);
    if (!f.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Não foi possível ler o banco de dados Access %1: %2")
                        .arg(mdbPath, f.errorString()));
    }
    QByteArray id = QFile::encodeName(info.absoluteFilePath());
    id += '\n' + QByteArray::number(info.size());
    id += '\n' + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    id += '\n' + QByteArray::number(kCopyFormat) + '\n';
    id += QCryptographicHash::hash(f.read(kHashedBytes), QCryptographicHash::Sha1);
    return shortHash(id, 32);
}

QString cachedCopyName(const QString &mdbPath) {
    const QFileInfo info(mdbPath);
    return QStringLiteral("%1-%2-%3.db")
        .arg(info.completeBaseName(), shortHash(QFile::encodeName(info.absoluteFilePath()), 12),
             sourceIdentity(mdbPath));
}

QString convertedCopy(const QString &mdbPath, const CacheOptions &options) {
    QString dir = options.cacheDir;
    // The user's cache folder under the program's plain name, so that the
    // window program and the command line share one copy (the application
    // name is the display title, which makes a poor folder name).
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
              QStringLiteral("/zelvaro");
    }
    const QString name = cachedCopyName(mdbPath);
    QString inCache = QDir(dir).filePath(name);
    if (wholeCopy(inCache)) return inCache;

    if (!writableDir(dir)) {
        const QString temp = temporaryFolder();
        if (options.notice) {
            options.notice(QStringLiteral("A pasta %1 não permite gravação; o banco de dados "
                                          "Access %2 foi convertido para a pasta temporária %3, "
                                          "e será convertido de novo na próxima vez")
                               .arg(dir, mdbPath, temp));
        }
        dir = temp;
    }
    QString target = QDir(dir).filePath(name);
    QLockFile lock(target + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);  // a lock of a process that is gone is stale
    if (!lock.lock()) {
        throw Error(QStringLiteral("Não foi possível reservar %1 para a conversão").arg(target));
    }
    // Another program may have converted it while this one waited.
    if (wholeCopy(target)) return target;

    // Leftovers of an interrupted conversion, and copies of earlier versions
    // of the same file, go before a new copy is written.
    const QString prefix = name.section(QLatin1Char('-'), 0, -2);
    for (const QString &old :
         QDir(dir).entryList({prefix + QStringLiteral("-*.db*")}, QDir::Files)) {
        if (!old.endsWith(QLatin1String(".lock"))) QFile::remove(QDir(dir).filePath(old));
    }
    ConversionOptions convert;
    convert.progress = options.progress;
    convert.maxBytes = options.maxBytes;
    convertAccessDatabase(mdbPath, target, convert);
    // A file replaced while it was read gives a copy of neither version.
    if (cachedCopyName(mdbPath) != name) {
        QFile::remove(target);
        throw Error(QStringLiteral("O banco de dados Access %1 foi alterado durante a conversão; "
                                   "inicie o programa de novo quando a cópia do arquivo terminar")
                        .arg(mdbPath));
    }
    return target;
}

}  // namespace zlv::access
