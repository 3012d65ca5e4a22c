// The lookup by address, driven through its widgets: a typed address with a
// typo finds its street and says what was corrected, the UF picker narrows
// the search, the grid copies and exports what it shows, bad input gets its
// message, Esc closes; and the address database is never written.
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "zlvConsultaEndereco.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvScreenRobot.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

QByteArray fileHash(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Sees whether a window of that name was shown.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(const char *name) : m_name(QLatin1String(name)) {
        qApp->installEventFilter(this);
    }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched->objectName() == m_name) seen = true;
        return false;
    }

private:
    QString m_name;
};

class ConsultaEnderecoTest
    : public zlv::test::ScreenTest<TfrmConsultaEndereco, ConsultaEnderecoTest> {
public:
    ConsultaEnderecoTest() : ScreenTest(frmConsultaEndereco) {}

    // São Paulo (SP) and Goiânia (GO) both have a "Rua São Bento";
    // Acrelândia (AC) a street with a title and a community box.
    static void fill(zlv::test::Fixture &x) {
        zlv::test::addAllUfs(x);
        x.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE"},
              {{1, "SP", u("São Paulo"), QVariant(), 1, "M"},
               {3, "AC", u("Acrelândia"), QVariant(), 1, "M"},
               {4, "GO", u("Goiânia"), QVariant(), 1, "M"}});
        x.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
              {{10, "SP", 1, "Bela Vista"},
               {11, "SP", 1, "Centro"},
               {30, "AC", 3, "Centro"},
               {40, "GO", 4, "Setor Central"}});
        x.add("LOG_LOGRADOURO",
              {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
               "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
              {{100, "SP", 1, 10, "Avenida", "Paulista", "Avenida Paulista", "01310100"},
               {101, "SP", 1, 11, "Rua", u("São Bento"), u("Rua São Bento"), "01010000"},
               {300, "AC", 3, 30, "Rua", u("Capitão Epitácio Teixeira"),
                u("Rua Capitão Epitácio Teixeira"), "69945100"},
               {400, "GO", 4, 40, "Rua", u("São Bento"), u("Rua São Bento"), "74000100"}});
        x.add("LOG_CPC",
              {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
              {{1, "AC", 3, "Comunidade Rio Iquiri", "Ramal do Iquiri, km 12", "69945970"}});
    }

    // The index goes to the user's cache folder: here, one of the suite's.
    static void SetUpTestSuite() {
        s_cache = new QTemporaryDir;
        qputenv("XDG_CACHE_HOME", s_cache->path().toLocal8Bit());
        ScreenTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ScreenTest::TearDownTestSuite();
        delete s_cache;
        s_cache = nullptr;
    }

    void SetUp() override {
        openScreen(true);
        edt = child<QLineEdit>("edtEndereco");
        grid = child<zlv::DBGrid>("dbgResultado");
        ASSERT_TRUE(edt->hasFocus());
    }
    void TearDown() override { destroyScreen(); }

    // Types the address into the box and presses Enter.
    void search(const QString &typed) {
        edt->setFocus(Qt::OtherFocusReason);
        edt->selectAll();
        QTest::keyClick(edt, Qt::Key_Backspace);
        zlv::test::typeText(edt, typed);
        ASSERT_EQ(edt->text(), typed);
        QTest::keyClick(edt, Qt::Key_Return);
    }
    QString cell(int row, const char *field) {
        const int column = grid->columnIndex(QLatin1String(field));
        return column < 0 ? QStringLiteral("<no column>") : grid->cellText(row, column);
    }
    QString labelText(const char *name) { return child<QLabel>(name)->text(); }

    QLineEdit *edt = nullptr;
    zlv::DBGrid *grid = nullptr;
    static inline QTemporaryDir *s_cache = nullptr;
};

