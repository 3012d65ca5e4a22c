#include "zlvAddressIndexCache.h"

#include <sqlite3.h>

#include <QFile>

#include "zlvError.h"
#include "zlvSqlite.h"

namespace zlv::access {

QString addressIndex(const QString &dbPath, const CacheOptions &options,
                     const std::function<bool(const address::BuildProgress &)> &progress) {
    CachedFile file;
    file.source = dbPath;
    file.sqliteSource = true;
    file.extension = address::indexExtension();
    file.applicationId = address::kIndexApplicationId;
    file.format = address::kIndexFormat;
    file.options = options;
    // The lock's wait is told through the same progress.
    file.options.progress = [&](const ConversionProgress &p) {
        address::BuildProgress b;
        b.step = p.message;
        return !progress || progress(b);
    };
    file.what = QStringLiteral("o índice de endereços de %1").arg(dbPath);
    file.unwritableNotice = [&](const QString &folder, const QString &temporary) {
        return QStringLiteral(
                   "A pasta %1 não permite gravação; o índice de endereços de %2 foi "
                   "feito na pasta temporária %3, e será feito de novo na próxima vez")
            .arg(folder, dbPath, temporary);
    };
    file.changedMessage = QStringLiteral(
                              "O banco de dados %1 foi alterado enquanto o índice de "
                              "endereços era feito; tente de novo")
                              .arg(dbPath);
    file.build = [&](const QString &target, const QString &identity) {
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
        sqlite::DatabasePtr db(raw);
        if (rc != SQLITE_OK) {
            throw Error(QStringLiteral("Não foi possível ler o banco de dados %1: %2")
                            .arg(dbPath, QString::fromUtf8(sqlite3_errmsg(raw))));
        }
        address::buildIndex(raw, dbPath, target, identity, progress);
    };
    return cachedFile(file);
}

}  // namespace zlv::access
