// The CEP history through zlve: two small releases that show every kind of
// change (and a kind whose numbers were not kept, matched by address), the
// report, the recording, the answers for an old CEP, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "zlvConnection.h"
#include "zlvHistory.h"
#include "zlvTestSupport.h"
#include "zlvTexts.h"
#include "zlveCommand.h"

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome zlve(const QStringList &args) {
    zlve::BufferSink out, err;
    zlve::Io io;
    io.out = &out;
    io.err = &err;
    QList<QByteArray> raw;
    for (const QString &a : args) raw << a.toUtf8();
    Outcome r;
    r.status = zlve::run(raw, QDir::tempPath(), io);
    r.out = QString::fromUtf8(out.data);
    r.err = QString::fromUtf8(err.data);
    return r;
}

QList<QJsonObject> jsonLines(const QString &text) {
    QList<QJsonObject> list;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        list << QJsonDocument::fromJson(line.toUtf8()).object();
    return list;
}

// One release of the producer's data. `release` 1, 2 and 3 are successive;
// 2 is what 1 became (every kind of change), 3 a later one in which the
// street re-coded in 2 is re-coded again.
std::unique_ptr<zlv::test::Fixture> release(int n, const QString &passPhrase = "rmow",
                                            const QString &maker = {}) {
    auto f = std::make_unique<zlv::test::Fixture>();
    f->options().settings.passPhrase = passPhrase;
    if (!maker.isEmpty()) f->options().settings.makerName = maker;
    zlv::test::addAllUfs(*f);
    // Localities: Palmas has CEPs per street; Aurora one CEP, which becomes
    // CEPs per street in 2 (retired as a CEP); Lagoa is renamed in 2.
    f->add("LOG_LOCALIDADE",
           {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
            "LOC_IN_TIPO_LOCALIDADE"},
           {{1, "TO", "Palmas", QVariant(), 1, "M"},
            {2, "TO", "Aurora do Tocantins", n == 1 ? QVariant("77325000") : QVariant(),
             n == 1 ? 0 : 1, "M"},
            {3, "TO", n == 1 ? "Lagoa" : u("Lagoa da Confusão"), "77493000", 0, "M"}});
    f->add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
           {{10, "TO", 1, "Centro"}, {11, "TO", 2, "Centro"}});
    // Streets: 100 re-coded in 2 (and again in 3), 101 retired in 2, 102
    // renamed in 2, 103 new in 2, 104 unchanged.
    QList<QVariantList> streets;
    const char *cep100 = n == 1 ? "77001000" : n == 2 ? "77001100" : "77001200";
    streets << QVariantList{100, "TO", 1, 10, "Avenida", "JK", "Avenida JK", cep100};
    if (n == 1) streets << QVariantList{101, "TO", 1, 10, "Rua", "Velha", "Rua Velha", "77001001"};
    streets << QVariantList{102,
                            "TO",
                            1,
                            10,
                            "Rua",
                            n == 1 ? "Tiradentes" : u("Joaquim José"),
                            n == 1 ? "Rua Tiradentes" : u("Rua Joaquim José"),
                            "77001002"};
    if (n >= 2) streets << QVariantList{103, "TO", 2, 11, "Rua", "Nova", "Rua Nova", "77325100"};
    streets << QVariantList{104, "TO", 1, 10, "Rua", "Firme", "Rua Firme", "77001004"};
    f->add("LOG_LOGRADOURO",
           {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
            "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
           streets);
    // A large user re-coded; release 2 numbered the large users anew from
    // another start (no number shared): matched by address.
    f->add("LOG_GRANDE_USUARIO",
           {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
            "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
           {{n == 1 ? 1 : 501, "TO", 1, 10, 100, u("Palácio Araguaia"), "Avenida JK, s/n",
             n == 1 ? "77001900" : "77001901"}});
    // Units: release 2 numbered them anew (the numbers were not kept), and
    // "AGF Palmas Norte" got another CEP: matched by address, only it changed.
    const QList<QVariantList> units1 = {
        {1, "TO", 1, 10, 100, u("AC Palmas"), "Avenida JK, 1", "S", "77001970"},
        {2, "TO", 1, 10, 104, u("AGF Palmas Sul"), "Rua Firme, 2", "N", "77001971"},
        {3, "TO", 1, 10, 104, u("AGF Palmas Norte"), "Rua Firme, 3", "N", "77001972"}};
    const QList<QVariantList> units2 = {
        {1, "TO", 1, 10, 104, u("AGF Palmas Norte"), "Rua Firme, 3", "N", "77001973"},
        {2, "TO", 1, 10, 100, u("AC Palmas"), "Avenida JK, 1", "S", "77001970"},
        {3, "TO", 1, 10, 104, u("AGF Palmas Sul"), "Rua Firme, 2", "N", "77001971"}};
    f->add("LOG_UNID_OPER",
           {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
            "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
           n == 1 ? units1 : units2);
    // A community box retired.
    if (n == 1) {
        f->add(
            "LOG_CPC",
            {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
            {{1, "TO", 2, "CPC Aurora", "Rua 1", "77325990"}});
    }
    const char *dates[] = {"2024-01-31", "2024-02-29", "2024-03-31"};
    f->add("log_controle", {"versao", "data"}, {{QStringLiteral("2024.%1").arg(n), dates[n - 1]}});
    f->build();
    zlv::setSharedConnection(nullptr);
    return f;
}

class HistoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        r1 = release(1).release();
        // Another pass phrase: each release is read with its own settings.
        r2 = release(2, "outra senha").release();
        r3 = release(3).release();
    }
    static void TearDownTestSuite() {
        delete r1;
        delete r2;
        delete r3;
    }
    QString udl(const zlv::test::Fixture *f) const { return QDir(f->dir()).filePath("ZLVE.udl"); }
    QString historyFile() const { return m_dir.filePath("historico.db"); }

    // zlve cep CEP on release `current` with the test's history.
    Outcome cep(const zlv::test::Fixture *current, const QString &digits,
                const QString &history = {}) {
        return zlve({"--udl", udl(current), "cep", digits, "--formato", "jsonl", "--historico",
                     history.isEmpty() ? historyFile() : history});
    }

    static zlv::test::Fixture *r1, *r2, *r3;
    QTemporaryDir m_dir;
};

zlv::test::Fixture *HistoryTest::r1 = nullptr;
zlv::test::Fixture *HistoryTest::r2 = nullptr;
zlv::test::Fixture *HistoryTest::r3 = nullptr;

TEST_F(HistoryTest, DifferencesReportEveryKindOfChangeAndTheKindMatchedByAddress) {
    const Outcome diff =
        zlve({"historico", "diferencas", r1->dir(), r2->dir(), "--formato", "jsonl"});
    ASSERT_EQ(diff.status, 0) << diff.err.toStdString();
    QStringList seen;
    for (const QJsonObject &o : jsonLines(diff.out)) {
        seen << o["tipo"].toString() + " " + o["mudanca"].toString() + " " + o["cep"].toString() +
                    " " + o["cep_novo"].toString() + " " +
                    (o["por_endereco"].toBool() ? "endereco" : "numero");
    }
    seen.sort();
    const QStringList expected = {
        "cpc extinto 77325-990  numero",
        "grande_usuario recodificado 77001-900 77001-901 endereco",
        "localidade extinto 77325-000  numero",
        u("localidade renomeado 77493-000 77493-000 numero"),
        "logradouro extinto 77001-001  numero",
        "logradouro novo  77325-100 numero",
        "logradouro recodificado 77001-000 77001-100 numero",
        "logradouro renomeado 77001-002 77001-002 numero",
        "unidade recodificado 77001-972 77001-973 endereco",
    };
    EXPECT_EQ(seen, expected) << diff.out.toStdString();
    EXPECT_TRUE(diff.err.contains("logradouro recodificado: 1")) << diff.err.toStdString();
    EXPECT_TRUE(diff.err.contains(u("unidade: comparado pelo endereço"))) << diff.err.toStdString();
    EXPECT_TRUE(diff.err.contains(u("os números não foram mantidos"))) << diff.err.toStdString();
    // A report only: nothing recorded anywhere.
    EXPECT_FALSE(QFile::exists(historyFile()));

    // Every format takes the report.
    for (const char *format : {"csv", "json", "tabela"}) {
        const Outcome other =
            zlve({"historico", "diferencas", r1->dir(), r2->dir(), "--formato", format});
        EXPECT_EQ(other.status, 0) << format;
        EXPECT_TRUE(other.out.contains("77001-100")) << format;
    }
    EXPECT_TRUE(zlve({"historico", "diferencas", r1->dir(), r2->dir(), "--formato", "csv"})
                    .out.startsWith("tipo,mudanca,cep,numero,"));
}

TEST_F(HistoryTest, ARecordedHistoryAnswersOldCepsWithWhatReplacedThem) {
    const Outcome first =
        zlve({"historico", "registrar", udl(r1), r2->dir(), "--historico", historyFile()});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(u("9 alterações"))) << first.out.toStdString();
    const QByteArray written = [&] {
        QFile f(historyFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The same pair again adds nothing.
    const Outcome again =
        zlve({"historico", "registrar", r1->dir(), r2->dir(), "--historico", historyFile()});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains(u("nada foi acrescentado"))) << again.out.toStdString();
    {
        QFile f(historyFile());
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), written);
    }
    // Nothing but the history file beside it: no temporary left.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"historico.db"});

    // Re-coded: the new CEP and address, exit 0.
    const Outcome recoded = cep(r2, "77001-000");
    EXPECT_EQ(recoded.status, 0) << recoded.err.toStdString();
    const QList<QJsonObject> rows = jsonLines(recoded.out);
    ASSERT_EQ(rows.size(), 1) << recoded.out.toStdString();
    EXPECT_EQ(rows[0]["tipo"].toString(), "alterado");
    EXPECT_EQ(rows[0]["cep"].toString(), "77001-000");
    EXPECT_EQ(rows[0]["cep_novo"].toString(), "77001-100");
    EXPECT_EQ(rows[0]["logradouro"].toString(), "Avenida JK");
    EXPECT_EQ(rows[0]["localidade"].toString(), "Palmas");
    EXPECT_EQ(rows[0]["versao_nova"].toString(), "2024.2 (2024-02-29)");
    EXPECT_EQ(rows[0]["ibge"].toString(), "1721000");
    // Retired: cep_novo null, exit 1.
    const Outcome retired = cep(r2, "77001001");
    EXPECT_EQ(retired.status, 1);
    ASSERT_EQ(jsonLines(retired.out).size(), 1) << retired.out.toStdString();
    EXPECT_TRUE(jsonLines(retired.out)[0]["cep_novo"].isNull());
    // A unit matched by address.
    EXPECT_EQ(jsonLines(cep(r2, "77001972").out).value(0)["cep_novo"].toString(), "77001-973");
    // A CEP of the current database is answered from it, as ever.
    const Outcome current = cep(r2, "77001100");
    EXPECT_EQ(current.status, 0);
    EXPECT_EQ(jsonLines(current.out).value(0)["tipo"].toString(), "logradouro");
    // A CEP neither knows: not found.
    EXPECT_EQ(cep(r2, "77009999").status, 1);

    // The batch lines carry the same record.
    QTemporaryDir batchDir;
    QFile batch(batchDir.filePath("ceps.txt"));
    ASSERT_TRUE(batch.open(QIODevice::WriteOnly));
    batch.write("77001000\n77001100\n");
    batch.close();
    const Outcome lines = zlve({"--udl", udl(r2), "cep", "--lote", batch.fileName(), "--formato",
                                "csv", "--historico", historyFile()});
    EXPECT_EQ(lines.status, 0);
    EXPECT_TRUE(lines.out.contains("alterado,77001-000,Avenida JK")) << lines.out.toStdString();
    EXPECT_TRUE(lines.out.section('\n', 0, 0).contains("cep_novo"));

    // A later release: the old CEP is followed to the newest one.
    ASSERT_EQ(
        zlve({"historico", "registrar", r2->dir(), r3->dir(), "--historico", historyFile()}).status,
        0);
    EXPECT_EQ(jsonLines(cep(r3, "77001000").out).value(0)["cep_novo"].toString(), "77001-200");
    EXPECT_EQ(jsonLines(cep(r3, "77001000").out).value(0)["versao_nova"].toString(),
              "2024.3 (2024-03-31)");
    // An older pair after a newer one is refused, the file unchanged.
    QFile before(historyFile());
    before.open(QIODevice::ReadOnly);
    const QByteArray kept = before.readAll();
    before.close();
    const Outcome older = zlve({"historico", "registrar", r1->dir(), r2->dir() + "/ZLVE.db",
                                "--historico", historyFile()});
    // (the same pair by another path is still the same pair)
    EXPECT_EQ(older.status, 0) << older.err.toStdString();
    EXPECT_TRUE(older.out.contains(u("nada foi acrescentado")));
    QTemporaryDir oneTwo;
    const QString other = oneTwo.filePath("historico.db");
    ASSERT_EQ(zlve({"historico", "registrar", r1->dir(), r3->dir(), "--historico", other}).status,
              0);
    const Outcome late =
        zlve({"historico", "registrar", r1->dir(), r2->dir(), "--historico", other});
    EXPECT_EQ(late.status, 3);
    EXPECT_TRUE(late.err.contains(u("mais antiga que a versão 2024.3"))) << late.err.toStdString();
    QFile after(historyFile());
    after.open(QIODevice::ReadOnly);
    EXPECT_EQ(after.readAll(), kept);
}

