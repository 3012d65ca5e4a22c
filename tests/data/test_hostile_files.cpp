// Files another local user can plant or break: special files where a data
// link, settings or a database is expected, links planted where ours are
// written, a database replaced by one made with other keys, a runaway
// statement; and the one resolver of a data link's Data Source.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "data_files.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvFiles.h"
#include "zlvSettings.h"
#include "zlvTestSupport.h"
#include "zlvUdl.h"

namespace {

using zlv::test::anotherProcessCanWrite;
using zlv::test::readAll;
using zlv::test::writeFile;

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// What raising `f` says; empty when it does not raise.
template <typename F>
QString errorOf(F &&f) {
    try {
        f();
    } catch (const zlv::Error &e) {
        return e.message();
    }
    return {};
}

// The kinds of thing that are not a regular file, made at `path`.
enum class Special { DanglingLink, Fifo, Folder, LinkToDevZero };
const struct {
    Special kind;
    const char *name;
    const char *said;
} kSpecials[] = {
    {Special::DanglingLink, "dangling link", "que não existe"},
    {Special::Fifo, "FIFO", "FIFO"},
    {Special::Folder, "folder", "pasta"},
    {Special::LinkToDevZero, "link to /dev/zero", "dispositivo"},
};

void make(Special kind, const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    switch (kind) {
        case Special::DanglingLink:
            ASSERT_EQ(::symlink("/nonexistent/ZLVE", native(path).constData()), 0);
            break;
        case Special::Fifo:
            ASSERT_EQ(::mkfifo(native(path).constData(), 0600), 0);
            break;
        case Special::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case Special::LinkToDevZero:
            ASSERT_EQ(::symlink("/dev/zero", native(path).constData()), 0);
            break;
    }
}

void buildProducer(zlv::test::Fixture &fixture, const QString &passPhrase = {}) {
    if (!passPhrase.isEmpty()) fixture.options().settings.passPhrase = passPhrase;
    zlv::test::addAllUfs(fixture);
    fixture.add("LOG_LOCALIDADE",
                {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                 "LOC_IN_TIPO_LOCALIDADE"},
                {{1, "TO", "Aurora do Tocantins", "77325000", 0, "M"}});
    fixture.build();
    zlv::setSharedConnection(nullptr);
}

TEST(DataLinkResolver, OneRuleForTheDataSourceOnEveryFace) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    writeFile(dir + "/prod/ZLVE.db", "x");
    writeFile(dir + "/prod/sub/outro.db", "x");
    const struct {
        const char *what;
        const char *source;
        QString expected;
    } cases[] = {
        {"relative", "ZLVE.db", dir + "/prod/ZLVE.db"},
        {"relative, backslashes", "sub\\outro.db", dir + "/prod/sub/outro.db"},
        {"absolute", "", dir + "/prod/sub/outro.db"},
        {"a Windows drive", "C:\\Correios\\ZLVE.db", dir + "/prod/ZLVE.db"},
        {"a Windows share", "\\\\servidor\\dne\\ZLVE.db", dir + "/prod/ZLVE.db"},
        {"a folder that is not here", "/nao/existe/ZLVE.db", dir + "/prod/ZLVE.db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = *c.source ? QString::fromUtf8(c.source) : dir + "/prod/sub/outro.db";
        writeFile(dir + "/prod/ZLVE.udl", zlv::makeSqliteDataLink(source));
        const zlv::ResolvedDataLink r = zlv::resolveDataLink(dir + "/prod/ZLVE.udl");
        EXPECT_EQ(r.database, c.expected);
        EXPECT_EQ(r.kind, zlv::ResolvedDataLink::Kind::Sqlite);
        EXPECT_EQ(r.settings, dir + "/prod/ZLVE.ini");
    }
    // The same rule for an Access data link.
    writeFile(dir + "/prod/ZLVE.mdb", "x");
    writeFile(dir + "/prod/ZLVE.udl",
              zlv::makeDataLink("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DNE\\ZLVE.mdb"));
    const zlv::ResolvedDataLink jet = zlv::resolveDataLink(dir + "/prod/ZLVE.udl");
    EXPECT_EQ(jet.kind, zlv::ResolvedDataLink::Kind::Access);
    EXPECT_EQ(jet.database, dir + "/prod/ZLVE.mdb");

    // A symlinked data link reads its Data Source, and finds its settings,
    // in its target's folder, not the link's.
    writeFile(dir + "/prod/ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db"));
    QDir().mkpath(dir + "/home");
    ASSERT_EQ(::symlink(native(dir + "/prod/ZLVE.udl").constData(),
                        native(dir + "/home/ZLVE.udl").constData()),
              0);
    const zlv::ResolvedDataLink linked = zlv::resolveDataLink(dir + "/home/ZLVE.udl");
    EXPECT_EQ(linked.database, dir + "/prod/ZLVE.db");
    EXPECT_EQ(linked.settings, dir + "/prod/ZLVE.ini");
}

