// Faults while the program runs: a missing table stops only the action that
// needs it, a stored CEP that is not Base64 shows as decoded, a database file
// locked by a writer is said, and one removed under open queries is still
// read as it was opened. The file is read as it is at each query: replaced
// in place or by a rename, it is read anew; an interrupted write (a hot
// journal) or a WAL file that cannot be applied read-only is said, never read
// as old or partial rows; a path too long for the engine is said.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "zlvConnection.h"
#include "zlvConsultaCEP.h"
#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvError.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvPickerDriver.h"
#include "zlvQuery.h"
#include "zlvScreenRobot.h"
#include "zlvScreenTest.h"
#include "zlvSettings.h"

namespace {

// A writable copy of the sample program directory.
class SampleCopy {
public:
    SampleCopy() {
        const QString runtime = qEnvironmentVariable("ZLV_RUNTIME_DIR");
        for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
            ok = QFile::copy(runtime + "/" + QLatin1String(name),
                             m_dir.filePath(QLatin1String(name))) &&
                 ok;
        }
        QFile(db()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString dir() const { return m_dir.path(); }
    QString db() const { return m_dir.filePath("ZLVE.db"); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Runs statements on the copy through a writable connection of our own.
    void exec(const char *sql) const {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(db().toUtf8().constData(), &h), SQLITE_OK);
        zlv::Connection::registerExtensions(h);
        char *err = nullptr;
        EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(h);
    }
    bool ok = true;

private:
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes over the file's own bytes: the same file (inode), other contents.
void overwriteInPlace(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Puts a new file at the path by renaming it over the old one.
void replaceByRename(const QString &path, const QByteArray &bytes) {
    const QString next = path + ".new";
    {
        QFile f(next);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()),
              0);
}

void copyInto(const QString &fromDir, const QString &toDir, const QStringList &names) {
    for (const QString &name : names) {
        QFile::remove(toDir + "/" + name);
        ASSERT_TRUE(QFile::copy(fromDir + "/" + name, toDir + "/" + name)) << name.toStdString();
    }
}

// Control back in the event loop, as between two actions of the user: the
// queries of one action read one state of the file, the next action reads
// the file as it is then.
void nextAction() {
    QCoreApplication::processEvents();
}

// One value read through the shared connection, as a screen's query reads it.
QString scalar(const QString &sql) {
    zlv::Query q;
    q.setSql({sql});
    q.open();
    const QString value = q.fields().front()->asString();
    q.close();
    return value;
}

// The text of the error a query raises, or "" when it opens.
QString queryError(const QString &sql, int *rows = nullptr) {
    zlv::Query q;
    q.setSql({sql});
    try {
        q.open();
        if (rows) *rows = q.recordCount();
        q.close();
        return QString();
    } catch (const zlv::Error &e) {
        if (rows) *rows = -1;
        return e.message();
    }
}

QString openError(const QString &udl) {
    zlv::Connection c;
    try {
        c.openDataLink(udl);
        return QString();
    } catch (const zlv::Error &e) {
        return e.message();
    }
}

// Copies the database while a writer is half-way through a change that has
// already reached the file: the copy and its "-journal" are what a writer cut
// off there leaves behind.
void makeInterruptedWrite(const QString &db, const QString &toDir) {
    sqlite3 *w = nullptr;
    ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &w), SQLITE_OK);
    zlv::Connection::registerExtensions(w);
    ASSERT_EQ(sqlite3_exec(w,
                           "PRAGMA synchronous = OFF; PRAGMA cache_size = 1; BEGIN; "
                           "UPDATE LOG_LOGRADOURO SET CEP = 'x';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(w);
    ASSERT_TRUE(QFile::exists(db + "-journal"));
    QFile::remove(toDir + "/ZLVE.db");
    QFile::remove(toDir + "/ZLVE.db-journal");
    ASSERT_TRUE(QFile::copy(db, toDir + "/ZLVE.db"));
    ASSERT_TRUE(QFile::copy(db + "-journal", toDir + "/ZLVE.db-journal"));
    sqlite3_exec(w, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(w);
}

// Runs fn in a child process as the unprivileged user "nobody" (permissions
// mean nothing to root) and returns what it printed.
QString runAsNobody(const std::function<QString()> &fn) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return QStringLiteral("<pipe failed>");
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        QString out;
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            out = QStringLiteral("<setuid failed>");
        } else {
            out = fn();
        }
        const QByteArray bytes = out.toUtf8();
        (void)!write(pipeFds[1], bytes.constData(), static_cast<size_t>(bytes.size()));
        close(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    QByteArray got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return QString::fromUtf8(got);
}

QString firstStreetCep(zlv::CipherComponent &cipher, int *sequencial) {
    zlv::Query q;
    q.setSql(
        {"SELECT LOG_NU_SEQUENCIAL, CEP FROM LOG_LOGRADOURO ORDER BY LOG_NU_SEQUENCIAL LIMIT 1"});
    q.open();
    *sequencial = q.fieldByName("LOG_NU_SEQUENCIAL")->asInteger();
    return cipher.decrypt(zlv::settings().passPhrase, q.fieldByName("CEP")->asString());
}

void searchCep(TfrmConsultaCEP *screen, const QString &digits) {
    zlv::test::control<QLineEdit>(screen, "edtCep")->setFocus();
    zlv::test::control<QLineEdit>(screen, "edtCep")->setText(digits);
    QTest::mouseClick(screen->findChild<QPushButton *>("btnPesquisar"), Qt::LeftButton);
}

zlv::LookupCombo *picker(QWidget *screen, int n) {
    return zlv::test::control<zlv::LookupCombo>(screen,
                                                qPrintable(QString("RxDBLookupCombo%1").arg(n)));
}

// Into a text box with the mouse, the text typed over what was there.
void typeInto(QWidget *screen, const char *box, const QString &text) {
    auto *edit = zlv::test::control<QLineEdit>(screen, box);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void pressPesquisar(QWidget *screen) {
    QTest::mouseClick(zlv::test::control<QPushButton>(screen, "btnPesquisar"), Qt::LeftButton);
}

}  // namespace

TEST(Faults, AMissingTableStopsOnlyTheScreenThatNeedsIt) {
    SampleCopy copy;
    ASSERT_TRUE(copy.ok);
    copy.exec("DROP TABLE LOG_CPC; DROP TABLE LOG_FAIXA_CPC;");
    zlv::test::RuntimeDatabase database(copy.dir());
    zlv::MessageRecorder recorder;

    QWidget *cpc = nullptr;
    zlv::guarded([&] { cpc = zlv::openLookupScreen(zlv::LookupScreen::CPC); });
    ASSERT_FALSE(recorder.messages.isEmpty());
    EXPECT_EQ(recorder.messages[0].caption, QString::fromUtf8(zlv::kApplicationTitle));
    EXPECT_TRUE(recorder.messages[0].text.contains("no such table", Qt::CaseInsensitive))
        << recorder.messages[0].text.toStdString();
    zlv::test::closeScreen(cpc);

    // Other screens go on working, and so does the CEP search, whose fifth
    // statement reads the missing table: the error is shown, the search
    // button stays usable.
    recorder.clear();
    QWidget *bairro = zlv::openLookupScreen(zlv::LookupScreen::Bairro);
    EXPECT_TRUE(recorder.messages.isEmpty());
    zlv::test::closeScreen(bairro);

    auto *cep = static_cast<TfrmConsultaCEP *>(zlv::openLookupScreen(zlv::LookupScreen::CEP));
    searchCep(cep, "700");
    EXPECT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(cep->findChild<QPushButton *>("btnPesquisar")->isEnabled());
    zlv::test::closeScreen(cep);
}

TEST(Faults, AStoredCepThatIsNotBase64IsShownAsDecodedWithoutAnError) {
    SampleCopy copy;
    ASSERT_TRUE(copy.ok);
    int sequencial = 0;
    QString plain;
    {
        zlv::test::RuntimeDatabase database(copy.dir());
        zlv::CipherComponent cipher;
        plain = firstStreetCep(cipher, &sequencial);
    }
    ASSERT_EQ(plain.size(), 8);
    copy.exec(
        qPrintable(QString("UPDATE LOG_LOGRADOURO SET CEP = '#$!~ab' WHERE LOG_NU_SEQUENCIAL = %1")
                       .arg(sequencial)));

    zlv::test::RuntimeDatabase database(copy.dir());
    zlv::MessageRecorder recorder;
    auto *cep = static_cast<TfrmConsultaCEP *>(zlv::openLookupScreen(zlv::LookupScreen::CEP));
    searchCep(cep, plain);
    cep->grab();  // every cell drawn, every CEP decrypted
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.value(0).text.toStdString();
    zlv::test::closeScreen(cep);
}

TEST(Faults, ALockedFileIsSaidAndAFileRemovedUnderOpenQueriesIsStillRead) {
    SampleCopy copy;
    ASSERT_TRUE(copy.ok);
    zlv::test::RuntimeDatabase database(copy.dir());
    zlv::MessageRecorder recorder;

    // Another process holds an exclusive lock on the file, as a writer does
    // while it changes it: what the file holds cannot be read now, and the
    // search says so instead of showing rows.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(copy.db().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    auto *cep = static_cast<TfrmConsultaCEP *>(zlv::openLookupScreen(zlv::LookupScreen::CEP));
    searchCep(cep, "700");
    ASSERT_FALSE(recorder.messages.isEmpty());
    for (const zlv::RecordedMessage &m : recorder.messages) {
        EXPECT_TRUE(m.text.contains("sendo gravado por outro programa")) << m.text.toStdString();
    }
    EXPECT_FALSE(zlv::test::control<zlv::DBGrid>(cep, "dbgResultado")->isVisible());
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The lock is gone: the same search answers.
    recorder.clear();
    searchCep(cep, "700");
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.value(0).text.toStdString();
    EXPECT_TRUE(zlv::test::control<zlv::DBGrid>(cep, "dbgResultado")->isVisible());

    // The file is removed while the screen's queries are open: what was
    // opened is still read.
    ASSERT_TRUE(QFile::remove(copy.db()));
    searchCep(cep, "69900");
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.value(0).text.toStdString();
    zlv::test::closeScreen(cep);
}

TEST(Faults, TheHandleIsHeldOnlyWhileAQueryIsOpen) {
    SampleCopy copy;
    ASSERT_TRUE(copy.ok);
    zlv::test::RuntimeDatabase database(copy.dir());
    zlv::Connection *c = zlv::sharedConnection();
    zlv::Query ufs;
    ufs.setSql({"SELECT UFE_SG FROM LOG_FAIXA_UF"});
    ufs.open();
    // A query closed and opened again in one handler keeps the handle.
    ufs.close();
    ufs.open();
    ufs.close();
    EXPECT_TRUE(c->isConnected());
    // Back in the event loop with no query open, the handle goes; the next
    // query opens it again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->isConnected());
    EXPECT_TRUE(c->isOpen());
    ufs.open();
    EXPECT_TRUE(c->isConnected());
    QCoreApplication::processEvents();
    EXPECT_TRUE(c->isConnected());  // still open
    ufs.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->isConnected());
}

TEST(Faults, AFileReplacedInPlaceOrByRenameIsReadAnewAtTheNextAction) {
    // Two versions of a small address database: other streets, another
    // layout of pages, another name for a UF.
    QTemporaryDir dir;
    auto version = [&](const char *name, int streets, const char *df) {
        const QString path = dir.filePath(name);
        sqlite3 *w = nullptr;
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &w), SQLITE_OK);
        const QString sql =
            QString(
                "CREATE TABLE LOG_FAIXA_UF (UFE_SG TEXT, UFE_NO TEXT);"
                "INSERT INTO LOG_FAIXA_UF VALUES ('DF', '%1'), ('GO', 'Goiás');"
                "CREATE TABLE LOG_LOGRADOURO (LOG_NU_SEQUENCIAL INTEGER, LOG_NOME TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2)"
                " INSERT INTO LOG_LOGRADOURO SELECT i, 'Rua ' || i || printf('%.*c', i % 90, "
                "'x') FROM n;")
                .arg(QString::fromUtf8(df))
                .arg(streets);
        EXPECT_EQ(sqlite3_exec(w, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(w);
        sqlite3_close(w);
        return readAll(path);
    };
    const QByteArray first = version("ZLVE.db", 3000, "Distrito Federal");
    const QByteArray second = version("outra.db", 1700, "Outra versão");
    const QString db = dir.filePath("ZLVE.db");

    zlv::Connection connection;
    connection.openFile(db);
    zlv::Connection *previous = zlv::sharedConnection();
    zlv::setSharedConnection(&connection);
    const QString count = "SELECT count(*) FROM LOG_LOGRADOURO";
    const QString names = "SELECT group_concat(LOG_NOME) FROM LOG_LOGRADOURO";
    const QString df = "SELECT UFE_NO FROM LOG_FAIXA_UF WHERE UFE_SG = 'DF'";
    EXPECT_EQ(scalar(count), "3000");
    // A screen's list stays open all along.
    zlv::Query held;
    held.setSql({"SELECT UFE_SG FROM LOG_FAIXA_UF"});
    held.open();

    const struct {
        const char *how;
        void (*replace)(const QString &, const QByteArray &);
        bool closeEverything;
    } ways[] = {
        {"overwritten in place, a query open", overwriteInPlace, false},
        {"renamed over, a query open", replaceByRename, false},
        {"overwritten in place, every query closed", overwriteInPlace, true},
        {"renamed over, every query closed", replaceByRename, true},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        if (way.closeEverything) {
            held.close();
            QCoreApplication::processEvents();
        }
        way.replace(db, second);
        nextAction();
        EXPECT_EQ(scalar(count), "1700");
        EXPECT_EQ(scalar(df), QString::fromUtf8("Outra versão"));
        EXPECT_EQ(queryError(names), QString());  // read whole, no "malformed"
        way.replace(db, first);
        nextAction();
        EXPECT_EQ(scalar(count), "3000");
        EXPECT_EQ(scalar(df), "Distrito Federal");
        if (way.closeEverything) held.open();
    }
    held.close();
    zlv::setSharedConnection(previous);
}

TEST(Faults, AnInterruptedWriteIsSaidAndNeverReadAsPartialRows) {
    SampleCopy copy, cut;
    ASSERT_TRUE(copy.ok && cut.ok);
    makeInterruptedWrite(copy.db(), cut.dir());
    const QString street = "SELECT CEP FROM LOG_LOGRADOURO";

    // At start-up.
    const QString atStart = openError(cut.path("ZLVE.udl"));
    EXPECT_TRUE(atStart.contains("interrompida") && atStart.contains("ZLVE.db-journal"))
        << atStart.toStdString();

    // Under the running program: the file it reads is replaced by the one cut
    // off half-way, its journal beside it.
    zlv::test::RuntimeDatabase database(copy.dir());
    int rows = 0;
    EXPECT_EQ(queryError(street, &rows), QString());
    EXPECT_GT(rows, 0);
    overwriteInPlace(copy.db(), readAll(cut.db()));
    ASSERT_TRUE(QFile::copy(cut.path("ZLVE.db-journal"), copy.path("ZLVE.db-journal")));
    nextAction();
    const QString running = queryError(street, &rows);
    EXPECT_TRUE(running.contains("interrompida")) << running.toStdString();
    EXPECT_EQ(rows, -1);
    // Nothing was changed: the journal is still there for a writer to apply.
    EXPECT_TRUE(QFile::exists(copy.path("ZLVE.db-journal")));
}

TEST(Faults, AWalDatabaseIsReadWithItsCommittedChangeOrSaidWhenItCannotBe) {
    SampleCopy copy;
    QTemporaryDir base;
    ASSERT_TRUE(copy.ok);
    // A change committed to the WAL file and not yet copied into the database.
    sqlite3 *w = nullptr;
    ASSERT_EQ(sqlite3_open(copy.db().toUtf8().constData(), &w), SQLITE_OK);
    zlv::Connection::registerExtensions(w);
    ASSERT_EQ(sqlite3_exec(w,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                           "UPDATE LOG_FAIXA_UF SET UFE_NO = 'Mudou' WHERE UFE_SG = 'DF';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QString readable = base.filePath("legivel"), locked = base.filePath("sem-gravacao");
    for (const QString &dir : {readable, locked}) {
        QDir().mkpath(dir);
        copyInto(copy.dir(), dir, {"ZLVE.db", "ZLVE.db-wal", "ZLVE.udl", "ZLVE.ini"});
    }
    sqlite3_close(w);
    const QString df = "SELECT UFE_NO FROM LOG_FAIXA_UF WHERE UFE_SG = 'DF'";
    {
        zlv::test::RuntimeDatabase database(readable);
        EXPECT_EQ(scalar(df), "Mudou");
    }

    // In a folder the reader cannot write to, with no "-shm" index beside
    // it, the change cannot be applied: said, not the old rows.
    QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    for (const char *name : {"ZLVE.db", "ZLVE.db-wal", "ZLVE.udl", "ZLVE.ini"}) {
        QFile::setPermissions(locked + "/" + name, QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ReadOther);
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString said = runAsNobody([&] {
        zlv::Connection c;
        try {
            c.openDataLink(locked + "/ZLVE.udl");
            zlv::Query q;
            q.setConnection(&c);
            q.setSql({df});
            q.open();
            return "read: " + q.fields().front()->asString();
        } catch (const zlv::Error &e) {
            return e.message();
        }
    });
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(said.contains("modo WAL")) << said.toStdString();
}

TEST(Faults, APathLongerThanTheEnginesDefaultStillOpens) {
    SampleCopy copy;
    QTemporaryDir base;
    ASSERT_TRUE(copy.ok);
    // Folders with accented names: two bytes for each accented letter.
    auto folderOf = [&](int bytes) {
        QString dir = base.path();
        const QString segment = QString::fromUtf8("Endereçamento Postal Ção");
        auto remaining = [&] { return bytes - int(QFile::encodeName(dir + "/ZLVE.db").size()); };
        while (remaining() > 60) dir += "/" + segment;
        return dir + "/" + QString(remaining() - 1, 'x');
    };
    // The engine's default takes a database path that leaves room for its
    // "-journal" name within 512 bytes: 504 bytes. Longer legal paths open
    // through the connection's wider file system.
    const int longest = sqlite3_vfs_find(nullptr)->mxPathname - 8;
    const struct {
        int bytes;
        bool opens;
    } cases[] = {{longest, true}, {longest + 1, true}, {longest + 300, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString dir = folderOf(c.bytes);
        ASSERT_FALSE(dir.isEmpty());
        ASSERT_EQ(QFile::encodeName(dir + "/ZLVE.db").size(), c.bytes);
        ASSERT_TRUE(QDir().mkpath(dir));
        copyInto(copy.dir(), dir, {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"});
        const QString error = openError(dir + "/ZLVE.udl");
        if (c.opens) {
            EXPECT_EQ(error.toStdString(), "");
        } else {
            EXPECT_TRUE(error.contains("longo demais")) << error.toStdString();
        }
    }
}

// One failed search is one message: the default handler's, once, whatever
// brought the search about (a click, Enter, a pick) and whatever the screen
// does around it (focus leaving a box, a button disabled and enabled again).
// The file is damaged between choosing and searching, so every statement of
// the search fails.
TEST(Faults, AFailedSearchIsShownOnceOnEveryScreen) {
    using zlv::test::pick;
    const QString brasilia = QString::fromUtf8("Brasília");
    const struct {
        const char *name;
        zlv::LookupScreen screen;
        std::function<void(QWidget *)> choose;  // before the file is damaged
        std::function<void(QWidget *)> search;  // the one action that fails
        // A table dropped before the screen opens, instead of the damage:
        // a screen whose open lists keep the file as it was read.
        const char *drop = nullptr;
    } screens[] = {
        {"CEP, Pesquisar clicked", zlv::LookupScreen::CEP,
         [](QWidget *s) { typeInto(s, "edtCep", "70150"); }, [](QWidget *s) { pressPesquisar(s); }},
        {"CEP, Enter in the box", zlv::LookupScreen::CEP,
         [](QWidget *s) { typeInto(s, "edtCep", "70150"); },
         [](QWidget *s) {
             QTest::keyClick(zlv::test::control<QLineEdit>(s, "edtCep"), Qt::Key_Return);
         }},
        {"streets", zlv::LookupScreen::Logradouro,
         [](QWidget *s) {
             pick(picker(s, 1), "SP");
             pick(picker(s, 2), "Campinas");
             typeInto(s, "edtLogradouro", "a");
         },
         [](QWidget *s) { pressPesquisar(s); }},
        {"neighbourhoods", zlv::LookupScreen::Bairro,
         [](QWidget *s) {
             pick(picker(s, 1), "SP");
             pick(picker(s, 2), "Campinas");
         },
         [](QWidget *s) { pick(picker(s, 3), "Centro"); }},
        {"large users", zlv::LookupScreen::GrandeUsuario,
         [&](QWidget *s) {
             pick(picker(s, 1), "DF");
             pick(picker(s, 2), brasilia);
         },
         [](QWidget *s) { pick(picker(s, 3), "Senado Federal"); }},
        {"operational units", zlv::LookupScreen::UnidOperacional,
         [&](QWidget *s) {
             pick(picker(s, 1), "DF");
             pick(picker(s, 2), brasilia);
         },
         [](QWidget *s) { pick(picker(s, 3), QString::fromUtf8("AC Vila Telebrasília")); },
         "DROP TABLE LOG_FAIXA_UOP;"},
        {"PO boxes", zlv::LookupScreen::CxaPostal,
         [&](QWidget *s) {
             pick(picker(s, 1), "DF");
             pick(picker(s, 2), brasilia);
             typeInto(s, "edtCxPostal", "1");
         },
         [](QWidget *s) { pressPesquisar(s); }, "DROP TABLE LOG_FAIXA_UOP;"},
        {"community PO boxes", zlv::LookupScreen::CPC,
         [](QWidget *s) {
             pick(picker(s, 1), "BA");
             pick(picker(s, 2), "Salvador");
         },
         [](QWidget *s) { pick(picker(s, 3), "CPC Santa Cruz"); }},
        {"CEP ranges", zlv::LookupScreen::Faixas, [](QWidget *) {},
         [](QWidget *s) { pick(picker(s, 1), "AM"); }},
    };
    for (const auto &c : screens) {
        SCOPED_TRACE(c.name);
        SampleCopy copy;
        ASSERT_TRUE(copy.ok);
        if (c.drop) copy.exec(c.drop);
        const QByteArray good = readAll(copy.db());
        zlv::test::RuntimeDatabase database(copy.dir());
        zlv::MessageRecorder recorder;
        QWidget *screen = zlv::openLookupScreen(c.screen);
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
        c.choose(screen);
        ASSERT_TRUE(recorder.messages.isEmpty()) << recorder.messages[0].text.toStdString();

        // Damaged: the header of an SQLite file over other bytes.
        if (!c.drop)
            replaceByRename(copy.db(), good.left(100) + QByteArray(good.size() - 100, '\x5a'));
        nextAction();
        c.search(screen);
        nextAction();
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(recorder.messages[0].caption, QString::fromUtf8(zlv::kApplicationTitle));
        EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);
        EXPECT_TRUE(recorder.messages[0].text.endsWith('.'))
            << recorder.messages[0].text.toStdString();
        zlv::test::closeScreen(screen);
    }
}

// The abandoning ends with the action: the next input's handlers run, and
// a modal box's own loop (the message box itself, a dialog) takes input of
// its own while an action waits on it.
TEST(Faults, AnAbandonedActionEndsWithItAndSparesAModalLoop) {
    zlv::MessageRecorder recorder;
    int ran = 0;
    const auto fail = [] { throw zlv::Error(QStringLiteral("falhou")); };
    const auto count = [&] { ++ran; };

    zlv::runAction([&] {
        EXPECT_FALSE(zlv::guarded(fail));
        EXPECT_FALSE(zlv::guarded(count));  // the rest of this action
        EXPECT_FALSE(zlv::guarded(fail));
    });
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].text, "falhou.");

    // The next action.
    EXPECT_TRUE(zlv::guarded(count));
    EXPECT_EQ(ran, 1);

    // A loop run inside an action, before anything failed, delivers input
    // whose failure is its own.
    zlv::runAction([&] {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            zlv::runAction([&] { zlv::guarded(fail); });
            zlv::guarded(count);
            loop.quit();
        });
        loop.exec();
        EXPECT_TRUE(zlv::guarded(count));
    });
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(recorder.messages.size(), 2);
}
