// The producer's side: plain address data in, an encrypted, keyed address
// database with its data-link file and settings out.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "zlvSettings.h"

namespace zlv::makedb {

// One table of plain data: columns named as in the database, CEP columns in
// the clear as 8 digits. Derived columns (the encrypted CEP, the *_KEY_KVO
// search keys, LOG_NO_SEM_ACENTO) are computed by the producer and must not
// be given. A null QVariant is a null value.
struct Table {
    QStringList columns;
    QList<QVariantList> rows;
};

// Tables by name as in the schema (LOG_LOCALIDADE, log_tipo_Logr, ...).
using PlainData = QMap<QString, Table>;

struct Options {
    QString databaseFileName = "ZLVE.db";           // written in the output directory
    Settings settings;                              // pass phrase, code table, maker
    std::function<void(const QString &)> progress;  // optional progress lines
    // Off only for fixtures that need a row pointing at nothing (a street
    // whose starting neighbourhood is missing, for instance).
    bool checkReferences = true;
};

// The settings the sample database ships with: pass phrase "rmow", the code
// table and the maker's details.
Settings defaultSettings();

// Checks every relationship, then writes outDir/<databaseFileName>, ZLVE.udl
// and ZLVE.ini. The database is written to a temporary file and renamed at
// the end. A dangling reference raises zlv::Error naming the table and key;
// nothing is written then.
void writeDatabase(const PlainData &data, const QString &outDir, const Options &options);

// Reads one CSV file per table (<TABLE>.csv, header line of column names).
PlainData readCsvDirectory(const QString &dir);

// Writes one CSV file per table in the format readCsvDirectory reads.
void writeCsvDirectory(const PlainData &data, const QString &dir);

// Every relationship problem of the data, one line each; empty when sound.
QStringList checkReferences(const PlainData &data);

// Every CEP (in the clear) that is not 8 digits, one line each.
QStringList checkCeps(const PlainData &data);

}  // namespace zlv::makedb
