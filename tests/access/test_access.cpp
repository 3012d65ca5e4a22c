// The producer's Access database: a real Access file (written by an Access
// writer that has nothing to do with us) converted and compared value for
// value with its SQLite original; the program's start on its data link, with
// the CEP screen answering as on the original; bad files refused with their
// message and nothing left behind; zlve-import.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "zlvAccessCache.h"
#include "zlvAccessCheck.h"
#include "zlvAccessImport.h"
#include "zlvAccessStartup.h"
#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvConsultaCEP.h"
#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvMessages.h"
#include "zlvSettings.h"
#include "zlvTestSupport.h"
#include "zlvUdl.h"

namespace {

const QString kFixtures = QStringLiteral(ZLV_ACCESS_FIXTURES);

// The two fixture files hold the same data: the Access file is what gets converted, and the SQLite
// file is the reference its result is compared with.
QString fixtureMdb() {
    return kFixtures + QStringLiteral("/zelvaro-t4pz.mdb");
}
QString fixtureSqlite() {
    return kFixtures + QStringLiteral("/zelvaro-t4pz.sqlite3");
}

// An unreadable file gives the same empty result as an empty one, so callers that need the
// difference must check for it themselves.
QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
// Removing the old file first means that a link under this name is replaced and the file it points
// to is left alone. ASSERT_TRUE ends only this helper, not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile::remove(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}
QByteArray sha256(const QString &path) {
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
}
// Every file in a folder, hidden ones too.
QStringList filesIn(const QString &dir) {
    // Hidden and System widen the listing to dot files, broken links and special files, so
    // leftovers of those kinds show up too. A folder that does not exist gives an empty list, the
    // same as an empty folder.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The fixture's own pass phrase and code table.
zlv::Settings fixtureSettings() {
    zlv::Settings s;
    s.passPhrase = QStringLiteral("t4pz");
    // Each four-character string holds two neighbouring entries of the table: "ZYML" becomes "ZY"
    // and "ML". The ten strings therefore give twenty entries, and their order matters, as the
    // import test shows by swapping two of them.
    for (const char *row :
         {"ZYML", "OPIF", "QY78", "F5M0", "NXYN", "J3LV", "F7F4", "UZCR", "9A1N", "X8F3"}) {
        s.codeTable << QString::fromLatin1(row, 2) << QString::fromLatin1(row + 2, 2);
    }
    s.makerName = QStringLiteral("Quelmar");
    s.makerAddress = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    s.telephones = QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    s.contactUrl = QStringLiteral("https://example.com/");
    return s;
}

// Builds the kind of data link a Windows installation has, with the Jet provider and the given
// path. The path may be a Windows one that does not exist on this machine.
QByteArray jetDataLink(const QString &dataSource) {
    return zlv::makeDataLink(
        QStringLiteral(
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False")
            .arg(dataSource));
}

// ---------------------------------------------------------------------------
// Reading a SQLite database table by table, values tagged with their type.

class Db {
public:
    // Opened read-only, so that looking at a database cannot change it. The extensions are
    // registered because the converted tables use the PTBR collation, and SQLite refuses to
    // prepare a statement that needs a collation the connection does not know.
    explicit Db(const QString &path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        zlv::Connection::registerExtensions(m_db);
    }
    ~Db() { sqlite3_close_v2(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // The first column as plain text.
    QStringList column(const QString &sql) {
        // Drops the type tag and keeps everything after the first colon: "int:12" becomes "12". A
        // NULL has no colon and comes out as an empty string, so this method cannot tell NULL from
        // ''; rows() can.
        QStringList out;
        for (const QStringList &row : rows(sql)) out << row.value(0).section(QLatin1Char(':'), 1);
        return out;
    }
    // Each value as "type:text": NULL, 12 and '12' and '' all differ.
    std::vector<QStringList> rows(const QString &sql) {
        std::vector<QStringList> out;
        sqlite3_stmt *s = nullptr;
        // A failed prepare leaves the statement null, so the loop below is skipped and an empty
        // result is returned along with the reported failure.
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr), SQLITE_OK)
            << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // The type is read before the text, because asking for the text may convert the
                // value, and SQLite leaves the reported type undefined after a conversion.
                const int type = sqlite3_column_type(s, c);
                const QString text =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                      sqlite3_column_bytes(s, c));
                // Only NULL and integers have tags of their own; a real number or a blob would
                // also be tagged "text:".
                row << (type == SQLITE_NULL      ? QStringLiteral("null")
                        : type == SQLITE_INTEGER ? QStringLiteral("int:") + text
                                                 : QStringLiteral("text:") + text);
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

// ---------------------------------------------------------------------------
// The CEP screen as a user drives it: the digits typed, Enter, and every
// visible tab's grid read as drawn.

QStringList cepScreenAnswers(const QStringList &typed) {
    // Returns one flat list of lines: for each number typed, a summary line with the labels, then
    // a heading and the rows of each visible tab. Two connections holding the same data must give
    // equal lists, which is how the start-up test compares them.
    QStringList out;
    for (const QString &digits : typed) {
        // A new screen for every number, so that no result of one search can colour the next.
        QPointer<TfrmConsultaCEP> screen = new TfrmConsultaCEP();
        frmConsultaCEP = screen;
        screen->show();
        auto *edt = screen->findChild<QLineEdit *>(QStringLiteral("edtCep"));
        auto *tabs = screen->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        auto *grid = screen->findChild<zlv::DBGrid *>(QStringLiteral("dbgResultado"));
        if (!edt || !tabs || !grid) {
            ADD_FAILURE() << "CEP screen controls not found";
            return out;
        }
        edt->setFocus();
        // The digits go in as single key presses and are followed by Enter, so whatever the field
        // does while a user types also happens here.
        QTest::keyClicks(edt, digits);
        QTest::keyClick(edt, Qt::Key_Return);
        QString line = digits + QStringLiteral(" =>");
        for (const char *name :
             {"lblResultadoPesquisa", "lblqtdeRegistro", "lblComplemento", "lblMensagem"}) {
            if (auto *l = screen->findChild<QLabel *>(QLatin1String(name))) {
                // A hidden label adds an empty part instead of being left out, so a label shown on
                // one side and hidden on the other makes the two lists differ, and the parts keep
                // their positions.
                line += QStringLiteral(" | ") + (l->isVisible() ? l->text() : QString());
            }
        }
        out << line;
        for (int t = 0; t < tabs->count(); ++t) {
            if (!tabs->isTabVisible(t)) continue;
            // There is a single grid for all tabs, so the tab has to be made current before its
            // rows are read.
            tabs->setCurrentIndex(t);
            out << QStringLiteral("tab %1: %2 rows").arg(tabs->tabText(t)).arg(grid->rowCount());
            for (int r = 0; r < grid->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < grid->columnCount(); ++c) cells << grid->cellText(r, c);
                out << cells.join(QStringLiteral(" ; "));
            }
        }
        delete screen.data();
        frmConsultaCEP = nullptr;
    }
    return out;
}

// Counts the preparation dialogs shown, and can press their Cancel.
class DialogWatcher : public QObject {
public:
    // Filtering on the application object shows this class the events of every widget, including a
    // dialog that is created and destroyed inside openDataLink, where the test has no hold on it.
    DialogWatcher() { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }
    int shown = 0;
    QString label;
    bool cancel = false;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        // Counted when it is shown and recognised by its object name, so a dialog that is built
        // but never appears does not count.
        if (e->type() == QEvent::Show && o->objectName() == QLatin1String("dlgPreparandoBanco")) {
            if (auto *d = qobject_cast<QProgressDialog *>(o)) {
                ++shown;
                label = d->labelText();
                if (cancel) d->cancel();
            }
        }
        // The event is never swallowed; the dialog goes on to appear, or to be cancelled, as it
        // would without the watcher.
        return false;
    }
};

// ---------------------------------------------------------------------------

class AccessTest : public ::testing::Test {
protected:
    // The fixture's checksum is taken before each test and compared after it. All tests share that
    // one file, so a conversion that wrote to its source would spoil the tests after it.
    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(fixtureMdb())) << "fixture not unpacked";
        ASSERT_TRUE(m_tmp.isValid());
        m_sourceSum = sha256(fixtureMdb());
    }
    void TearDown() override { EXPECT_EQ(sha256(fixtureMdb()), m_sourceSum); }

