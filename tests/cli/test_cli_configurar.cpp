// zlve configurar, the data link zlve finds without --udl, and the sample's
// warning: the real program, with a configuration folder of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "zlvDataLink.h"
#include "zlvTestSupport.h"

namespace {

struct ZlveRun {
    int status = -1;
    QString out, err;
};

ZlveRun zlve(const QStringList &args, const QString &configHome) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("XDG_DATA_HOME", configHome + "/dados");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZLV_ZLVE_PROGRAM), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The producer's folder of these tests: the UFs and one locality.
void addAurora(zlv::test::Fixture &f, int number = 1) {
    zlv::test::addAllUfs(f);
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE"},
          {{number, "TO", "Aurora do Tocantins", "77325000", 0, "M"}});
}

TEST(ZlveConfigurar, TheChoiceIsCheckedWrittenAndUsedAndTheSampleSaysSo) {
    QTemporaryDir config;
    const QString warning = zlv::sampleCommandLineWarning();

    // Nothing chosen: the sample beside the program answers, with one
    // warning line on standard error.
    const ZlveRun sample = zlve({"ufs", "--formato", "csv"}, config.path());
    EXPECT_EQ(sample.status, 0) << sample.err.toStdString();
    EXPECT_EQ(sample.err, "zlve: " + warning + "\n");
    EXPECT_TRUE(sample.out.contains("AC,Acre"));

    zlv::test::Fixture producer;
    addAurora(producer);
    producer.add("log_controle", {"versao", "data"}, {{"2015.1", QDate(2015, 3, 31)}});
    producer.build();
    zlv::setSharedConnection(nullptr);

    // A folder without the producer's settings is refused, nothing written.
    QTemporaryDir bare;
    QFile::copy(producer.databasePath(), bare.filePath("ZLVE.db"));
    const ZlveRun refused = zlve({"configurar", bare.path()}, config.path());
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.err.contains(QString::fromUtf8("configurações não encontrado")))
        << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(config.filePath("zelvaro/ZLVE.udl")));

    const ZlveRun chosen = zlve({"configurar", producer.dir()}, config.path());
    EXPECT_EQ(chosen.status, 0) << chosen.err.toStdString();
    EXPECT_TRUE(QFile::exists(config.filePath("zelvaro/ZLVE.udl")));

    // From now on the user's choice answers, without the warning, and
    // --version names it.
    const ZlveRun real = zlve({"localidades", "TO", "--formato", "csv"}, config.path());
    EXPECT_EQ(real.status, 0) << real.err.toStdString();
    EXPECT_TRUE(real.out.contains("Aurora do Tocantins"));
    EXPECT_EQ(real.err, "");
    const ZlveRun version = zlve({"--version"}, config.path());
    EXPECT_TRUE(version.out.contains(config.filePath("zelvaro/ZLVE.udl") +
                                     QString::fromUtf8(" (escolha do usuário)")))
        << version.out.toStdString();
    // --udl still comes first.
    const ZlveRun option =
        zlve({"--udl", QStringLiteral(ZLV_RUNTIME_UDL), "ufs", "--formato", "csv"}, config.path());
    EXPECT_EQ(option.err, "zlve: " + warning + "\n");
}

// A number that does not go with the name is said as such, with the right
// numbers; a name that matches nothing is "não encontrada".
TEST(ZlveConfigurar, AWrongNumberIsNotANameNotFound) {
    QTemporaryDir config;
    zlv::test::Fixture f;
    addAurora(f, 7);
    f.build();
    zlv::setSharedConnection(nullptr);
    const QString udl = f.dir() + "/ZLVE.udl";
    const ZlveRun wrong = zlve(
        {"--udl", udl, "logradouro", "TO", "aurora do tocantins", "--numero", "5"}, config.path());
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.err.contains(QString::fromUtf8("não tem o número 5")))
        << wrong.err.toStdString();
    EXPECT_TRUE(wrong.err.contains("7  Aurora do Tocantins")) << wrong.err.toStdString();
    EXPECT_FALSE(wrong.err.contains(QString::fromUtf8("não encontrada")));
    const ZlveRun right = zlve(
        {"--udl", udl, "logradouro", "TO", "aurora do tocantins", "--numero", "7"}, config.path());
    EXPECT_EQ(right.status, 0) << right.err.toStdString();
    const ZlveRun none =
        zlve({"--udl", udl, "logradouro", "TO", "aurora", "--numero", "7"}, config.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QString::fromUtf8("não encontrada"))) << none.err.toStdString();
}

