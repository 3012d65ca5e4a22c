// A database at a path longer than SQLite's default limit (512 bytes) but
// legal on Linux opens; past the system's limit the message stays clear.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvTestSupport.h"

namespace {

TEST(LongPath, ADatabaseAtASixHundredFiftyOneBytePathOpens) {
    zlv::test::Fixture fixture;
    zlv::test::addAllUfs(fixture);
    fixture.build();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Folders of 100 bytes down to a path of 651 bytes.
    QString path = QDir(dir.path()).absolutePath();
    while (path.toUtf8().size() + 101 < 651 - 8) path += QLatin1Char('/') + QString(100, 'p');
    const int rest = 651 - int(path.toUtf8().size()) - 1 - 3;
    path += QLatin1Char('/') + QString(rest, 'z') + QStringLiteral(".db");
    ASSERT_EQ(QFile::encodeName(path).size(), 651);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QFile::copy(fixture.databasePath(), path));

    zlv::Connection c;
    c.openFile(path);
    ASSERT_TRUE(c.isOpen());
    EXPECT_EQ(c.fileName(), path);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c.handle(), "SELECT count(*) FROM LOG_FAIXA_UF", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 27);
    sqlite3_finalize(s);
}

TEST(LongPath, PastTheSystemsLimitTheMessageNamesThePath) {
    const QString path = QStringLiteral("/tmp/") + QString(5000, 'q') + QStringLiteral(".db");
    zlv::Connection c;
    try {
        c.openFile(path);
        ADD_FAILURE() << "opened";
    } catch (const zlv::Error &e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().left(200).toStdString();
    }
}

}  // namespace