TEST_F(ConsultaEnderecoTest, ATypoFindsTheStreetAndSaysWhatWasCorrected) {
    const QByteArray before = fileHash(fixture().databasePath());
    // A cache folder of its own: the index is made for this search.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    ShowWatcher progress("dlgPreparandoBanco");
    search(QStringLiteral("r capitao epitacio teixeria 45, acrelandia"));
    qputenv("XDG_CACHE_HOME", s_cache->path().toLocal8Bit());
    // The index was made behind the progress window; the screen has the
    // keyboard again.
    EXPECT_TRUE(progress.seen);
    EXPECT_TRUE(QTest::qWaitForWindowActive(screen.data()));
    expectNoMessages();
    ASSERT_GE(grid->rowCount(), 1);
    EXPECT_EQ(cell(0, "cep"), "69945-100");
    EXPECT_EQ(cell(0, "tipo"), "Logradouro");
    EXPECT_EQ(cell(0, "logradouro"), u("Rua Capitão Epitácio Teixeira"));
    EXPECT_EQ(cell(0, "bairro"), "Centro");
    EXPECT_EQ(cell(0, "localidade"), u("Acrelândia"));
    EXPECT_EQ(cell(0, "uf"), "AC");
    EXPECT_FALSE(cell(0, "pontuacao").isEmpty());
    EXPECT_TRUE(labelText("lblResultadoPesquisa").contains("(aproximado)"))
        << labelText("lblResultadoPesquisa").toStdString();
    EXPECT_EQ(labelText("lblCorrecao"),
              u("Você quis dizer Rua Capitão Epitácio Teixeira, Centro, Acrelândia/AC?"));
    // The index was made in the cache folder; the database is as it was.
    EXPECT_FALSE(QDir(cache.path() + "/zelvaro").isEmpty());
    EXPECT_EQ(fileHash(fixture().databasePath()), before);

    // An exact address: no correction, and the line says so.
    search(QStringLiteral("Av. Paulista, 1578 - Bela Vista, São Paulo/SP"));
    EXPECT_EQ(cell(0, "cep"), "01310-100");
    EXPECT_TRUE(labelText("lblResultadoPesquisa").contains("(exato)"));
    EXPECT_TRUE(labelText("lblCorrecao").isEmpty());
    expectNoMessages();
}

// Another release renamed over the open database: the next search makes
// its index (behind the progress window) and answers from its rows.
TEST_F(ConsultaEnderecoTest, ADatabaseRenamedOverIsSearchedFromTheNextSearchOn) {
    search(QStringLiteral("av paulista sao paulo"));
    EXPECT_TRUE(QTest::qWaitForWindowActive(screen.data()));
    ASSERT_GE(grid->rowCount(), 1);
    EXPECT_EQ(cell(0, "cep"), "01310-100");
    zlv::test::Fixture next;
    zlv::test::addAllUfs(next);
    next.add("LOG_LOCALIDADE",
             {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
              "LOC_IN_TIPO_LOCALIDADE"},
             {{1, "SP", u("São Paulo"), QVariant(), 1, "M"}});
    next.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
             {{10, "SP", 1, "Jardim Europa"}});
    next.add("LOG_LOGRADOURO",
             {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
              "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
             {{100, "SP", 1, 10, "Rua", u("Nova Esperança"), u("Rua Nova Esperança"), "01999000"}});
    // Its making opens it as the shared connection: the screen's is kept.
    zlv::Connection *const open = zlv::sharedConnection();
    next.build();
    zlv::setSharedConnection(open);
    const QString served = fixture().databasePath();
    // Each file its own modification time, as releases made apart have.
    time_t made = time(nullptr) - 3600;
    const auto renameOver = [&](const QString &from) {
        ASSERT_TRUE(QFile::copy(from, served + ".novo"));
        const utimbuf times{made, made};
        made += 60;
        ASSERT_EQ(::utime(QFile::encodeName(served + ".novo").constData(), &times), 0);
        ASSERT_EQ(::rename(QFile::encodeName(served + ".novo").constData(),
                           QFile::encodeName(served).constData()),
                  0);
    };
    ASSERT_TRUE(QFile::copy(served, served + ".antigo"));
    renameOver(next.databasePath());
    {
        ShowWatcher progress("dlgPreparandoBanco");
        search(QStringLiteral("av paulista sao paulo"));
        EXPECT_TRUE(progress.seen);
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.data()));
    }
    for (int row = 0; row < grid->rowCount(); ++row)
        EXPECT_NE(cell(row, "logradouro"), "Avenida Paulista");
    search(QStringLiteral("r nova esperanca sao paulo"));
    ASSERT_GE(grid->rowCount(), 1);
    EXPECT_EQ(cell(0, "cep"), "01999-000");
    EXPECT_EQ(cell(0, "bairro"), "Jardim Europa");
    expectNoMessages();
    // Two releases renamed over each other again and again, each always
    // the same file (linked in), so that from the second time on its index
    // is in the cache: every swap is taken, also when the searches follow
    // one another without the event loop in between.
    const QString a = served + ".a", b = served + ".b";
    ASSERT_TRUE(QFile::copy(served + ".antigo", a));
    ASSERT_TRUE(QFile::copy(next.databasePath(), b));
    for (const QString &release : {a, b}) {
        const utimbuf times{made, made};
        made += 60;
        ASSERT_EQ(::utime(QFile::encodeName(release).constData(), &times), 0);
    }
    const auto linkOver = [&](const QString &from) {
        ASSERT_EQ(::link(QFile::encodeName(from).constData(),
                         QFile::encodeName(served + ".novo").constData()),
                  0);
        ASSERT_EQ(::rename(QFile::encodeName(served + ".novo").constData(),
                           QFile::encodeName(served).constData()),
                  0);
    };
    struct Swap {
        const QString *release;
        const char *typed, *cep;
    };
    const Swap swaps[] = {{&a, "av paulista sao paulo", "01310-100"},
                          {&b, "r nova esperanca sao paulo", "01999-000"}};
    for (int round = 0; round < 3; ++round) {
        for (const Swap &swap : swaps) {
            linkOver(*swap.release);
            if (round == 0) {
                search(QString::fromUtf8(swap.typed));
                EXPECT_TRUE(QTest::qWaitForWindowActive(screen.data()));
            } else {
                // Pesquisar pressed at once after the text: nothing runs the
                // event loop between this search and the one before it.
                edt->setText(QString::fromUtf8(swap.typed));
                child<QPushButton>("btnPesquisar")->click();
            }
            ASSERT_GE(grid->rowCount(), 1) << round << swap.typed;
            EXPECT_EQ(cell(0, "cep"), swap.cep) << round << swap.typed;
        }
    }
    expectNoMessages();
    QFile::remove(a);
    QFile::remove(b);
    renameOver(served + ".antigo");
    QFile::remove(served + ".antigo");
}