    QString path(const QString &name) const { return m_tmp.filePath(name); }
    // A writable copy of the fixture.
    QString copyOfFixture(const QString &name) {
        const QString to = path(name);
        QDir().mkpath(QFileInfo(to).absolutePath());
        // Written as a new file from the fixture's bytes instead of being copied with QFile::copy,
        // so a read-only fixture does not give a read-only copy.
        writeAll(to, readAll(fixtureMdb()));
        return to;
    }

    QTemporaryDir m_tmp;
    QByteArray m_sourceSum;
    zlv::MessageRecorder m_messages;  // no message box waits for a click
};

// The table and column names are taken from the original, so anything missing from the converted
// file makes a query fail, while extra tables in it are not looked at.
TEST_F(AccessTest, EveryTableAndValueComesThroughUnchanged) {
    const QString mdb = copyOfFixture(QStringLiteral("in/ZLVE.mdb"));
    const QByteArray before = sha256(mdb);
    const QString out = path(QStringLiteral("out/ZLVE.db"));
    QDir().mkpath(path(QStringLiteral("out")));
    const zlv::access::ConversionResult result = zlv::access::convertAccessDatabase(mdb, out);
    EXPECT_EQ(sha256(mdb), before);
    EXPECT_EQ(result.format, QStringLiteral("Jet 4 (Access 2000-2003)"));
    // The database must be the only file in the folder: a journal or a partial file left beside it
    // would fail here.
    EXPECT_EQ(filesIn(path(QStringLiteral("out"))), QStringList{QStringLiteral("ZLVE.db")});

    Db original(fixtureSqlite());
    Db converted(out);
    const QStringList tables = original.column(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite%'"));
    ASSERT_EQ(tables.size(), 13);
    for (const QString &table : tables) {
        const QStringList columns =
            original.column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
        // The columns are named one by one and in the original's order, so the converted table may
        // hold them in another order without upsetting the comparison.
        const QString select =
            QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table);
        std::vector<QStringList> a = original.rows(select), b = converted.rows(select);
        // An empty table would compare equal without proving anything, so each of the thirteen
        // must have rows.
        ASSERT_FALSE(a.empty()) << table.toStdString();
        EXPECT_EQ(result.rows.value(table), qint64(a.size())) << table.toStdString();
        // Without ORDER BY, SQLite promises no order, so both sides are sorted. Duplicates are
        // kept, so a row that was doubled or dropped still shows in the sizes or the values.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a.size(), b.size()) << table.toStdString();
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << table.toStdString() << " row " << i;
        }
    }

    // What the comparison above must have seen: NULL and '' side by side,
    // accents, integers, dates as ISO text.
    EXPECT_NE(converted.column("SELECT count(*) FROM LOG_FAIXA_UF WHERE UFE_RAD2_INI IS NULL")[0],
              "0");
    EXPECT_NE(converted.column("SELECT count(*) FROM LOG_FAIXA_UF WHERE UFE_RAD2_INI = ''")[0],
              "0");
    EXPECT_NE(converted.column("SELECT count(*) FROM LOG_LOCALIDADE WHERE LOC_NO = 'Goiânia'")[0],
              "0");
    // Dates stored as ISO text sort in calendar order, so the last row is the newest one.
    EXPECT_EQ(converted.rows("SELECT versao, data FROM log_controle ORDER BY data").back(),
              QStringList({"text:Versão 12", "text:2025-03-17"}));
    EXPECT_EQ(converted.column("SELECT typeof(LOC_NU_SEQUENCIAL) FROM LOG_LOCALIDADE LIMIT 1"),
              QStringList{"integer"});

    // Our indexes, our name collation and the planner's statistics.
    const QStringList indexes = converted.column(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%'");
    EXPECT_GE(indexes.size(), 20);
    EXPECT_TRUE(
        converted.column("SELECT sql FROM sqlite_master WHERE name = 'LOG_LOCALIDADE'")[0].contains(
            "COLLATE PTBR"));
    // sqlite_stat1 is filled by ANALYZE, so rows in it show that the statistics were gathered
    // during the conversion.
    EXPECT_NE(converted.column("SELECT count(*) FROM sqlite_stat1")[0], "0");
    EXPECT_EQ(converted.column("PRAGMA integrity_check"), QStringList{"ok"});
}

