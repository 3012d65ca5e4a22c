// Reads back what the checks need from the converted database: the key and
// reference columns, and the CEPs decrypted. The relationship and CEP rules
// are the producer's own (zlvMakeDb); only the search-key comparison is new.
#include "zlvImportCheck.h"

#include <sqlite3.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <memory>

#include "zlvChaveCEP.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvMakeDb.h"
#include "zlvSqlite.h"

namespace zlv::import {

namespace {

// The columns that the reference checks read.
const QSet<QString> &referenceColumns() {
    static const QSet<QString> c = {
        "UFE_SG",
        "LOC_NU_SEQUENCIAL",
        "LOC_NU_SEQUENCIAL_SUB",
        "BAI_NU_SEQUENCIAL",
        "BAI_NU_SEQUENCIAL_INI",
        "BAI_NU_SEQUENCIAL_FIM",
        "LOG_NU_SEQUENCIAL",
        "GRU_NU_SEQUENCIAL",
        "UOP_NU_SEQUENCIAL",
        "CPC_NU_SEQUENCIAL",
    };
    return c;
}

QString columnText(sqlite3_stmt *s, int i) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

}  // namespace

QStringList checkDatabase(const QString &dbPath, const Settings *settings, bool references) {
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &raw, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        throw Error(QStringLiteral("Cannot open %1").arg(dbPath));
    }
    zlv::sqlite::DatabasePtr db(raw);
    auto prepare = [&](const QString &sql) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            throw Error(QString::fromUtf8(sqlite3_errmsg(db.get())));
        }
        return zlv::sqlite::StatementPtr(s);
    };

    if (settings) MontarTabelaChave(settings->codeTable);
    CipherComponent cipher;
    QStringList problems;
    makedb::PlainData data;
    QHash<QString, QString> ufs;  // one shared copy of each UF text
    auto tables =
        prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                               "AND name NOT LIKE 'sqlite%' ORDER BY rowid"));
    while (sqlite3_step(tables.get()) == SQLITE_ROW) {
        const QString table = columnText(tables.get(), 0);
        QStringList wanted;
        QString keyColumn;
        bool hasCep = false;
        auto info = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            const QString name = columnText(info.get(), 1);
            if (referenceColumns().contains(name)) wanted << name;
            if (name == QLatin1String("CEP")) hasCep = true;
            if (name.endsWith(QLatin1String("_KEY_KVO"))) keyColumn = name;
        }
        const bool ceps = settings && hasCep;
        if (ceps) wanted << QStringLiteral("CEP");
        if (ceps && !keyColumn.isEmpty()) wanted << keyColumn;
        if (wanted.isEmpty()) continue;

        makedb::Table &t = data[table];
        const int cepAt = ceps ? int(wanted.indexOf(QStringLiteral("CEP"))) : -1;
        const int keyAt = ceps && !keyColumn.isEmpty() ? int(wanted.size()) - 1 : -1;
        t.columns = wanted;
        if (keyAt >= 0) t.columns.removeLast();  // compared here, not kept
        auto rows = prepare(QStringLiteral("SELECT %1 FROM %2").arg(wanted.join(", "), table));
        const QString decrypt = QStringLiteral("D");
        while (sqlite3_step(rows.get()) == SQLITE_ROW) {
            QVariantList row;
            row.reserve(t.columns.size());
            for (int c = 0; c < t.columns.size(); ++c) {
                sqlite3_stmt *s = rows.get();
                const int type = sqlite3_column_type(s, c);
                if (type == SQLITE_NULL) {
                    row << QVariant();
                } else if (c == cepAt) {
                    QString plain;
                    cipher.CriptoString(settings->passPhrase, columnText(s, c), decrypt, plain);
                    row << plain;
                } else if (type == SQLITE_INTEGER) {
                    row << sqlite3_column_int64(s, c);
                } else if (t.columns[c] == QLatin1String("UFE_SG")) {
                    const QString uf = columnText(s, c);
                    auto it = ufs.find(uf);
                    if (it == ufs.end()) it = ufs.insert(uf, uf);
                    row << it.value();
                } else {
                    row << columnText(s, c);
                }
            }
            if (keyAt >= 0) {
                const QString plain = row[cepAt].toString();
                const QString stored = sqlite3_column_type(rows.get(), keyAt) == SQLITE_NULL
                                           ? QString()
                                           : columnText(rows.get(), keyAt);
                QString expected;
                try {
                    if (!plain.isEmpty()) expected = GerarChaveCEP(plain);
                } catch (const Error &) {
                    expected.clear();  // not digits: the CEP check reports it
                }
                if ((!expected.isEmpty() || plain.isEmpty()) && expected != stored) {
                    problems << QStringLiteral("%1 %2 %3: %4 \"%5\" is not the key of its CEP")
                                    .arg(table, wanted[0], row[0].toString(), keyColumn, stored);
                }
            }
            t.rows << row;
        }
    }
    if (settings) problems = makedb::checkCeps(data) + problems;
    if (references) problems += makedb::checkReferences(data);
    return problems;
}

}  // namespace zlv::import