TEST_F(ConsultaEnderecoTest, TheUfPickerNarrowsTheSearch) {
    search(u("Rua São Bento"));
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_TRUE(labelText("lblResultadoPesquisa").contains("(ambiguo)"));

    zlv::test::pick(child<zlv::LookupCombo>("RxDBLookupCombo1"), QStringLiteral("GO"));
    QTest::mouseClick(child<QPushButton>("btnPesquisar"), Qt::LeftButton);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(cell(0, "cep"), "74000-100");
    EXPECT_EQ(cell(0, "localidade"), u("Goiânia"));

    // Delete takes the UF back out.
    auto *uf = child<zlv::LookupCombo>("RxDBLookupCombo1");
    uf->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(uf, Qt::Key_Delete);
    EXPECT_TRUE(uf->value().isEmpty());
    QTest::mouseClick(child<QPushButton>("btnPesquisar"), Qt::LeftButton);
    EXPECT_EQ(grid->rowCount(), 2);
    expectNoMessages();
}

TEST_F(ConsultaEnderecoTest, TheGridCopiesAndExportsWhatItShows) {
    search(QStringLiteral("comunidade rio iquiri acrelandia"));
    ASSERT_GE(grid->rowCount(), 1);
    EXPECT_EQ(cell(0, "cep"), "69945-970");
    EXPECT_EQ(cell(0, "nome"), "Comunidade Rio Iquiri");
    EXPECT_TRUE(grid->hasCepColumn());
    grid->setFocus(Qt::OtherFocusReason);
    grid->selectRow(0);
    grid->copyCep();
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), "69945-970");
    grid->copyAll();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(
        copied.startsWith(u("Tipo\tCEP\tLogradouro\tNome\tBairro\tLocalidade\tUF\tPontuação")))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains(u("Caixa postal comunitária\t69945-970"))) << copied.toStdString();

    QTemporaryDir dir;
    const QString csv = dir.filePath("enderecos.csv");
    EXPECT_EQ(grid->writeCsv(csv), "");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("69945-970"));
}

TEST_F(ConsultaEnderecoTest, BadInputGetsItsMessageAndEscCloses) {
    const struct {
        QString typed;
        const char *message;
    } cases[] = {
        {QStringLiteral("   "), "Informe o endereço a pesquisar"},
        {QStringLiteral("Rua\x01 Bento"), "Endereço"},
    };
    for (const auto &c : cases) {
        recorder.messages.clear();
        edt->setText(c.typed);
        QTest::keyClick(edt, Qt::Key_Return);
        ASSERT_EQ(recorder.messages.size(), 1) << c.typed.toStdString();
        EXPECT_EQ(recorder.messages.first().caption, zlv::kErrorCaption);
        EXPECT_TRUE(recorder.messages.first().text.contains(u(c.message)))
            << recorder.messages.first().text.toStdString();
        EXPECT_FALSE(recorder.messages.first().text.contains(QChar(1)));
        EXPECT_EQ(grid->rowCount(), 0);
        EXPECT_TRUE(edt->hasFocus());
    }
    // The box takes no more than the search reads.
    EXPECT_EQ(edt->maxLength(), 500);

    // Careless and hostile texts typed and pasted: a message at most, never
    // a crash; then Esc closes the screen.
    recorder.messages.clear();
    ASSERT_TRUE(zlv::test::driveScreen(screen, 0, zlv::test::hostileTexts()));
    QTest::keyClick(edt, Qt::Key_Escape);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
}

}  // namespace