// The program's own road: the data link of a Windows installation, the
// conversion behind the dialog, the CEP screen, a second start, a change.
TEST_F(AccessTest, StartsOnTheDataLinkAndAnswersAsTheOriginal) {
    // The folder name has a space and an accented letter, so the paths are also tested through the
    // encoding and quoting they meet on the way.
    const QString dir = path(QStringLiteral("Programas/Endereçamento Zelvaro"));
    const QString mdb = copyOfFixture(QStringLiteral("Programas/Endereçamento Zelvaro/ZLVE.mdb"));
    const QString udl = dir + QStringLiteral("/ZLVE.udl");
    // The link names a path on drive C, while the file really lies beside the link. Opening has to
    // fall back to the file of that name in the link's own folder.
    writeAll(udl, jetDataLink(QStringLiteral("C:\\Arquivos de Programas\\Zelvaro\\ZLVE.mdb")));
    const QString cache = path(QStringLiteral("cache"));
    // Sends the cache into the test's temporary folder, so a copy in the user's real cache is
    // neither used nor removed.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QByteArray before = sha256(mdb);

    zlv::setSettings(fixtureSettings());
    zlv::MontarTabelaChave(fixtureSettings().codeTable);
    // Registers the opener that converts Access files; a Connection uses it when a data link leads
    // to one. It is shared by all connections, hence the reset at the end of the test.
    zlv::installAccessOpening(nullptr);
    DialogWatcher dialogs;

    zlv::Connection connection;
    connection.openDataLink(udl);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_TRUE(dialogs.label.startsWith(QString::fromUtf8("Preparando o banco de dados…")));
    const QString copy = connection.fileName();
    EXPECT_TRUE(copy.startsWith(QDir(cache).absolutePath())) << copy.toStdString();
    EXPECT_EQ(sha256(mdb), before);

    // The CEP screen's examples, and prefixes that surely find rows.
    QStringList typed{"032", "70150", "34515410", "47850-991"};
    {
        Db original(fixtureSqlite());
        zlv::CipherComponent cipher;
        const QString street = original.column("SELECT CEP FROM LOG_LOGRADOURO LIMIT 1")[0];
        const QString user = original.column("SELECT CEP FROM LOG_GRANDE_USUARIO LIMIT 1")[0];
        // CEPs are stored encrypted, so real ones are decrypted first and then cut to the five or
        // three digits a user might type. Taken from existing rows, these prefixes are sure to
        // match something.
        typed << cipher.decrypt("t4pz", street).left(5) << cipher.decrypt("t4pz", user)
              << cipher.decrypt("t4pz", street).left(3);
    }
    // The screen works on the shared connection, so the same function is run twice with only that
    // connection exchanged between the runs.
    zlv::setSharedConnection(&connection);
    const QStringList fromAccess = cepScreenAnswers(typed);
    zlv::Connection sqlite;
    sqlite.openFile(fixtureSqlite());
    zlv::setSharedConnection(&sqlite);
    const QStringList fromSqlite = cepScreenAnswers(typed);
    zlv::setSharedConnection(nullptr);
    EXPECT_EQ(fromAccess, fromSqlite);
    // Each number typed gives one summary line, seven in all. More than ten lines means that at
    // least four lines of tabs or rows came with them, so the two lists cannot be equal just
    // because both found nothing.
    EXPECT_GT(fromAccess.size(), typed.size() + 3) << "no lookup found anything";

    // Started again: the copy is opened at once.
    const QDateTime written = QFileInfo(copy).lastModified();
    {
        zlv::Connection again;
        again.openDataLink(udl);
        // The counter has not moved and the copy keeps its time stamp, so the second start neither
        // converted nor rewrote anything.
        EXPECT_EQ(dialogs.shown, 1);
        EXPECT_EQ(again.fileName(), copy);
        EXPECT_EQ(QFileInfo(copy).lastModified(), written);
    }

    // A copy cut short (a disk that filled, a hand-made copy) is made again
    // rather than failing every start.
    connection.close();
    // The start of the file stays sound and only its end is gone, so finding a file under the
    // right name cannot be enough to accept it. The connection is closed first, so no open handle
    // is left on the shortened file.
    ASSERT_TRUE(QFile::resize(copy, QFileInfo(copy).size() / 2));
    {
        zlv::Connection again;
        again.openDataLink(udl);
        EXPECT_EQ(dialogs.shown, 2);
        EXPECT_EQ(again.fileName(), copy);
        EXPECT_EQ(Db(copy).column("PRAGMA integrity_check"), QStringList{"ok"});
    }

    // The producer ships a new file: converted again, the old copy goes.
    {
        QFile f(mdb);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Only the modification time moves; the bytes are the same, as the checksum below
        // confirms. That alone must give the copy a new name and a new conversion.
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }
    zlv::Connection changed;
    changed.openDataLink(udl);
    EXPECT_EQ(dialogs.shown, 3);
    EXPECT_NE(changed.fileName(), copy);
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The old copy is removed once the new one is there, so the cache does not grow with every
    // file the producer ships.
    EXPECT_EQ(filesIn(QFileInfo(copy).absolutePath()).size(), 1);
    EXPECT_EQ(sha256(mdb), before);
    changed.close();

    // Cancel ends the preparation with nothing half-written in the cache.
    {
        QFile f(mdb);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Two minutes ahead, so that the stamp differs from the one minute given before; with the
        // same stamp the existing copy would be used and there would be nothing to cancel.
        f.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime);
    }
    dialogs.cancel = true;
    zlv::Connection cancelled;
    EXPECT_THROW(cancelled.openDataLink(udl), zlv::Cancelled);
    EXPECT_FALSE(cancelled.isOpen());
    // The copy from the earlier conversion may rightly still be here, so only partial files and
    // locks count as leftovers.
    for (const QString &f : filesIn(QFileInfo(copy).absolutePath())) {
        EXPECT_FALSE(f.contains(".partial")) << f.toStdString();
        EXPECT_FALSE(f.endsWith(".lock")) << f.toStdString();
    }
    zlv::Connection::setAccessOpener({});
}

TEST_F(AccessTest, AMissingFileIsNamedInBothPlaces) {
    const QString udl = path(QStringLiteral("ZLVE.udl"));
    writeAll(udl, jetDataLink(QStringLiteral("C:\\Arquivos de Programas\\Zelvaro\\ZLVE.mdb")));
    zlv::installAccessOpening(nullptr);
    zlv::Connection c;
    try {
        c.openDataLink(udl);
        ADD_FAILURE() << "opened without a file";
    } catch (const zlv::Error &e) {
        // The message must name both the path written in the link and the place beside the link
        // that was tried instead, so the user can see where the file is expected.
        EXPECT_TRUE(e.message().contains("C:\\Arquivos de Programas\\Zelvaro\\ZLVE.mdb"));
        EXPECT_TRUE(e.message().contains(QDir(m_tmp.path()).filePath("ZLVE.mdb")))
            << e.message().toStdString();
    }
    zlv::Connection::setAccessOpener({});
}

// ---------------------------------------------------------------------------
// Bad files, each made from the fixture: the message, and nothing left.

QByteArray utf16(const char *text) {
    // Gives the UTF-16 bytes in the machine's own byte order and without a terminator, two for
    // each character. This is the form in which the names are searched for in the raw file.
    const QString s = QString::fromLatin1(text);
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// Replaces the first run of bytes; the file keeps its length.
QByteArray replaced(QByteArray bytes, const QByteArray &from, const QByteArray &to) {
    // The length is kept only if both byte strings are equally long, which every caller must see
    // to; otherwise all later pages would shift. Only the first match is changed, so the pattern
    // has to be specific enough to hit the right place.
    const qsizetype at = bytes.indexOf(from);
    EXPECT_GE(at, 0) << "pattern not in the fixture";
    if (at >= 0) bytes.replace(at, from.size(), to);
    return bytes;
}

// Writes a database password into page 0 as Jet 4 keeps it.
QByteArray withPassword(QByteArray bytes, const QByteArray &password) {
    static const quint16 mask[20] = {0x6aba, 0x37ec, 0xd561, 0xfa9c, 0xcffa, 0xe628, 0x272f,
                                     0x608a, 0x0568, 0x367b, 0xe3c9, 0xb1df, 0x654b, 0x4313,
                                     0x3ef3, 0x33b1, 0xf008, 0x5b79, 0x24ae, 0x2a7c};
    // Reads a little-endian 16-bit word. The casts to quint8 matter: where char is signed, a byte
    // such as 0xEC would otherwise spread its sign over the high half.
    auto get = [&](int at) { return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8)); };
    // The word at 0x66 belongs to the same masked field as the password: 0x42 + 2 * 18 = 0x66,
    // which is why mask entry 18 undoes it. A password must stay shorter than nineteen characters,
    // or it would overwrite this word.
    const quint16 magic = get(0x66) ^ mask[18];
    for (int i = 0; i < password.size(); ++i) {
        quint16 c = quint8(password[i]);
        // A character is at most 0xFF, so the test is true exactly when the magic word has
        // something in its high byte. Otherwise the character is stored with the mask alone.
        if ((c ^ magic) > 0xFF) c ^= magic;
        const quint16 stored = c ^ mask[i];
        bytes[0x42 + 2 * i] = char(stored & 0xFF);
        bytes[0x42 + 2 * i + 1] = char(stored >> 8);
    }
    return bytes;
}