TEST(HostileFiles, WhatIsNotARegularFileIsRefusedNamingItWithoutWaiting) {
    for (const auto &c : kSpecials) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        QElapsedTimer clock;
        clock.start();
        // A data link.
        const QString udl = tmp.filePath("ZLVE.udl");
        make(c.kind, udl);
        QString said = errorOf([&] { zlv::readDataLink(udl); });
        EXPECT_TRUE(said.contains(udl) && said.contains(QString::fromUtf8(c.said)))
            << said.toStdString();
        // Settings.
        const QString ini = tmp.filePath("ZLVE.ini");
        make(c.kind, ini);
        said = errorOf([&] { zlv::Settings::load(ini); });
        EXPECT_TRUE(said.contains(ini) && said.contains(QString::fromUtf8(c.said)))
            << said.toStdString();
        // The database.
        const QString db = tmp.filePath("ZLVE.db");
        make(c.kind, db);
        zlv::Connection connection;
        said = errorOf([&] { connection.openFile(db); });
        EXPECT_TRUE(said.contains(db) && said.contains(QString::fromUtf8(c.said)))
            << said.toStdString();
        EXPECT_FALSE(connection.isOpen());
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST(HostileFiles, AFifoRenamedOverTheDatabaseIsRefusedAndTheFileBackIsRead) {
    zlv::test::Fixture served;
    buildProducer(served);
    zlv::Connection connection;
    connection.openFile(served.databasePath());
    const QString path = served.databasePath();
    ASSERT_EQ(::rename(native(path).constData(), native(path + ".guardado").constData()), 0);
    ASSERT_EQ(::mkfifo(native(path).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const QString said =
        errorOf([&] { connection.statement("SELECT count(*) FROM LOG_FAIXA_UF"); });
    EXPECT_TRUE(said.contains("FIFO")) << said.toStdString();
    EXPECT_FALSE(connection.health().isEmpty());
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(::rename(native(path + ".guardado").constData(), native(path).constData()), 0);
    EXPECT_EQ(connection.health(), QString());
    const zlv::Connection::Statement st = connection.statement("SELECT count(*) FROM LOG_FAIXA_UF");
    EXPECT_EQ(sqlite3_step(st.stmt), SQLITE_ROW);
    sqlite3_reset(st.stmt);
}

// A process's locks on a file are one per file (POSIX), so a descriptor of
// the database opened and closed beside the engine's own would drop the read
// lock a reader of this process holds: a writer could then change pages
// under it. Nothing this process does with the file while one of its readers
// is inside a transaction lets another process write it.
TEST(FileLocks, AReadTransactionKeepsItsLockWhateverElseThisProcessDoesWithTheFile) {
    zlv::test::Fixture producer;
    buildProducer(producer);
    QTemporaryDir tmp;
    const QString db = tmp.filePath("ZLVE.db");
    ASSERT_TRUE(QFile::copy(producer.databasePath(), db));
    const struct {
        const char *what;
        std::function<void(zlv::Connection &)> doing;
    } cases[] = {
        {"another connection opens the file", [&](zlv::Connection &c) { c.openFile(db); }},
        {"another connection, open already, explains an error",
         [&](zlv::Connection &c) {
             c.errorText(SQLITE_CANTOPEN);
             c.errorText(SQLITE_READONLY);
         }},
        {"another connection reads, goes idle and closes",
         [&](zlv::Connection &c) {
             c.openFile(db);
             {
                 zlv::Connection::ReadTransaction held(
                     c, zlv::Connection::ReadTransaction::Span::Held);
                 c.health();
             }
             c.endHeldRead();
             c.close();
             c.openFile(db);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zlv::Connection other;
        if (QByteArray(c.what).contains("open already")) other.openFile(db);
        zlv::Connection reader;
        reader.openFile(db);
        const zlv::Connection::Statement st = reader.statement("SELECT CEP FROM LOG_LOCALIDADE");
        ASSERT_EQ(sqlite3_step(st.stmt), SQLITE_ROW);
        ASSERT_FALSE(anotherProcessCanWrite(db));
        c.doing(other);
        EXPECT_FALSE(anotherProcessCanWrite(db));
        other.close();
        EXPECT_FALSE(anotherProcessCanWrite(db));
        sqlite3_reset(st.stmt);
        reader.close();
        EXPECT_TRUE(anotherProcessCanWrite(db));
    }
}

TEST(HostileFiles, SqliteItselfOpensOnlyRegularFiles) {
    // A FIFO swapped in after our own check: the engine's open does not wait
    // on it either (every open of the engine goes through the same check).
    zlv::files::guardSqliteOpens();
    QTemporaryDir tmp;
    const QString fifo = tmp.filePath("ZLVE.db-journal");
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);
    sqlite3 *db = nullptr;
    EXPECT_NE(sqlite3_open_v2(native(fifo).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST(HostileFiles, ABrokenUserDataLinkIsAnErrorNotTheNextPlace) {
    for (const auto &c : kSpecials) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString config = tmp.filePath("home/.config");
        const QString system = tmp.filePath("etc/zelvaro");
        writeFile(system + "/ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db"));
        make(c.kind, config + "/zelvaro/ZLVE.udl");
        const zlv::DataLinkFiles f =
            zlv::findDataLink({QString(), config, system, tmp.filePath("usr/lib/zelvaro")});
        EXPECT_EQ(f.origin, zlv::DataLinkFiles::Origin::User);
        EXPECT_EQ(f.udl, config + "/zelvaro/ZLVE.udl");
        zlv::Connection connection;
        const QString said =
            errorOf([&] { zlv::openAddressDatabase(connection, f.udl, f.settings); });
        EXPECT_TRUE(said.contains(f.udl)) << said.toStdString();
    }
}

TEST(HostileFiles, AMissingDataLinkIsNamedBeforeTheSettings) {
    QTemporaryDir tmp;
    zlv::Connection connection;
    const QString said = errorOf([&] {
        zlv::openAddressDatabase(connection, tmp.filePath("falta/ZLVE.udl"),
                                 tmp.filePath("programa/ZLVE.ini"));
    });
    EXPECT_TRUE(said.contains(QString::fromUtf8("vínculo de dados")) &&
                said.contains(tmp.filePath("falta/ZLVE.udl")))
        << said.toStdString();
    EXPECT_FALSE(said.contains("ZLVE.ini")) << said.toStdString();
}

TEST(HostileFiles, OthersWritableFilesAndFoldersAreWarnedOf) {
    QTemporaryDir tmp;
    const QString udl = tmp.filePath("etc/ZLVE.udl");
    writeFile(udl, zlv::makeSqliteDataLink("ZLVE.db"));
    EXPECT_TRUE(zlv::files::othersCanChange(udl).isEmpty());
    ::chmod(native(udl).constData(), 0666);
    EXPECT_EQ(zlv::files::othersCanChange(udl).size(), 1);
    ::chmod(native(tmp.filePath("etc")).constData(), 0777);
    EXPECT_EQ(zlv::files::othersCanChange(udl).size(), 2);
    ::chmod(native(tmp.filePath("etc")).constData(), 01777);  // sticky, as /tmp
    EXPECT_EQ(zlv::files::othersCanChange(udl).size(), 1);
}

TEST(HostileFiles, ConfigureWritesThroughNoPlantedLinkAndRefusesAnOpenFolder) {
    zlv::test::Fixture producer;
    buildProducer(producer);
    QTemporaryDir tmp;
    const QString target = tmp.filePath("zelvaro");
    const QString victim = tmp.filePath("vitima");
    writeFile(victim, "do not touch");
    QDir().mkpath(target);
    for (const char *name : {"ZLVE.udl", "ZLVE.ini"}) {
        ASSERT_EQ(::symlink(native(victim).constData(), native(target + "/" + name).constData()),
                  0);
    }
    zlv::configureDataLink(producer.dir(), target);
    EXPECT_EQ(readAll(victim), "do not touch");
    for (const char *name : {"ZLVE.udl", "ZLVE.ini"}) {
        EXPECT_FALSE(QFileInfo(target + "/" + name).isSymLink()) << name;
        EXPECT_TRUE(QFileInfo(target + "/" + name).isFile()) << name;
    }
    EXPECT_EQ(readAll(target + "/ZLVE.ini"), readAll(producer.dir() + "/ZLVE.ini"));
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A folder others can write to is refused, and nothing written there.
    const QString open = tmp.filePath("aberta");
    QDir().mkpath(open);
    ::chmod(native(open).constData(), 0777);
    const QString said = errorOf([&] { zlv::configureDataLink(producer.dir(), open); });
    EXPECT_TRUE(said.contains(open) && said.contains("outros")) << said.toStdString();
    EXPECT_TRUE(QDir(open).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The program's own writer, used for every file it writes, replaces a
    // planted link instead of following it.
    const QString ini = tmp.filePath("saved/ZLVE.ini");
    QDir().mkpath(tmp.filePath("saved"));
    ASSERT_EQ(::symlink(native(victim).constData(), native(ini).constData()), 0);
    producer.options().settings.save(ini);
    EXPECT_EQ(readAll(victim), "do not touch");
    EXPECT_FALSE(QFileInfo(ini).isSymLink());
}

TEST(HostileFiles, ConfigureGivenAFifoNeitherWaitsNorLeavesAnythingBehind) {
    zlv::test::Fixture producer;
    buildProducer(producer);
    QTemporaryDir tmp;
    const QString target = tmp.filePath("zelvaro");
    QDir().mkpath(target);
    // The database, the data link and the settings, each a FIFO in turn.
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
        SCOPED_TRACE(name);
        const QString folder = tmp.filePath(QStringLiteral("prod-%1").arg(name));
        QDir().mkpath(folder);
        for (const char *n : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
            if (qstrcmp(n, name) != 0) QFile::copy(producer.dir() + "/" + n, folder + "/" + n);
        }
        ASSERT_EQ(::mkfifo(native(folder + "/" + name).constData(), 0600), 0);
        const QString chosen = qstrcmp(name, "ZLVE.db") == 0 ? folder + "/ZLVE.db" : folder;
        const QString said = errorOf([&] { zlv::configureDataLink(chosen, target); });
        EXPECT_TRUE(said.contains("FIFO")) << said.toStdString();
        EXPECT_TRUE(QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    }
}

TEST(HostileFiles, AViewInPlaceOfATableIsRefusedAtOpen) {
    zlv::test::Fixture producer;
    buildProducer(producer);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(native(producer.databasePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TABLE LOG_CPC; CREATE VIEW LOG_CPC AS WITH RECURSIVE r(n) AS "
                           "(SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS CPC_NU_SEQUENCIAL "
                           "FROM r ORDER BY n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    zlv::Connection connection;
    const QString said = errorOf([&] { connection.openFile(producer.databasePath()); });
    EXPECT_TRUE(said.contains(QString::fromUtf8("LOG_CPC não é uma tabela"))) << said.toStdString();
}

TEST(HostileFiles, ARunawayStatementEndsWithItsReason) {
    zlv::test::Fixture producer;
    buildProducer(producer);
    zlv::Connection connection;
    connection.openFile(producer.databasePath());
    const zlv::Connection::Statement st = connection.statement(
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT max(n) FROM r");
    const int rc = sqlite3_step(st.stmt);
    EXPECT_EQ(rc, SQLITE_INTERRUPT);
    EXPECT_TRUE(connection.errorText(rc).contains("limite de trabalho"))
        << connection.errorText(rc).toStdString();
    sqlite3_reset(st.stmt);
    // The next statement has its own budget.
    const zlv::Connection::Statement next =
        connection.statement("SELECT count(*) FROM LOG_FAIXA_UF");
    EXPECT_EQ(sqlite3_step(next.stmt), SQLITE_ROW);
    sqlite3_reset(next.stmt);
}

TEST(HostileFiles, AFileWithOtherKeysOrATableMissingIsNotServedAfterARename) {
    zlv::test::Fixture served;
    buildProducer(served);
    zlv::test::Fixture otherKeys;
    buildProducer(otherKeys, QStringLiteral("outra senha"));
    zlv::Connection connection;
    zlv::openAddressDatabase(connection, served.dir() + "/ZLVE.udl", served.dir() + "/ZLVE.ini");
    EXPECT_EQ(connection.health(), QString());
    const QString path = served.databasePath();
    const QByteArray good = readAll(path);
    auto renameOver = [&](const QByteArray &bytes) {
        writeFile(path + ".novo", bytes);
        ASSERT_EQ(::rename(native(path + ".novo").constData(), native(path).constData()), 0);
    };
    renameOver(readAll(otherKeys.databasePath()));
    EXPECT_TRUE(connection.health().contains(QString::fromUtf8("não corresponde")))
        << connection.health().toStdString();
    QString said = errorOf([&] { connection.statement("SELECT count(*) FROM LOG_LOCALIDADE"); });
    EXPECT_TRUE(said.contains(QString::fromUtf8("não corresponde"))) << said.toStdString();

    // The right file back: served again.
    renameOver(good);
    EXPECT_EQ(connection.health(), QString());

    // A table missing: the lookups that need it cannot answer, and health says so.
    {
        QTemporaryDir scratch;
        const QString copy = scratch.filePath("ZLVE.db");
        writeFile(copy, good);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(native(copy).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "DROP TABLE LOG_LOGRADOURO", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        renameOver(readAll(copy));
    }
    said = connection.health();
    EXPECT_TRUE(said.contains("LOG_LOGRADOURO")) << said.toStdString();

    // The good file back, then a table dropped in place: health, kept per
    // state of the data, says so at once.
    renameOver(good);
    EXPECT_EQ(connection.health(), QString());
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(native(path).constData(), &writer), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(writer, "DROP TABLE LOG_CPC", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    said = connection.health();
    EXPECT_TRUE(said.contains("LOG_CPC")) << said.toStdString();
}

}  // namespace
