// Shared test helpers: recorded messages, small fixture databases and
// screen helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <initializer_list>
#include <iosfwd>
#include <memory>

#include "zlvConnection.h"
#include "zlvMakeDb.h"

namespace zlv::test {

// A fixture database in a temporary directory, written by the producer from
// a few rows given in the test. Tables not given are created empty.
class Fixture {
public:
    Fixture();
    ~Fixture();  // leaves no shared connection pointing at a closed database
    // add("LOG_LOCALIDADE", {"LOC_NU_SEQUENCIAL", "UFE_SG", ...}, {{1, "DF", ...}, ...})
    Fixture &add(const QString &table, const QStringList &columns, const QList<QVariantList> &rows);
    // Writes the database; opens it as the shared connection and loads the
    // settings and the code table, as the program does at start-up.
    void build();
    QString dir() const { return m_dir.path(); }
    QString databasePath() const;
    zlv::makedb::PlainData &data() { return m_data; }
    zlv::makedb::Options &options() { return m_options; }

private:
    QTemporaryDir m_dir;
    zlv::makedb::PlainData m_data;
    zlv::makedb::Options m_options;
    std::unique_ptr<zlv::Connection> m_connection;
};

// A minimal plain data set every screen test can start from: the 27 UFs and
// nothing else (tests add what they need).
void addAllUfs(Fixture &fixture);

// Whether another process can take a SQLite file for a write now: the
// sqlite3 shell's BEGIN EXCLUSIVE, which waits for no lock (a lock held by
// a reader of this process stops it).
bool anotherProcessCanWrite(const QString &db);

}  // namespace zlv::test

// How GoogleTest shows a QString in a failure: its text, quoted.
void PrintTo(const QString &text, std::ostream *os);