TEST_F(AccessTest, BadFilesAreRefusedWithTheirMessageAndLeaveNothing) {
    const QByteArray good = readAll(fixtureMdb());
    const int page = 4096;
    // The content is produced by a function, so the large files are built one at a time, when
    // their case runs. The message is a fragment that must occur in the error; stems such as
    // "truncad" match whatever ending follows.
    struct Case {
        const char *name;
        std::function<QByteArray()> make;
        const char *message;
    };
    QByteArray zeroed = good;
    // Clears pages 600 to 699, bytes 2457600 to 2867199. The file keeps its length, so the damage
    // can only be found by reading the pages, not from the size.
    zeroed.replace(600 * page, 100 * page, QByteArray(100 * page, '\0'));
    QByteArray newer = good;
    newer[0x14] = 0x09;
    // The catalog's table definition (page 2) overwritten by a data page:
    // the catalog cannot be read, and the message still names the engine.
    QByteArray noCatalog = good;
    // Page 2 is the range 8192 to 12287; it gets the bytes of page 1, a page that is well formed
    // but of the wrong kind.
    noCatalog.replace(2 * page, page, good.mid(page, page));
    const Case cases[] = {
        {"text file", [] { return QByteArray("Provider=nada\r\n"); },
         "não é um banco de dados Access"},
        {"empty file", [] { return QByteArray(); }, "não é um banco de dados Access"},
        {"SQLite file", [] { return readAll(fixtureSqlite()); }, "não é um banco de dados Access"},
        {"cut inside a page", [&] { return good.left(good.size() / 2 + 100); }, "truncad"},
        {"cut at a page", [&] { return good.left((good.size() / page / 2) * page); }, "truncad"},
        {"pages overwritten", [&] { return zeroed; }, "danificad"},
        {"unknown engine version", [&] { return newer; }, "formato que o Zelvaro não lê"},
        {"password", [&] { return withPassword(good, "segredo"); }, "protegido por senha"},
        {"catalog unreadable", [&] { return noCatalog; },
         "(Jet 4 (Access 2000-2003)) está truncado ou danificado"},
        {"table missing",
         [&] { return replaced(good, utf16("log_controle"), utf16("log_controlX")); },
         "não tem a tabela log_controle"},
        {"column missing",
         [&] {
             // The two names stand next to each other in the table definition, with the second
             // one's length between them: 12 bytes for six UTF-16 characters. Searching for the
             // pair hits this table and not another one with a column called UFE_NO. The explicit
             // size 2 is needed because the second length byte is zero, which would end a plain C
             // string.
             return replaced(good, utf16("UFE_SG") + QByteArray("\x0c\x00", 2) + utf16("UFE_NO"),
                             utf16("UFE_SG") + QByteArray("\x0c\x00", 2) + utf16("UFE_NX"));
         },
         "não tem a coluna UFE_NO na tabela LOG_FAIXA_UF"},
        // The names swapped: UF names land in the two-letter UF column.
        {"text longer than its width",
         [&] {
             return replaced(good, utf16("UFE_SG") + QByteArray("\x0c\x00", 2) + utf16("UFE_NO"),
                             utf16("UFE_NO") + QByteArray("\x0c\x00", 2) + utf16("UFE_SG"));
         },
         "coluna UFE_SG"},
        {"CEP not Base64", [&] { return replaced(good, "2nc2hE+tGfw=", "2nc2hE*tGfw="); },
         "Base64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and cache, so leftovers of one cannot be blamed on another.
        const QString caseDir = path(QString::fromLatin1(c.name));
        const QString cacheDir = caseDir + QStringLiteral("/cache");
        QDir().mkpath(cacheDir);
        const QString mdb = caseDir + QStringLiteral("/ZLVE.mdb");
        writeAll(mdb, c.make());
        const QByteArray before = sha256(mdb);
        zlv::access::CacheOptions options;
        options.cacheDir = cacheDir;
        try {
            zlv::access::convertedCopy(mdb, options);
            ADD_FAILURE() << "accepted";
        } catch (const zlv::Error &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << e.message().toStdString();
            // Besides the reason, the message must name the file, so the user knows which database
            // was refused.
            EXPECT_TRUE(e.message().contains(mdb)) << e.message().toStdString();
        }
        EXPECT_EQ(filesIn(cacheDir), QStringList());
        EXPECT_EQ(sha256(mdb), before);
    }
}

TEST_F(AccessTest, AFullDiskOrACancelLeavesNothing) {
    const QString mdb = copyOfFixture(QStringLiteral("ZLVE.mdb"));
    const QString cacheDir = path(QStringLiteral("cache"));
    QDir().mkpath(cacheDir);
    zlv::access::CacheOptions full;
    full.cacheDir = cacheDir;
    // Two megabytes, about a fifth of what is needed, so the limit strikes in the middle of the
    // writing, when a partial file already exists and has to be cleared away.
    full.maxBytes = 2 * 1024 * 1024;  // the copy needs about 10 MB
    try {
        zlv::access::convertedCopy(mdb, full);
        ADD_FAILURE() << "wrote past a full disk";
    } catch (const zlv::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Espaço em disco insuficiente em " +
                                           QDir(cacheDir).absolutePath()))
            << e.message().toStdString();
    }
    EXPECT_EQ(filesIn(cacheDir), QStringList());

    zlv::access::CacheOptions cancel;
    cancel.cacheDir = cacheDir;
    int calls = 0;
    cancel.progress = [&](const zlv::access::ConversionProgress &p) {
        EXPECT_LE(p.rowsDone, p.rowsTotal);
        // Returning false asks for the cancel. Calls one and two give true and the third gives
        // false, since 3 < 3 does not hold. The count of exactly three checked below shows that
        // the callback is not called again after it has refused.
        return ++calls < 3;
    };
    EXPECT_THROW(zlv::access::convertedCopy(mdb, cancel), zlv::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(filesIn(cacheDir), QStringList());
}

TEST_F(AccessTest, ACacheThatCannotBeWrittenGivesATemporaryCopyAndSaysSo) {
    const QString mdb = copyOfFixture(QStringLiteral("ZLVE.mdb"));
    // A file where the folder should be: no folder can be made there, not
    // even by an administrator.
    writeAll(path(QStringLiteral("blocked")), "x");
    zlv::access::CacheOptions options;
    options.cacheDir = path(QStringLiteral("blocked/cache"));
    QStringList notices;
    options.notice = [&](const QString &m) { notices << m; };
    const QString copy = zlv::access::convertedCopy(mdb, options);
    // One notice for the whole conversion. It must name the folder that could not be used and say
    // that the copy is a temporary one.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(options.cacheDir)) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("temporária"));
    EXPECT_TRUE(copy.startsWith(QDir::tempPath())) << copy.toStdString();
    // The temporary copy is opened as well, to show that it is a usable database and not just a
    // path.
    zlv::Connection c;
    c.openFile(copy);
    EXPECT_TRUE(c.isOpen());
}

// ---------------------------------------------------------------------------
// The copy the program makes at start-up: checked as the producer's tool
// checks it, trusted only when it is the copy of this very file, made once
// when two programs start together.

class AccessCacheTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        zlv::MontarTabelaChave(m_settings.codeTable);
        m_options.cacheDir = path(QStringLiteral("cache"));
        // The options hold a pointer to m_settings, not a copy, so a test that changes the pass
        // phrase changes what the next conversion checks against.
        m_options.settings = &m_settings;
        m_options.progress = [this](const zlv::access::ConversionProgress &p) {
            // Reports that carry a message tell of waiting for another process; those without one
            // come from a conversion at work. Only the latter are counted, which is how copyOf
            // knows whether it converted or was handed an existing copy.
            if (p.message.isEmpty()) ++m_conversionReports;
            return true;
        };
    }
    // Converts, and says whether a conversion ran.
    QString copyOf(const QString &mdb, bool *converted = nullptr) {
        const int before = m_conversionReports;
        const QString copy = zlv::access::convertedCopy(mdb, m_options);
        if (converted) *converted = m_conversionReports > before;
        return copy;
    }
    // Converts the given bytes as an Access file, expects a refusal and returns its message. It
    // also checks that the cache is empty, so it can be used only while no good copy has been made
    // in the same cache.
    QString refused(const QByteArray &bytes) {
        const QString mdb = path(QStringLiteral("bad/ZLVE.mdb"));
        QDir().mkpath(path(QStringLiteral("bad")));
        writeAll(mdb, bytes);
        try {
            copyOf(mdb);
        } catch (const zlv::Error &e) {
            EXPECT_EQ(filesIn(m_options.cacheDir), QStringList());
            return e.message();
        }
        ADD_FAILURE() << "accepted";
        return {};
    }

    zlv::Settings m_settings = fixtureSettings();
    zlv::access::CacheOptions m_options;
    // A plain int is enough because these conversions are run one at a time; the test with two
    // threads brings its own atomic counters.
    int m_conversionReports = 0;
};

// The fixture with the first street's LOG_KEY_KVO NULL. Jet 4 ends each row
// with its null mask, a bit per column set when the value is there; the row
// is the one that holds the key's text on its data page (the page's row
// offsets from byte 14, the first row ending at the page's end), and
// LOG_KEY_KVO is the table's twelfth column.
QByteArray withNullKey(QByteArray mdb) {
    const qsizetype at = mdb.indexOf("F4X8F3NXVLYZFIXN");
    const qsizetype page = at - at % 4096;
    const auto u16 = [&](qsizetype i) {
        return int(quint8(mdb[i])) | int(quint8(mdb[i + 1])) << 8;
    };
    const int rows = u16(page + 12);
    for (int k = 0; k < rows; ++k) {
        const qsizetype start = page + (u16(page + 14 + 2 * k) & 0x1FFF);
        const qsizetype end = page + (k == 0 ? 4096 : (u16(page + 14 + 2 * (k - 1)) & 0x1FFF));
        if (at < start || at >= end) continue;
        const qsizetype mask = end - (u16(start) + 7) / 8;
        const int column = 11;
        mdb[mask + column / 8] = char(quint8(mdb[mask + column / 8]) & ~(1 << (column % 8)));
        return mdb;
    }
    ADD_FAILURE() << "the key's row is not on its page";
    return mdb;
}

TEST_F(AccessCacheTest, CepsAndKeysAreCheckedAsTheProducersToolChecksThem) {
    const QByteArray good = readAll(fixtureMdb());
    // Still Base64, no longer a CEP under the pass phrase.
    QString m = refused(replaced(good, "2nc2hEq/c78=", "3nc2hEq/c78="));
    EXPECT_TRUE(m.contains("tem um CEP que não se decifra em oito dígitos")) << m.toStdString();
    EXPECT_TRUE(m.contains("tabela LOG_LOGRADOURO, linha 1 (LOG_NU_SEQUENCIAL 1), coluna CEP"))
        << m.toStdString();
    m = refused(replaced(good, "F4X8F3NXVLYZFIXN", "F4X8F3NXVLYZFIXQ"));
    EXPECT_TRUE(m.contains("chave de busca que não é a do CEP")) << m.toStdString();
    EXPECT_TRUE(m.contains("LOG_NU_SEQUENCIAL 1), coluna LOG_KEY_KVO")) << m.toStdString();
    // A NULL key is no key of the CEP either.
    m = refused(withNullKey(good));
    EXPECT_TRUE(m.contains("chave de busca que não é a do CEP")) << m.toStdString();
    EXPECT_TRUE(m.contains("LOG_NU_SEQUENCIAL 1), coluna LOG_KEY_KVO")) << m.toStdString();

    // Under another pass phrase no CEP decrypts: the settings are named.
    m_settings.passPhrase = QStringLiteral("rmow");
    m = refused(good);
    EXPECT_TRUE(m.contains("PassPhrase em ZLVE.ini")) << m.toStdString();
}

TEST_F(AccessCacheTest, AFileUnderTheCopysNameIsUsedOnlyWhenItIsThatCopy) {
    const QString mdb = copyOfFixture(QStringLiteral("ZLVE.mdb"));
    bool converted = false;
    const QString copy = copyOf(mdb, &converted);
    ASSERT_TRUE(converted);
    // The copy records the full path of the file it was made from. The sweep at the end of this
    // test depends on knowing whether a copy's source still exists.
    EXPECT_EQ(Db(copy).column("SELECT origem FROM ZLV_ORIGEM"),
              QStringList{QFileInfo(mdb).absoluteFilePath()});
    const QByteArray real = readAll(copy);

    // A database of addresses planted under the name: converted over.
    writeAll(copy, readAll(fixtureSqlite()));
    // The path is the same as before because the name depends on the source and not on what lies
    // in the cache; the planted file has been replaced in place.
    EXPECT_EQ(copyOf(mdb, &converted), copy);
    EXPECT_TRUE(converted);
    // The application id in the database header marks a file as one of the program's copies; the
    // planted database did not become one just by having the right name.
    EXPECT_EQ(Db(copy).column("PRAGMA application_id"),
              QStringList{QString::number(zlv::access::kCopyApplicationId)});

    // A link under the name, to a file that is the real copy: not followed,
    // and the file it names is left as it was.
    const QString elsewhere = path(QStringLiteral("elsewhere.db"));
    writeAll(elsewhere, real);
    QFile::remove(copy);
    // The link leads to perfectly good content, so being refused can only be due to its being a
    // link. The old copy is removed first, as QFile::link does not replace an existing file.
    ASSERT_TRUE(QFile::link(elsewhere, copy));
    EXPECT_EQ(copyOf(mdb, &converted), copy);
    EXPECT_TRUE(converted);
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(readAll(elsewhere), real);

    // The copy itself is used as it is.
    EXPECT_EQ(copyOf(mdb, &converted), copy);
    EXPECT_FALSE(converted);

    // A copy whose source is gone is removed when another copy is made.
    const QString other = copyOfFixture(QStringLiteral("outro/ZLVE.mdb"));
    // Another source path gives a second copy in the same cache, under a name of its own.
    const QString otherCopy = copyOf(other);
    ASSERT_TRUE(QFileInfo::exists(otherCopy));
    ASSERT_TRUE(QFile::remove(other));
    {
        QFile f(mdb);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }
    // The new time stamp forces a conversion, and this is the moment when old copies are swept
    // out. Both the earlier copy of this file and the orphan of the deleted source must go, which
    // leaves a single file.
    const QString newer = copyOf(mdb, &converted);
    EXPECT_TRUE(converted);
    EXPECT_EQ(filesIn(m_options.cacheDir), QStringList{QFileInfo(newer).fileName()});
}

