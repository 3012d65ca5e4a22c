// Data-link files and opening the database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvSchema.h"
#include "zlvUdl.h"

namespace {

// Checks that data-link text is parsed the same from several encodings, and that a connection
// opened through such a file either finds its database or says why it cannot. The helpers put raw
// bytes, data links and empty databases on disk, and openError turns a failed open into its
// message, with an empty string for success. The start-up test rewrites one data-link file in
// place, step by step, so its order matters. utf16le copies QString's own 16-bit units, which are
// little-endian only on a little-endian host, and puts the mark FF FE in front on request.
QByteArray utf16le(const QString &s, bool bom) {
    QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    b.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    return b;
}

// Replaces whatever the file held. The bytes are on disk when this returns, because QFile closes
// in its destructor. A failed assertion leaves only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The tables are there but hold no rows, which is enough for openDataLink to accept the file.
void makeSchemaDb(const QString &path) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    zlv::Connection::registerExtensions(db);
    ASSERT_EQ(sqlite3_exec(db, zlv::schemaSql(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The connection is local and gone on return, so the next step of a test can replace the files.
QString openError(const QString &udl) {
    zlv::Connection c;
    try {
        c.openDataLink(udl);
    } catch (const zlv::Error &e) {
        return e.message();
    }
    return QString();
}

}  // namespace

TEST(DataLink, ParsesWhatWindowsWrites) {
    const QString text =
        "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Apps\\ZLVE.mdb;Persist Security "
        "Info=False\r\n";
    // UTF-16 with its mark, UTF-16 without it and single-byte text must give the same result, so
    // the parser has to recognise UTF-16 even when no mark announces it.
    for (const QByteArray &bytes : {utf16le(text, true), utf16le(text, false), text.toLatin1()}) {
        const zlv::DataLink l = zlv::parseDataLink(bytes);
        EXPECT_EQ(l.provider, "Microsoft.Jet.OLEDB.4.0");
        EXPECT_EQ(l.dataSource, "C:\\Apps\\ZLVE.mdb");
        // Property names are looked up in lower case, whatever case the file used.
        EXPECT_EQ(l.properties.value("persist security info"), "False");
    }
}

TEST(DataLink, KeysIgnoreCaseAndValuesMayBeQuoted) {
    // Spaces around a value are dropped, a semicolon inside double quotes does not end it, and an
    // equals sign inside single quotes belongs to it.
    const zlv::DataLink l = zlv::parseDataLink(
        QString::fromUtf8(
            "[oledb]\nPROVIDER = SQLite ; data source=\"Dados; Endereços/ZLVE.db\";X='a=b'\n")
            .toUtf8());
    EXPECT_EQ(l.provider, "SQLite");
    EXPECT_EQ(l.dataSource, QString::fromUtf8("Dados; Endereços/ZLVE.db"));
    EXPECT_EQ(l.properties.value("x"), "a=b");
}

TEST(DataLink, MalformedFilesAreRefused) {
    // In turn: an empty file, no properties at all, a key without a value, a quote left open and a
    // second Provider line.
    for (const char *bad :
         {"", "[oledb]\n; only comments\n", "[oledb]\nProvider\n", "[oledb]\nProvider='SQLite\n",
          "[oledb]\nProvider=SQLite\nProvider=Other\n"}) {
        EXPECT_THROW(zlv::parseDataLink(QByteArray(bad)), zlv::Error) << bad;
    }
}

TEST(Connection, StartUpFailuresSayWhatIsWrong) {
    QTemporaryDir dir;
    const QString udl = dir.filePath("ZLVE.udl");
    EXPECT_TRUE(openError(udl).contains("não encontrado"));

    // The data link is now sound and only the database it names is missing, so the message has to
    // change.
    writeFile(udl, zlv::makeSqliteDataLink("ZLVE.db"));
    EXPECT_TRUE(openError(udl).contains("Banco de dados não encontrado"));

    writeFile(dir.filePath("ZLVE.db"), QByteArray(4096, 'x'));
    EXPECT_TRUE(openError(udl).contains("não é um banco de dados") ||
                openError(udl).contains("file is not a database"))
        << openError(udl).toStdString();

    // A Jet source is recognised and answered with a message about conversion, unlike the unknown
    // provider in the next step, which is named back to the user.
    writeFile(
        udl, utf16le("[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=ZLVE.mdb\r\n", true));
    EXPECT_TRUE(openError(udl).contains("convertido")) << openError(udl).toStdString();

    writeFile(udl, utf16le("[oledb]\r\nProvider=MSDASQL;Data Source=x\r\n", true));
    EXPECT_TRUE(openError(udl).contains("MSDASQL"));

    writeFile(udl, utf16le("[oledb]\r\nProvider=SQLite\r\n", true));
    EXPECT_TRUE(openError(udl).contains("Data Source"));

    // A folder exists under the name of the database, so a bare check for existence would pass;
    // here some error is enough.
    QDir(dir.path()).mkdir("pasta.db");
    writeFile(udl, zlv::makeSqliteDataLink("pasta.db"));
    EXPECT_FALSE(openError(udl).isEmpty());

    // A SQLite file of something else.
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath("outro.db").toUtf8().constData(), &db);
    // SQLite writes nothing to a new file until something is stored, so the table is what makes
    // this a real database.
    sqlite3_exec(db, "CREATE TABLE clientes (id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    writeFile(udl, zlv::makeSqliteDataLink("outro.db"));
    EXPECT_TRUE(openError(udl).contains("não é um banco de dados de endereços"))
        << openError(udl).toStdString();
}

TEST(Connection, RelativeSourceIsBesideTheDataLinkAndIsReadOnly) {
    QTemporaryDir dir;
    // Accents, spaces and # in one folder name: in a URI the # would start a fragment and cut the
    // path short.
    const QString sub = dir.filePath(QString::fromUtf8("Endereçamento com espaço #1"));
    ASSERT_TRUE(QDir().mkpath(sub));
    makeSchemaDb(sub + "/ZLVE.db");
    const QString udl = sub + "/ZLVE.udl";
    writeFile(udl, zlv::makeSqliteDataLink("ZLVE.db"));
    const QString cwd = QDir::currentPath();
    // The working directory is moved elsewhere, so the open succeeds only if "ZLVE.db" is resolved
    // against the folder of the data link.
    QDir::setCurrent(QDir::tempPath());
    zlv::Connection c;
    ASSERT_NO_THROW(c.openDataLink(udl));
    QDir::setCurrent(cwd);
    char *err = nullptr;
    EXPECT_NE(sqlite3_exec(c.handle(), "INSERT INTO log_tipo_Logr VALUES ('Rua')", nullptr, nullptr,
                           &err),
              SQLITE_OK);
    sqlite3_free(err);
}
