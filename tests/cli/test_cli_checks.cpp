// Rules of the lookup layer that a planted fault once got past: a locality
// is named by its whole name, the street search stops at 200 rows, a street
// type matches in any case, and PO box ranges come by their first number
// whatever order the file keeps them in.
#include <gtest/gtest.h>

#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvTestSupport.h"

using zlv::lookup::LookupError;
using zlv::lookup::Place;
using zlv::lookup::Row;

namespace {

// Checks limits and ordering rules of the lookup layer on a small database of its own: one
// locality, Adamantina, with just enough rows to make each rule visible. The suite builds it once,
// before the first test, and deletes it after the last one; every test then queries it through its
// own Lookup and changes nothing. adamantina() gives the place to ask about, and streetRows()
// counts the answers that are streets.
class LookupChecks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_fixture = new zlv::test::Fixture;
        zlv::test::addAllUfs(*s_fixture);
        s_fixture->add("LOG_LOCALIDADE",
                       {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                        "LOC_IN_TIPO_LOCALIDADE"},
                       {{20, "SP", "Adamantina", QVariant(), 1, "M"}});
        s_fixture->add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
                       {{300, "SP", 20, "Centro"}});
        QList<QVariantList> streets;
        // Ten streets more than the limit of 200. Padding to three digits makes the order by name
        // the same as the order by number: "Xavier 009" comes before "Xavier 010".
        for (int i = 0; i < 210; ++i) {
            const QString name = QStringLiteral("Xavier %1").arg(i, 3, 10, QLatin1Char('0'));
            streets.push_back({3000 + i, "SP", 20, 300, QVariant(), "Rua", name,
                               QStringLiteral("Rua ") + name,
                               QStringLiteral("17800%1").arg(i, 3, 10, QLatin1Char('0'))});
        }
        // The only Avenida and the only name with "xingu", so a search for it gives exactly one
        // street; "xa" does not match it.
        streets.push_back(
            {3999, "SP", 20, 300, QVariant(), "Avenida", "Xingu", "Avenida Xingu", "17899000"});
        s_fixture->add(
            "LOG_LOGRADOURO",
            {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
             "BAI_NU_SEQUENCIAL_FIM", "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
            streets);
        // The flag has to be a capital "S", or the unit would show no box ranges.
        s_fixture->add(
            "LOG_UNID_OPER",
            {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
             "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
            {{1, "SP", 20, 300, 3000, "AC Adamantina", "Rua Xavier 000, 1", "S", "17800970"}});
        // Kept out of order, as a file converted from Access kept them.
        s_fixture->add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
                       {{1, 251, 400}, {1, 1, 100}, {1, 101, 250}});
        s_fixture->add(
            "LOG_CPC",
            {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
            {{1, "SP", 20, "CPC Adamantina", "Rua 1", "17809991"}});
        // The same ranges in the same mixed order as for the unit, so one expected text serves
        // both.
        s_fixture->add("LOG_FAIXA_CPC", {"CPC_NU_SEQUENCIAL", "CPC_NU_INICIAL", "CPC_NU_FINAL"},
                       {{1, 251, 400}, {1, 1, 100}, {1, 101, 250}});
        s_fixture->add("log_tipo_Logr", {"TipoLogradouro"}, {{"Rua"}, {"Avenida"}});
        // Comes last, once all the rows have been added.
        s_fixture->build();
    }
    // GoogleTest makes a new LookupChecks object for each test, so the shared fixture is static
    // and is freed here, not in a destructor.
    static void TearDownTestSuite() {
        delete s_fixture;
        s_fixture = nullptr;
    }
    static Place adamantina(const QString &name = QStringLiteral("Adamantina")) {
        Place p;
        p.uf = QStringLiteral("SP");
        p.locality = name;
        return p;
    }
    // Adds 1 for each row whose tipo is a street, so rows of another kind do not disturb the
    // counts.
    static int streetRows(const QList<Row> &rows) {
        int n = 0;
        for (const Row &r : rows) n += r.tipo == QLatin1String("logradouro");
        return n;
    }
    static zlv::test::Fixture *s_fixture;
    zlv::lookup::Lookup lookup;
};

zlv::test::Fixture *LookupChecks::s_fixture = nullptr;

TEST_F(LookupChecks, ALocalityIsNamedByItsWholeName) {
    // The whole name in capitals does find the street, which shows that the failures below come
    // from the shortened names.
    EXPECT_EQ(streetRows(lookup.streets(adamantina(QStringLiteral("ADAMANTINA")), "xingu")), 1);
    for (const char *start : {"adamant", "Adamantin", "Ada"}) {
        SCOPED_TRACE(start);
        try {
            lookup.streets(adamantina(QString::fromUtf8(start)), QStringLiteral("xingu"));
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
            // loop go on to the next name.
            ADD_FAILURE() << "the start of a name was taken as the locality";
        } catch (const LookupError &e) {
            EXPECT_EQ(e.kind(), LookupError::NotFound) << e.message().toStdString();
        }
    }
}

TEST_F(LookupChecks, TheStreetSearchStopsAtTwoHundredRows) {
    // "xa" matches all 210 Xaviers, so a count of 200 can only come from the limit.
    const QList<Row> rows = lookup.streets(adamantina(), QStringLiteral("xa"));
    EXPECT_EQ(streetRows(rows), 200);
    // By name: the first 200 of the 210 Xaviers.
    EXPECT_EQ(rows.first().get(QStringLiteral("logradouro")).toString(), "Rua Xavier 000");
}

TEST_F(LookupChecks, AStreetTypeMatchesInAnyCase) {
    for (const char *tipo : {"Avenida", "AVENIDA", "avenida"}) {
        SCOPED_TRACE(tipo);
        const QList<Row> rows = lookup.streets(adamantina(), QStringLiteral("xingu"), tipo);
        ASSERT_EQ(streetRows(rows), 1);
        EXPECT_EQ(rows.first().get(QStringLiteral("logradouro")).toString(), "Avenida Xingu");
    }
    // 210 streets are of this type, so the result still fills the limit; a type compared by exact
    // case would find none.
    EXPECT_EQ(streetRows(lookup.streets(adamantina(), QStringLiteral("xa"), QStringLiteral("RUA"))),
              200);
}

TEST_F(LookupChecks, BoxRangesComeByTheirFirstNumber) {
    // Both tables hold 251-400 first, so this text appears only if the lookup sorts the ranges
    // itself.
    const QString ordered = QStringLiteral("1-100 101-250 251-400");
    const QList<Row> units = lookup.units(adamantina());
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(zlv::output::plainText(units.first().get(QStringLiteral("faixas_caixa_postal"))),
              ordered);
    const QList<Row> boxes = lookup.communityBoxes(adamantina());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(zlv::output::plainText(boxes.first().get(QStringLiteral("faixas"))), ordered);
}

}  // namespace