// The copy is the database served: finding it again (another thread of the
// service opening the data link) reads it through SQLite only, so a reader
// of the copy keeps its lock (closing any other descriptor of the file
// would drop it, and a writer could change pages under the reader).
TEST_F(AccessCacheTest, FindingTheCopyAgainLeavesItsReadersTheirLock) {
    const QString mdb = copyOfFixture(QStringLiteral("ZLVE.mdb"));
    const QString copy = copyOf(mdb);
    zlv::Connection reader;
    reader.openFile(copy);
    const zlv::Connection::Statement st = reader.statement("SELECT CEP FROM LOG_LOCALIDADE");
    ASSERT_EQ(sqlite3_step(st.stmt), SQLITE_ROW);
    bool converted = true;
    EXPECT_EQ(copyOf(mdb, &converted), copy);
    EXPECT_FALSE(converted);
    EXPECT_FALSE(zlv::test::anotherProcessCanWrite(copy));
    sqlite3_reset(st.stmt);
    reader.close();
    EXPECT_TRUE(zlv::test::anotherProcessCanWrite(copy));
}

TEST_F(AccessCacheTest, AWaitForAnotherConversionIsShownAndBounded) {
    const QString mdb = copyOfFixture(QStringLiteral("ZLVE.mdb"));
    QDir().mkpath(m_options.cacheDir);
    // The lock's name is built from the copy's name, which depends on the source and the settings,
    // so only conversions of the same file under the same settings wait for each other.
    const QString lockPath =
        QDir(m_options.cacheDir).filePath(zlv::access::cachedCopyName(mdb, &m_settings)) + ".lock";
    // A stale lock of an old kind, naming a live process: no obstacle.
    writeAll(lockPath, QByteArray::number(qint64(getppid())) + "\nhost\n");
    bool converted = false;
    const QString copy = copyOf(mdb, &converted);
    EXPECT_TRUE(converted);
    // With the copy gone the next call has to convert again, and so needs the lock; an existing
    // copy might be returned without it.
    ASSERT_TRUE(QFile::remove(copy));

    // Held by another (the test holds the kernel's lock, as a process
    // that was stopped would): a message while waiting, then a refusal.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description and not to the process, so a lock taken here
    // through a separate open() blocks the converter just as another process would.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QStringList messages;
    m_options.lockWaitMs = 400;
    m_options.progress = [&](const zlv::access::ConversionProgress &p) {
        // The waiting message may be reported many times during the 400 ms; keeping each distinct
        // text once lets the test demand exactly one.
        if (!p.message.isEmpty() && !messages.contains(p.message)) messages << p.message;
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    try {
        zlv::access::convertedCopy(mdb, m_options);
        ADD_FAILURE() << "converted under another's lock";
    } catch (const zlv::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Outro processo prepara o banco de dados Access"))
            << e.message().toStdString();
    }
    // Far more than the 400 ms allowed, so a slow machine passes, yet low enough to catch a wait
    // that does not end.
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("Outro processo está preparando")));
    ::close(fd);  // as when the holder dies
    // Closing the descriptor released the lock. What counts is the kernel's lock and not the
    // existence of the file, so no one has to delete anything before the next conversion.
    EXPECT_EQ(zlv::access::convertedCopy(mdb, m_options), copy);
}

TEST_F(AccessCacheTest, TwoConversionsOfOneFileAtOnceMakeOneCopy) {
    const QString mdb = copyOfFixture(QStringLiteral("ZLVE.mdb"));
    // One counter for each thread, atomic because the progress callbacks run while the other
    // thread is at work.
    std::atomic<int> reports[2] = {0, 0};
    QString copies[2];
    QString failures[2];
    auto convert = [&](int i) {
        zlv::access::CacheOptions options = m_options;
        options.progress = [&, i](const zlv::access::ConversionProgress &p) {
            if (p.message.isEmpty()) ++reports[i];
            return true;
        };
        try {
            copies[i] = zlv::access::convertedCopy(mdb, options);
        } catch (const zlv::Error &e) {
            // Kept as text and checked after the joins: an exception that left a thread's function
            // would end the whole program.
            failures[i] = e.message();
        }
    };
    std::thread first(convert, 0);
    std::thread second(convert, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], QString());
    EXPECT_EQ(failures[1], QString());
    EXPECT_EQ(copies[0], copies[1]);
    // One of them converted; the other waited and took its copy.
    EXPECT_TRUE((reports[0] > 0) != (reports[1] > 0)) << reports[0] << " " << reports[1];
    EXPECT_EQ(filesIn(m_options.cacheDir), QStringList{QFileInfo(copies[0]).fileName()});
}

TEST_F(AccessCacheTest, TableAndColumnNamesMatchInAnyCase) {
    QByteArray bytes = readAll(fixtureMdb());
    // The replacements differ only in case, so the byte lengths match and the file's structure
    // stays intact.
    bytes = replaced(bytes, utf16("LOG_FAIXA_UF"), utf16("Log_Faixa_Uf"));
    bytes = replaced(bytes, utf16("LOC_IN_SITUACAO"), utf16("Loc_In_Situacao"));
    const QString mdb = path(QStringLiteral("casos/ZLVE.mdb"));
    QDir().mkpath(path(QStringLiteral("casos")));
    writeAll(mdb, bytes);
    const QString copy = copyOf(mdb);
    Db original(fixtureSqlite());
    Db converted(copy);
    for (const char *sql : {"SELECT UFE_SG, UFE_NO FROM LOG_FAIXA_UF ORDER BY UFE_SG",
                            "SELECT LOC_NU_SEQUENCIAL, LOC_IN_SITUACAO FROM LOG_LOCALIDADE "
                            "ORDER BY LOC_NU_SEQUENCIAL"}) {
        SCOPED_TRACE(sql);
        const auto a = original.rows(sql);
        // Makes sure the queries return real content, as two empty results would also be equal.
        EXPECT_GT(a.size(), 20u);
        EXPECT_EQ(converted.rows(sql), a);
    }
}

// The temporary copy of a program whose cache cannot be written: under
// TMPDIR when usable, else /tmp (never the current folder), and removed
// when the program is stopped by SIGTERM.
TEST_F(AccessTest, ChoosingAnAccessFileChecksItsKeysWithItsOwnCodeTable) {
    // The database in use has another code table (the sample's, say): the
    // choice is converted and checked under its own, and the table in use
    // is the old one again afterwards.
    const QString dir = path(QStringLiteral("escolha"));
    const QString mdb = copyOfFixture(QStringLiteral("escolha/ZLVE.mdb"));
    fixtureSettings().save(dir + QStringLiteral("/ZLVE.ini"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path(QStringLiteral("cache"))));
    zlv::Settings inUse = fixtureSettings();
    inUse.passPhrase = QStringLiteral("rmow");
    inUse.codeTable = QStringList{"Q7", "4M", "X2", "8B", "J5", "1T", "W9", "6D", "H3", "0R",
                                  "P8", "2K", "Z1", "7F", "C6", "9N", "V4", "3L", "G0", "5S"};
    // The other tests' settings and table back whatever this one sees.
    struct Restore {
        ~Restore() {
            zlv::setSettings(fixtureSettings());
            zlv::MontarTabelaChave(fixtureSettings().codeTable);
        }
    } restore;
    zlv::setSettings(inUse);
    zlv::MontarTabelaChave(inUse.codeTable);
    const QString keyInUse = zlv::GerarChaveCEP(QStringLiteral("0123456789"));
    zlv::installAccessOpening(nullptr);

    const QString target = path(QStringLiteral("config"));
    QString written;
    try {
        written = zlv::configureDataLink(mdb, target);
    } catch (const zlv::Error &e) {
        FAIL() << e.message().toStdString();
    }
    EXPECT_TRUE(QFileInfo(written).isFile());
    EXPECT_EQ(zlv::Settings::load(target + QStringLiteral("/ZLVE.ini")).passPhrase, "t4pz");
    EXPECT_EQ(zlv::settings().passPhrase, "rmow");
    EXPECT_EQ(zlv::GerarChaveCEP(QStringLiteral("0123456789")), keyInUse);
}

