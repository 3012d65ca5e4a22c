// The zlve_collation extension that other tools load: a plain SQLite
// connection, and the sqlite3 shell, order names exactly as the program does,
// and an index another tool builds with it is the index the program reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvQuery.h"

namespace {

// Names whose order a binary or NOCASE collation gets wrong, with ties that
// only accents or case break.
const char *const kNames[] = {
    "Xique-Xique",   "Água Boa",  "agua boa",  "ÁGUA BOA",  "Agua Boa",   "Abadiânia",
    "Érico Cardoso", "Erechim",   "Ângulo",    "Angical",   "Açailândia", "Acajutiba",
    "Zé Doca",       "Óbidos",    "Oeiras",    "Ubá",       "Úrsula",     "Ñandu",
    "Itaú",          "Itaúna",    "Itaueira",  "São Paulo", "Sao Paulo",  "são paulo",
    "10 de Maio",    "2 Irmãos",  "Çarapó",    "Caruaru",   "ITÁ",        "ita",
    "Ita",           "Ita-Mirim", "Ita Mirim",
};

const char *const kOrdered = "SELECT LOC_NO FROM LOG_LOCALIDADE ORDER BY LOC_NO COLLATE PTBR";

QString extensionPath() {
    return QStringLiteral(ZLV_COLLATION_EXTENSION);
}

sqlite3 *openWithExtension(const QString &file, int flags) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, flags, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_enable_load_extension(db, 1), SQLITE_OK);
    char *error = nullptr;
    const int rc =
        sqlite3_load_extension(db, extensionPath().toUtf8().constData(), nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    return db;
}

QStringList column(sqlite3 *db, const char *sql) {
    QStringList out;
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

}  // namespace

TEST(CollationExtension, OtherToolsOrderNamesAsTheProgramDoes) {
    ASSERT_TRUE(QFileInfo::exists(extensionPath())) << extensionPath().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath("nomes.db");

    // Another tool writes the table and an index in the collation's order.
    sqlite3 *tool = openWithExtension(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(sqlite3_exec(tool,
                           "CREATE TABLE LOG_LOCALIDADE (LOC_NO TEXT COLLATE NOCASE);"
                           "CREATE INDEX IX_LOC_NO ON LOG_LOCALIDADE (LOC_NO COLLATE PTBR);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const char *name : kNames) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(tool, "INSERT INTO LOG_LOCALIDADE VALUES (?)", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    const QStringList byTool = column(tool, kOrdered);
    sqlite3_close(tool);

    // The program's order, through its own connection and query layer.
    QStringList byProgram;
    {
        zlv::Connection connection;
        connection.openFile(file);
        zlv::Query q;
        q.setConnection(&connection);
        q.setSql({QString::fromLatin1(kOrdered)});
        q.open();
        for (q.first(); !q.eof(); q.next()) byProgram << q.fieldByName("LOC_NO")->asString();
        q.close();
    }
    ASSERT_EQ(byProgram.size(), static_cast<int>(std::size(kNames)));
    EXPECT_EQ(byTool, byProgram);
    // Accented initials among their letters, not after "Z".
    EXPECT_LT(byProgram.indexOf(QString::fromUtf8("Água Boa")), byProgram.indexOf("Angical"));
    EXPECT_EQ(byProgram.last(), QString::fromUtf8("Zé Doca"));

    // The index the tool built is in the program's order.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    zlv::Connection::registerExtensions(raw);
    EXPECT_EQ(column(raw, "PRAGMA integrity_check"), QStringList{"ok"});
    sqlite3_close(raw);

    // The sqlite3 shell with ".load".
    const QString shell = QStandardPaths::findExecutable("sqlite3");
    if (shell.isEmpty()) GTEST_SKIP() << "no sqlite3 shell";
    QProcess p;
    p.start(shell, {"-readonly", file});
    p.write((".load " + extensionPath() + "\n" + kOrdered + ";\n").toUtf8());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString());
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              byProgram);
}

// SQLite refuses to replace a collation that a running statement sorts by:
// that refusal is an error, not a handle left without the program's order.
TEST(CollationExtension, RefusedRegistrationIsAnError) {
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    zlv::Connection::registerExtensions(raw);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(n TEXT); INSERT INTO t VALUES ('b'), ('a');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt *running = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(raw, "SELECT n FROM t ORDER BY n COLLATE PTBR", -1, &running, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
    EXPECT_THROW(zlv::Connection::registerExtensions(raw), zlv::Error);
    sqlite3_finalize(running);
    EXPECT_NO_THROW(zlv::Connection::registerExtensions(raw));
    sqlite3_close(raw);
}
