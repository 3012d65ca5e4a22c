// Faults while the program runs: a missing table stops only the action that
// needs it, a stored CEP that is not Base64 shows as decoded, a database file
// locked by a writer is said, and one removed under open queries is still
// read as it was opened.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "zlvConnection.h"
#include "zlvConsultaCEP.h"
#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvQuery.h"
#include "zlvScreenRobot.h"
#include "zlvSettings.h"

namespace {

// A writable copy of the sample program directory.
class SampleCopy {
public:
    SampleCopy() {
        const QString runtime = qEnvironmentVariable("ZLV_RUNTIME_DIR");
        for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
            ok = QFile::copy(runtime + "/" + name, m_dir.filePath(name)) && ok;
        }
        QFile(db()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString dir() const { return m_dir.path(); }
    QString db() const { return m_dir.filePath("ZLVE.db"); }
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

QString firstStreetCep(zlv::CipherComponent &cipher, int *sequencial) {
    zlv::Query q;
    q.setSql(
        {"SELECT LOG_NU_SEQUENCIAL, CEP FROM LOG_LOGRADOURO ORDER BY LOG_NU_SEQUENCIAL LIMIT 1"});
    q.open();
    *sequencial = q.fieldByName("LOG_NU_SEQUENCIAL")->asInteger();
    return cipher.decrypt(zlv::settings().passPhrase, q.fieldByName("CEP")->asString());
}

void searchCep(TfrmConsultaCEP *screen, const QString &digits) {
    screen->edtCep->setFocus();
    screen->edtCep->setText(digits);
    QTest::mouseClick(screen->findChild<QPushButton *>("btnPesquisar"), Qt::LeftButton);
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
    EXPECT_FALSE(recorder.messages.isEmpty());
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
    EXPECT_FALSE(cep->dbgResultado->isVisible());
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The lock is gone: the same search answers.
    recorder.clear();
    searchCep(cep, "700");
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.value(0).text.toStdString();
    EXPECT_TRUE(cep->dbgResultado->isVisible());

    // The file is removed while the screen's queries are open: what was
    // opened is still read.
    ASSERT_TRUE(QFile::remove(copy.db()));
    searchCep(cep, "69900");
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.value(0).text.toStdString();
    zlv::test::closeScreen(cep);
}