// The temporary copy of a program whose cache cannot be written: under
// TMPDIR when usable, else /tmp (never the current folder), and removed
// when the program is stopped by SIGTERM.
TEST_F(AccessTest, ATemporaryCopyNeverGoesToTheCurrentFolderAndGoesOnSigterm) {
    const QString dir = path(QStringLiteral("programa"));
    copyOfFixture(QStringLiteral("programa/ZLVE.mdb"));
    fixtureSettings().save(dir + QStringLiteral("/ZLVE.ini"));
    // The data source is a bare file name, so it has to be found relative to the link's folder and
    // not to the working directory, which is another folder in the first run.
    writeAll(dir + QStringLiteral("/ZLVE.udl"), jetDataLink(QStringLiteral("ZLVE.mdb")));
    writeAll(path(QStringLiteral("not-a-folder")), "x");
    const QString temp = path(QStringLiteral("tmp"));
    const QString work = path(QStringLiteral("work"));
    QDir().mkpath(temp);
    QDir().mkpath(work);
    const QString zlve = qEnvironmentVariable("ZLV_RUNTIME_DIR") + QStringLiteral("/zlve");
    auto environment = [&](const QString &tmpdir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A plain file is given as the cache folder, so no cache can be made there and the program
        // must fall back to a temporary copy.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("not-a-folder")));
        env.insert(QStringLiteral("TMPDIR"), tmpdir);
        return env;
    };

    // A relative TMPDIR is no folder to use: the copy goes to /tmp.
    QProcess once;
    once.setProcessEnvironment(environment(QStringLiteral("relativo")));
    once.setWorkingDirectory(work);
    once.start(zlve, {"--udl", dir + "/ZLVE.udl", "ufs", "--formato", "jsonl"});
    ASSERT_TRUE(once.waitForFinished(60000));
    EXPECT_EQ(once.exitCode(), 0) << once.readAllStandardError().toStdString();
    // Standard error is still unread at this point, because the text after a check is evaluated
    // only when that check fails.
    EXPECT_TRUE(once.readAllStandardError().contains("/tmp/zelvaro-"));
    // The program ran with this folder as its current one, so a relative TMPDIR taken at face
    // value would have left a file or a folder here.
    EXPECT_EQ(filesIn(work), QStringList());
    EXPECT_EQ(QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

    // A batch waiting for its input, stopped by SIGTERM.
    QProcess batch;
    batch.setProcessEnvironment(environment(temp));
    // With "-" the batch reads from standard input, which the test keeps open, so the process
    // stays alive and its temporary copy can be seen.
    batch.start(zlve, {"--udl", dir + "/ZLVE.udl", "cep", "--lote", "-"});
    ASSERT_TRUE(batch.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // The copies lie one level down, in folders named zelvaro-*, so both levels are searched. It
    // is called again on each turn of the loop until the copy appears.
    auto copies = [&] {
        QStringList found;
        for (const QString &d : QDir(temp).entryList({"zelvaro-*"}, QDir::Dirs))
            found += QDir(temp + "/" + d).entryList({"*.db"}, QDir::Files);
        return found;
    };
    while (copies().isEmpty() && clock.elapsed() < 60000) QTest::qWait(50);
    ASSERT_EQ(copies().size(), 1) << batch.readAllStandardError().toStdString();
    batch.write("70150900\n");
    // An answer to a real CEP proves that the start is over and the copy is in use before the
    // signal is sent; otherwise the test might only stop a program still converting.
    ASSERT_TRUE(batch.waitForReadyRead(20000));
    batch.terminate();
    ASSERT_TRUE(batch.waitForFinished(20000));
    // terminate() sends SIGTERM on Unix. Both the copy and the folder around it must be gone, so
    // the listing includes folders.
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// ---------------------------------------------------------------------------
// zlve-import

struct ToolRun {
    int exitCode;
    QString output;
};

// Standard output and error are merged, so the checks see the text as a user at a terminal would.
// A crash is returned as -1, which differs from the codes the tests expect: 0, 1 and 2.
ToolRun import(const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ZLV_IMPORT_TOOL), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

TEST_F(AccessTest, ImportToolConvertsChecksAndRefuses) {
    const QString mdb = copyOfFixture(QStringLiteral("in/ZLVE.mdb"));
    const QString ini = path(QStringLiteral("t4pz.ini"));
    fixtureSettings().save(ini);
    const QString out = path(QStringLiteral("out"));

    // Files planted in the output folder under the names it writes: links
    // to a file of the user's. They are replaced, never written through.
    QDir().mkpath(out);
    const QString victim = path(QStringLiteral("victim.txt"));
    writeAll(victim, "keep me");
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"})
        ASSERT_TRUE(QFile::link(victim, out + "/" + name));

    // The fixture has streets whose neighbourhoods are missing, on purpose:
    // the program shows them, so they are warnings with a count, one line
    // per step of progress off a terminal.
    ToolRun r = import({"--settings", ini, mdb, out});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(
        r.output.contains("Aviso: 1 linha de LOG_LOGRADOURO tem BAI_NU_SEQUENCIAL_FIM "
                          "que não corresponde a nenhuma linha de LOG_BAIRRO "
                          "(LOG_LOGRADOURO LOG_NU_SEQUENCIAL 25623: "
                          "BAI_NU_SEQUENCIAL_FIM 7744)"))
        << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("BAI_NU_SEQUENCIAL_INI")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("Conferido: CEPs e chaves de busca e referências (com 2 avisos)"))
        << r.output.toStdString();
    // Every locality of the fixture has its municipality's codes, and says so.
    EXPECT_TRUE(
        r.output.contains(QString::fromUtf8("Códigos de município (IBGE, DDD, SIAFI): todas as")))
        << r.output.toStdString();
    EXPECT_EQ(r.output.count(QString::fromUtf8("criando os índices")), 1) << r.output.toStdString();
    EXPECT_EQ(r.output.count("Copiando LOG_LOGRADOURO"), 1) << r.output.toStdString();
    EXPECT_EQ(readAll(victim), "keep me");
    QStringList written = filesIn(out);
    written.sort();
    EXPECT_EQ(written, QStringList({"ZLVE.db", "ZLVE.ini", "ZLVE.udl"}));
    for (const QString &f : written)
        EXPECT_FALSE(QFileInfo(out + "/" + f).isSymLink()) << f.toStdString();
    EXPECT_EQ(zlv::readDataLink(out + "/ZLVE.udl").provider, "SQLite");
    EXPECT_EQ(zlv::Settings::load(out + "/ZLVE.ini").passPhrase, "t4pz");
    zlv::Connection c;
    c.openDataLink(out + "/ZLVE.udl");
    EXPECT_TRUE(c.isOpen());
    c.close();

    r = import({"--settings", ini, "--no-reference-check", "--check-only", mdb});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(QString::fromUtf8("referências"))) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("Aviso")) << r.output.toStdString();

    // Another pass phrase: no CEP decrypts to 8 digits.
    zlv::Settings wrong = fixtureSettings();
    wrong.passPhrase = "rmow";
    wrong.save(path("rmow.ini"));
    r = import({"--check-only", "--quiet", "--settings", path("rmow.ini"), mdb});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains("PassPhrase em ZLVE.ini")) << r.output.toStdString();

    // Another code table: the stored keys are not the keys of the CEPs.
    zlv::Settings otherTable = fixtureSettings();
    std::swap(otherTable.codeTable[0], otherTable.codeTable[2]);
    otherTable.save(path("table.ini"));
    r = import({"--check-only", "--quiet", "--settings", path("table.ini"), mdb});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains("chave de busca que não é a do CEP")) << r.output.toStdString();

    writeAll(path("bad.mdb"), "not an Access file");
    r = import({"--quiet", path("bad.mdb"), path("out2")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains("não é um banco de dados Access")) << r.output.toStdString();
    EXPECT_EQ(filesIn(path("out2")), QStringList());

    // libmdb's own complaints are part of our message, not lines of their own.
    QByteArray noCatalog = readAll(fixtureMdb());
    noCatalog.replace(2 * 4096, 4096, noCatalog.mid(4096, 4096));
    writeAll(path("nocatalog.mdb"), noCatalog);
    r = import({"--quiet", "--check-only", path("nocatalog.mdb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.startsWith("zlve-import: O catálogo")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("(o mdbtools disse: mdb_read_table")) << r.output.toStdString();

    EXPECT_EQ(import({}).exitCode, 2);
    EXPECT_EQ(import({"--check-only", mdb, out}).exitCode, 2);
    EXPECT_EQ(import({"--bogus", mdb, out}).exitCode, 2);
}

// The reference rules on a copy changed by hand: a NULL refers to nothing
// and is sound; a number that names no row is refused; a missing
// neighbourhood of a street is a warning.
TEST_F(AccessTest, ReferenceChecksTakeNullAsNoReference) {
    const QString db = path(QStringLiteral("refs.db"));
    zlv::access::convertAccessDatabase(fixtureMdb(), db);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> h(raw, &sqlite3_close);
    auto exec = [&](const char *sql) {
        ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    exec(
        "UPDATE LOG_UNID_OPER SET LOG_NU_SEQUENCIAL = NULL WHERE rowid IN "
        "(SELECT rowid FROM LOG_UNID_OPER LIMIT 3)");
    exec(
        "UPDATE LOG_GRANDE_USUARIO SET LOG_NU_SEQUENCIAL = NULL WHERE rowid IN "
        "(SELECT rowid FROM LOG_GRANDE_USUARIO LIMIT 3)");
    zlv::access::ReferenceReport r = zlv::access::checkReferences(raw);
    EXPECT_EQ(r.problems, QStringList());
    EXPECT_EQ(r.warnings.size(), 2) << r.warnings.join("\n").toStdString();

    exec(
        "UPDATE LOG_UNID_OPER SET LOG_NU_SEQUENCIAL = 999999999 WHERE rowid = "
        "(SELECT max(rowid) FROM LOG_UNID_OPER)");
    r = zlv::access::checkReferences(raw);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(
        r.problems[0].contains("LOG_NU_SEQUENCIAL 999999999 não corresponde a nenhuma "
                               "linha de LOG_LOGRADOURO"))
        << r.problems[0].toStdString();
}

}  // namespace

// Damaged values, one home of checks: the start-up conversion refuses what
// zlve-import refuses. A range CEP part with a letter or a control
// character, and a neighbourhood number that names nothing.
TEST_F(AccessTest, TheStartUpConversionRefusesWhatTheImportRefuses) {
    const QByteArray good = readAll(fixtureMdb());
    const qsizetype name = good.indexOf("Alagoas");
    ASSERT_GT(name, 0);
    const struct {
        const char *what;
        QByteArray from, to;
        const char *said;
    } cases[] = {
        {"a letter in a range", "57000", "57a00", "UFE_RAD1_INI \"57a00\" não são 5 dígitos"},
        {"a control character in a range", "57999",
         "579\x07"
         "9",
         "UFE_RAD1_FIM"},
        {"a control character in a name", "Alagoas", "Ala\x01oas", "caractere de controle"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = good;
        const qsizetype at = damaged.indexOf(c.from, name);
        ASSERT_GT(at, 0);
        damaged.replace(at, c.from.size(), c.to);
        const QString dir = path(QString::fromLatin1(c.what).replace(' ', '-'));
        QDir().mkpath(dir + "/cache");
        const QString mdb = dir + "/ZLVE.mdb";
        writeAll(mdb, damaged);
        zlv::access::CacheOptions options;
        options.cacheDir = dir + "/cache";
        QString said;
        try {
            zlv::access::convertedCopy(mdb, options);
        } catch (const zlv::Error &e) {
            said = e.message();
        }
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        const ToolRun r = import({"--quiet", "--check-only", mdb});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(c.said))) << r.output.toStdString();
    }

    // A reference that names nothing, through the one check both run.
    const QString db = path(QStringLiteral("unit.db"));
    zlv::access::convertAccessDatabase(fixtureMdb(), db);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> h(raw, &sqlite3_close);
    EXPECT_NO_THROW(zlv::access::refuseDamagedCopy(raw, db));
    ASSERT_EQ(sqlite3_exec(raw,
                           "UPDATE LOG_UNID_OPER SET BAI_NU_SEQUENCIAL = -2147478707 WHERE rowid = "
                           "(SELECT min(rowid) FROM LOG_UNID_OPER)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    QString said;
    try {
        zlv::access::refuseDamagedCopy(raw, db);
    } catch (const zlv::Error &e) {
        said = e.message();
    }
    EXPECT_TRUE(said.contains("-2147478707")) << said.toStdString();
}

// A FIFO, a folder or a device where the Access file should be: refused at
// once (its identity and its reading both check the descriptor).
TEST_F(AccessTest, AnAccessSourceThatIsNotARegularFileIsRefusedAtOnce) {
    const QString fifo = path(QStringLiteral("fifo.mdb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = path(QStringLiteral("zero.mdb"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    QDir().mkpath(path(QStringLiteral("pasta.mdb")));
    for (const QString &source : {fifo, device, path(QStringLiteral("pasta.mdb"))}) {
        SCOPED_TRACE(source.toStdString());
        zlv::access::CacheOptions options;
        options.cacheDir = path(QStringLiteral("cache"));
        QString said;
        try {
            zlv::access::convertedCopy(source, options);
        } catch (const zlv::Error &e) {
            said = e.message();
        }
        EXPECT_TRUE(said.contains(QString::fromUtf8("não é um arquivo comum")))
            << said.toStdString();
    }
}