// Replacing the database by a newer release records what it changed in the
// user's CEP history, read from the old one before it is let go; the old
// CEP is then answered with the new one.
TEST(ZlveConfigurar, ReplacingTheDatabaseRecordsTheCepHistory) {
    QTemporaryDir config;
    auto release = [](const char *cep, const char *versao, const char *data) {
        auto f = std::make_unique<zlv::test::Fixture>();
        zlv::test::addAllUfs(*f);
        f->add("LOG_LOCALIDADE",
               {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                "LOC_IN_TIPO_LOCALIDADE"},
               {{1, "TO", "Aurora do Tocantins", cep, 0, "M"}});
        f->add("log_controle", {"versao", "data"}, {{versao, data}});
        f->build();
        zlv::setSharedConnection(nullptr);
        return f;
    };
    const auto older = release("77325000", "2024.1", "2024-01-31");
    const auto newer = release("77325100", "2024.2", "2024-02-29");
    ASSERT_EQ(zlve({"configurar", older->dir()}, config.path()).status, 0);
    const ZlveRun replaced = zlve({"configurar", newer->dir()}, config.path());
    EXPECT_EQ(replaced.status, 0) << replaced.err.toStdString();
    EXPECT_TRUE(replaced.err.contains(QString::fromUtf8("Lendo o banco de endereços atual")))
        << replaced.err.toStdString();
    const QString history = config.filePath("dados/zelvaro/historico.db");
    EXPECT_TRUE(replaced.out.contains(QString::fromUtf8("Histórico de CEPs %1: 1 alterações de "
                                                        "2024.1 (2024-01-31) para 2024.2")
                                          .arg(history)))
        << replaced.out.toStdString();
    const ZlveRun answer = zlve({"cep", "77325000", "--formato", "csv"}, config.path());
    EXPECT_EQ(answer.status, 0) << answer.err.toStdString();
    EXPECT_TRUE(answer.out.contains("alterado,77325-000,,,,,,Aurora do Tocantins,TO"))
        << answer.out.toStdString();
    EXPECT_TRUE(answer.out.contains("77325-100")) << answer.out.toStdString();
    // Going back to the older release records nothing, and says why.
    const ZlveRun back = zlve({"configurar", older->dir()}, config.path());
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.err.contains(QString::fromUtf8("não foi registrado")))
        << back.err.toStdString();
}

// Another user's plants in --destino: links where ZLVE.udl and ZLVE.ini go
// are replaced, never followed; a folder others can write to is refused;
// a FIFO chosen is refused at once, and nothing is left behind.
TEST(ZlveConfigurar, TheDestinationIsWrittenSafely) {
    QTemporaryDir config;
    zlv::test::Fixture producer;
    addAurora(producer);
    producer.build();
    zlv::setSharedConnection(nullptr);

    QTemporaryDir tmp;
    const QString victim = tmp.filePath("vitima");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("do not touch");
    }
    const QString target = tmp.filePath("destino");
    QDir().mkpath(target);
    for (const char *name : {"ZLVE.udl", "ZLVE.ini"})
        ASSERT_TRUE(QFile::link(victim, target + "/" + name));
    const ZlveRun ok = zlve({"configurar", "--destino", target, producer.dir()}, config.path());
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), "do not touch");
    for (const char *name : {"ZLVE.udl", "ZLVE.ini"})
        EXPECT_FALSE(QFileInfo(target + "/" + name).isSymLink()) << name;

    const QString open = tmp.filePath("aberta");
    QDir().mkpath(open);
    QFile(open).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                               QFileDevice::WriteOther | QFileDevice::ExeOther);
    const ZlveRun refused = zlve({"configurar", "--destino", open, producer.dir()}, config.path());
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.err.contains("outros")) << refused.err.toStdString();
    EXPECT_TRUE(QDir(open).entryList(QDir::Files | QDir::Hidden).isEmpty());

    const QString fifo = tmp.filePath("ZLVE.db");
    ASSERT_EQ(QProcess::execute("mkfifo", {fifo}), 0);
    ASSERT_TRUE(QFile::copy(producer.dir() + "/ZLVE.ini", tmp.filePath("ZLVE.ini")));
    const QString quiet = tmp.filePath("quieta");
    const ZlveRun stalled = zlve({"configurar", "--destino", quiet, fifo}, config.path());
    EXPECT_EQ(stalled.status, 3);
    EXPECT_TRUE(stalled.err.contains("FIFO")) << stalled.err.toStdString();
    EXPECT_TRUE(QDir(quiet).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

}  // namespace
