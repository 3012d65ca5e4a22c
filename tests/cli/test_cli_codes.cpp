// The municipality codes through zlve's faces: every format and the batch
// records carry ibge, ddd and siafi for a row with a locality; a district
// takes its municipality's; `localidades UF --sem-codigo` lists the
// localities left without.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_fixture.h"

using clifixture::Result;
using clifixture::run;

namespace {

QJsonObject firstObject(const QByteArray &json) {
    return QJsonDocument::fromJson(json).array().first().toObject();
}

}  // namespace

TEST(CliCodes, EveryFormatCarriesTheCodes) {
    const Result json = run(QStringList{"cep", "01001000", "--formato", "json"});
    ASSERT_EQ(json.status, 0) << json.err.constData();
    const QJsonObject o = firstObject(json.out);
    EXPECT_EQ(o["ibge"].toString(), "3550308");
    EXPECT_EQ(o["ddd"].toString(), "11");
    EXPECT_EQ(o["siafi"].toString(), "7107");

    const Result csv = run(QStringList{"cep", "01001000", "--formato", "csv"});
    ASSERT_EQ(csv.status, 0);
    const QList<QByteArray> lines = csv.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].trimmed().endsWith(",ibge,ddd,siafi")) << lines[0].constData();
    EXPECT_TRUE(lines[1].trimmed().endsWith(",3550308,11,7107")) << lines[1].constData();

    // The batch: the first result's fields in CSV, every result's in JSON.
    QTemporaryDir dir;
    const QString file = dir.filePath("ceps.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("70070000\n01001000\n");
    f.close();
    const Result jsonl = run(QStringList{"cep", "--lote", file, "--formato", "jsonl"});
    ASSERT_EQ(jsonl.status, 0);
    const QList<QByteArray> records = jsonl.out.trimmed().split('\n');
    ASSERT_EQ(records.size(), 2);
    const QJsonObject first =
        QJsonDocument::fromJson(records[0]).object()["resultados"].toArray()[0].toObject();
    EXPECT_EQ(first["ibge"].toString(), "5300108");
    EXPECT_EQ(first["ddd"].toString(), "61");
    const Result batchCsv = run(QStringList{"cep", "--lote", file, "--formato", "csv"});
    EXPECT_TRUE(batchCsv.out.contains(",5300108,61,9701\r\n")) << batchCsv.out.constData();
}

TEST(CliCodes, LocalitiesTakeTheirMunicipalitysCodes) {
    const Result r = run(QStringList{"localidades", "pi", "--formato", "json"});
    ASSERT_EQ(r.status, 0);
    QHash<qint64, QString> ibge;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
        ibge.insert(v.toObject()["numero"].toInteger(), v.toObject()["ibge"].toString());
    EXPECT_EQ(ibge.value(13), "2201903");  // the municipality Bom Jesus
    EXPECT_EQ(ibge.value(14), "2202208");  // the district Bom Jesus, of Campo Maior
    EXPECT_EQ(ibge.value(15), "2202208");
    // A region of the Federal District: Brasília's.
    const Result df = run(QStringList{"localidades", "df", "taguatinga", "--formato", "json"});
    EXPECT_EQ(firstObject(df.out)["ibge"].toString(), "5300108");
}

TEST(CliCodes, LocalitiesWithoutACodeAreListed) {
    // Every locality of the shared fixture has its municipality.
    const Result none = run(QStringList{"localidades", "sp", "--sem-codigo"});
    EXPECT_EQ(none.status, 1) << none.out.constData();
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_EQ(run(QStringList{"ufs", "--sem-codigo"}).status, 2);

    zlv::test::Fixture other;
    zlv::test::addAllUfs(other);
    other.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
              {{1, "PR", "Curitiba", "80000000", 0, "M", QVariant()},
               {2, "PR", "Vila Inventada", "80001000", 0, "M", QVariant()},
               {3, "PR", "Distrito Solto", "80002000", 0, "D", QVariant()},
               {4, "PR", "Distrito de Curitiba", "80003000", 0, "D", 1}});
    other.build();
    const QString udl = QDir(other.dir()).filePath("ZLVE.udl");
    const Result left =
        clifixture::spawn({"--udl", udl, "localidades", "pr", "--sem-codigo", "--formato", "csv"});
    ASSERT_EQ(left.status, 0) << left.err.constData();
    const QList<QByteArray> lines = left.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << left.out.constData();
    EXPECT_TRUE(lines[1].startsWith("3,Distrito Solto,PR,")) << lines[1].constData();
    EXPECT_TRUE(lines[2].startsWith("2,Vila Inventada,PR,")) << lines[2].constData();
    EXPECT_TRUE(lines[2].trimmed().endsWith(",,,")) << lines[2].constData();
}