TEST_F(HistoryTest, RegistrarRefusesWhatIsNotTwoReleasesAndChangesNothing) {
    QTemporaryDir bad;
    // Not an address database: a SQLite file of something else.
    QFile::copy(r1->dir() + "/ZLVE.ini", bad.filePath("ZLVE.ini"));
    {
        QFile f(bad.filePath("outro.db"));
        f.open(QIODevice::WriteOnly);
        f.write("SQLite format 3 is what this is not");
    }
    // The right database with a pass phrase that does not fit.
    QTemporaryDir wrongPhrase;
    QFile::copy(r2->databasePath(), wrongPhrase.filePath("ZLVE.db"));
    QFile::copy(r1->dir() + "/ZLVE.ini", wrongPhrase.filePath("ZLVE.ini"));
    struct Case {
        QStringList args;
        const char *says;
    } cases[] = {
        {{r1->dir(), r1->dir()}, "mesmo banco de dados"},
        {{r1->dir(), udl(r1)}, "mesmo banco de dados"},
        {{r1->dir(), bad.filePath("outro.db")}, "outro.db"},
        {{r1->dir(), wrongPhrase.path()}, "senha"},
        {{r2->dir(), r1->dir()}, "mais antiga que a de ANTIGO"},
        {{r1->dir(), bad.filePath("nada.db")}, u8"não encontrado"},
    };
    for (const Case &c : cases) {
        const Outcome r = zlve(QStringList{"historico", "registrar"} + c.args +
                               QStringList{"--historico", historyFile()});
        EXPECT_EQ(r.status, 3) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says), Qt::CaseInsensitive))
            << c.says << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(historyFile())) << c.says;
    }
    EXPECT_EQ(zlve({"historico", "apagar", r1->dir(), r2->dir()}).status, 2);
}

TEST_F(HistoryTest, AnUnusableHistoryIsRefusedOnceAndTheLookupAnswersWithoutIt) {
    ASSERT_EQ(
        zlve({"historico", "registrar", r1->dir(), r2->dir(), "--historico", historyFile()}).status,
        0);
    // Another producer's data: the history of releases of another maker.
    auto f1 = release(1, "rmow", "Outro Fabricante");
    auto f2 = release(2, "rmow", "Outro Fabricante");
    const QString foreignMaker = m_dir.filePath("outro-fabricante.db");
    ASSERT_EQ(
        zlve({"historico", "registrar", f1->dir(), f2->dir(), "--historico", foreignMaker}).status,
        0);
    // Recording a release of this producer into it is refused, too.
    const Outcome mixed =
        zlve({"historico", "registrar", r2->dir(), r3->dir(), "--historico", foreignMaker});
    EXPECT_EQ(mixed.status, 3);
    EXPECT_TRUE(mixed.err.contains("outro fabricante")) << mixed.err.toStdString();

    const QString damaged = m_dir.filePath("danificado.db");
    {
        QFile::copy(historyFile(), damaged);
        QFile f(damaged);
        f.open(QIODevice::ReadWrite);
        f.seek(100);
        f.write(QByteArray(3000, '\x55'));
    }
    const QString foreign = m_dir.filePath("alheio.db");
    QFile::copy(r1->databasePath(), foreign);
    const QString writable = m_dir.filePath("gravavel.db");
    QFile::copy(historyFile(), writable);
    ::chmod(QFile::encodeName(writable).constData(), 0666);
    const QString link = m_dir.filePath("link.db");
    QFile::link(historyFile(), link);
    // Another user's file: only root can make one here.
    const QString others = m_dir.filePath("de-outro.db");
    QFile::copy(historyFile(), others);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    }

    struct Case {
        QString file;
        const char *says;
    } cases[] = {
        {foreignMaker, "outro fabricante"},
        {damaged, u8"recusado"},
        {foreign, u8"não é um histórico de CEPs"},
        {writable, u8"outros usuários"},
        {link, "link"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (asRoot) all.push_back({others, u8"gravado por outro usuário"});
    for (const Case &c : all) {
        const Outcome r = cep(r2, "77001000", c.file);
        EXPECT_EQ(r.status, 1) << c.says << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says)))
            << c.says << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(zlv::text::cepNothingFound())) << c.says;
        // A CEP of the database is found as ever.
        EXPECT_EQ(cep(r2, "77001100", c.file).status, 0) << c.says;
    }
    // Said once per process.
    EXPECT_FALSE(cep(r2, "77001000", foreign).err.contains(u("não é um histórico")));
}

}  // namespace
