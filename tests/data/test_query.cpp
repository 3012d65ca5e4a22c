// The query layer: parameters, caps, counts, nulls, case and name order.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <climits>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvQuery.h"
#include "zlvSchema.h"

namespace {

// Runs zlv::Query against a small database file built anew for each fixture test. SetUp writes the
// schema and rows through a plain SQLite handle, closes it, opens the same file with
// zlv::Connection and publishes that as the shared connection; the tests never hand a query its
// connection, so this shared pointer is the link between them. A test then sets the SQL and its
// parameters, opens the query and reads it through the cursor, the fields or direct row access.
// The batch tests compare a query fetched in parts with one fetched whole. TearDown withdraws the
// shared pointer before the connection is destroyed.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = m_dir.filePath("t.db");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // A collation belongs to one SQLite connection and not to the file, so the extensions go
        // on this raw handle as well, before the schema and the rows are run through it.
        zlv::Connection::registerExtensions(db);
        ASSERT_EQ(sqlite3_exec(db, zlv::schemaSql(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Seven localities are in MT and one in DF. The names mix accents, capitals and a
        // lower-case "agua fria" for the ordering tests, and LOC_NU_SEQUENCIAL_SUB is NULL
        // everywhere except row 2, which holds 0.
        const char *rows =
            "INSERT INTO LOG_FAIXA_UF (UFE_SG, UFE_NO) VALUES ('MT','Mato Grosso'),('DF','Distrito "
            "Federal');"
            "INSERT INTO LOG_LOCALIDADE (LOC_NU_SEQUENCIAL, UFE_SG, LOC_NO, LOC_NU_SEQUENCIAL_SUB) "
            "VALUES "
            " (1,'MT','Xique-Xique',NULL),(2,'MT','Água Boa',0),(3,'MT','agua fria',NULL),"
            " (4,'MT','Acorizal',NULL),(5,'MT','Alta Floresta',NULL),(6,'MT','Água Clara',NULL),"
            " (7,'MT','Cuiabá',NULL),(8,'DF','Brasília',NULL);";
        ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        m_conn.openFile(path);
        zlv::setSharedConnection(&m_conn);
    }
    // TearDown runs while the members still exist; left set, the shared pointer would outlive
    // m_conn and dangle into the next test.
    void TearDown() override { zlv::setSharedConnection(nullptr); }

    // Rewinds first, so it can be called wherever the cursor stands, but it leaves the cursor at
    // the end: reposition before reading a field afterwards.
    QStringList names(zlv::Query &q) {
        QStringList out;
        for (q.first(); !q.eof(); q.next()) out << q.fieldByName("loc_no")->asString();
        return out;
    }

    // Members are destroyed in reverse order, so with m_dir declared first the connection goes
    // away before its folder is deleted.
    QTemporaryDir m_dir;
    zlv::Connection m_conn;
};

}  // namespace

TEST(QueryParameters, CountedByOccurrenceOutsideQuotes) {
    // Two uses of :UF give two names and two question marks. Colons inside single or double
    // quotes, in a -- comment or doubled as in c::d are left alone, and a name ends at a space, a
    // bracket or an operator, with the line breaks kept.
    const struct {
        const char *sql;
        QStringList names;
        const char *rewritten;
    } cases[] = {
        {"WHERE UFE_SG = :UF AND X = :UF", {"UF", "UF"}, "WHERE UFE_SG = ? AND X = ?"},
        {"WHERE a = ':NAO' AND b = :SIM", {"SIM"}, "WHERE a = ':NAO' AND b = ?"},
        {"SELECT \"x:y\", :a||'::b', c::d", {"a"}, "SELECT \"x:y\", ?||'::b', c::d"},
        {"WHERE (x = :LOCAL )\nAND y=:LOC_NU_SEQUENCIAL_SUB",
         {"LOCAL", "LOC_NU_SEQUENCIAL_SUB"},
         "WHERE (x = ? )\nAND y=?"},
        {"SELECT 1 -- :comentario\n, :p", {"p"}, "SELECT 1 -- :comentario\n, ?"},
    };
    for (const auto &c : cases) {
        QStringList names;
        EXPECT_EQ(zlv::Query::rewriteParameters(QLatin1String(c.sql), &names),
                  QLatin1String(c.rewritten))
            << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

// The two :N get different values, 2 and 7, and the OR finds both rows. If one name were one
// parameter, the second value would replace the first and a single row would come back.
TEST_F(QueryTest, ANameUsedTwiceIsTwoParametersSetByPosition) {
    zlv::Query q;
    q.setSql({"SELECT * FROM LOG_LOCALIDADE",
              "WHERE LOC_NU_SEQUENCIAL = :N OR LOC_NU_SEQUENCIAL = :N",
              "ORDER BY LOC_NU_SEQUENCIAL"});
    ASSERT_EQ(q.paramCount(), 2);
    q.setParam(0, "2");  // passed as text, compared as a number
    q.setParam(1, 7);
    q.open();
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName("LOC_NU_SEQUENCIAL")->asInteger(), 2);
    q.last();
    EXPECT_EQ(q.fieldByName("LOC_NU_SEQUENCIAL")->asInteger(), 7);
}

TEST_F(QueryTest, CapLimitsRowsAndTheCountIsExact) {
    zlv::Query q;
    q.setSql({"SELECT * FROM LOG_LOCALIDADE WHERE UFE_SG = :UF ORDER BY LOC_NO"});
    q.setParam(0, "mt");  // case does not matter
    q.open();
    EXPECT_EQ(q.recordCount(), 7);
    // The query is closed to change the cap and opened again without setting :UF, so the parameter
    // value has to survive close().
    q.close();
    q.setMaxRecords(3);
    q.open();
    // The cap cuts after the sort: the three rows are the first by name, not the first three
    // inserted.
    EXPECT_EQ(q.recordCount(), 3);
    // Names in the order a Portuguese reader expects: "Água Boa" among the A's.
    EXPECT_EQ(names(q), (QStringList{"Acorizal", QString::fromUtf8("Água Boa"),
                                     QString::fromUtf8("Água Clara")}));
}

TEST_F(QueryTest, NamesSortAccentAndCaseInsensitivelyWithStableTieBreaks) {
    zlv::Query q;
    q.setSql({"SELECT LOC_NO FROM LOG_LOCALIDADE WHERE UFE_SG = 'MT' ORDER BY LOC_NO"});
    q.open();
    EXPECT_EQ(names(q), (QStringList{"Acorizal", QString::fromUtf8("Água Boa"),
                                     QString::fromUtf8("Água Clara"), "agua fria", "Alta Floresta",
                                     QString::fromUtf8("Cuiabá"), "Xique-Xique"}));
    // Names that differ only in accent or case still get a fixed order: these three checks give
    // agua, then Água, then água. Only identical text compares as equal here.
    EXPECT_LT(zlv::compareNames("agua", QString::fromUtf8("água")), 0);
    EXPECT_LT(zlv::compareNames(QString::fromUtf8("Água"), QString::fromUtf8("água")), 0);
    EXPECT_GT(zlv::compareNames(QString::fromUtf8("Água"), "agua"), 0);
    EXPECT_EQ(zlv::compareNames("Rua", "Rua"), 0);
}

TEST_F(QueryTest, NullsReadAsEmptyAndZeroAndCaseIsIgnored) {
    zlv::Query q;
    // In SQL, joining text with NULL gives NULL, so JUNTO is a null in a computed column, next to
    // the nulls that come from stored ones.
    q.setSql(
        {"SELECT LOC_NO, LOC_NU_SEQUENCIAL_SUB, LOC_NOSUB, 'a' || NULL AS JUNTO FROM "
         "LOG_LOCALIDADE",
         "WHERE UFE_SG = :UF AND LOC_NO LIKE :NOME"});
    q.setParam(0, "df");
    q.setParam(1, "BRAS%");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("loc_nu_sequencial_sub")->asInteger(), 0);
    EXPECT_EQ(q.fieldByName("LOC_NOSUB")->asString(), "");
    EXPECT_EQ(q.fieldByName("junto")->asString(), "");
    // An unknown column throws instead of giving a null pointer, which is why callers can use the
    // result of fieldByName directly.
    EXPECT_THROW(q.fieldByName("NAO_EXISTE"), zlv::Error);
}

TEST_F(QueryTest, ClosedQueriesRefuseCountsAndErrorsCarryTheEngineText) {
    zlv::Query q;
    q.setSql({"SELECT * FROM LOG_LOCALIDADE"});
    EXPECT_THROW(q.recordCount(), zlv::Error);
    zlv::Query bad;
    bad.setSql({"SELECT * FROM TABELA_INEXISTENTE"});
    try {
        bad.open();
        FAIL();
    } catch (const zlv::Error &e) {
        EXPECT_TRUE(e.message().contains("no such table")) << e.message().toStdString();
    }
    // A failed open must leave the query closed, not half open with no rows.
    EXPECT_FALSE(bad.active());
    zlv::Query write;
    write.setSql({"DELETE FROM LOG_LOCALIDADE"});
    EXPECT_THROW(write.open(), zlv::Error);
}

TEST_F(QueryTest, TextHandlersRunOnEveryReadAndSurviveReopen) {
    zlv::Query q;
    int calls = 0;
    // The handler is tied to a column name and set before there is any SQL, so it cannot depend on
    // a field object that exists only while the query is open.
    q.setOnGetText("LOC_NO", [&](const zlv::Field &, const QString &raw) {
        ++calls;
        return raw.toUpper();
    });
    q.setSql({"SELECT LOC_NO FROM LOG_LOCALIDADE WHERE LOC_NU_SEQUENCIAL = 7"});
    q.open();
    EXPECT_EQ(q.fieldByName("LOC_NO")->text(), QString::fromUtf8("CUIABÁ"));
    EXPECT_EQ(q.fieldByName("LOC_NO")->textAt(0), QString::fromUtf8("CUIABÁ"));
    q.close();
    q.open();
    EXPECT_EQ(q.fieldByName("LOC_NO")->text(), QString::fromUtf8("CUIABÁ"));
    // One call each for text(), textAt(0) and text() after the reopen, so the result is not
    // cached. asString() goes past the handler and gives the stored spelling.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(q.fieldByName("LOC_NO")->asString(), QString::fromUtf8("Cuiabá"));
}

TEST_F(QueryTest, DataSourceNoticesOpenAndMovesButNotClose) {
    zlv::Query q;
    zlv::DataSource ds(&q);
    QSignalSpy changes(&ds, &zlv::DataSource::dataChange);
    q.setSql({"SELECT * FROM LOG_LOCALIDADE ORDER BY LOC_NU_SEQUENCIAL"});
    q.open();
    EXPECT_EQ(changes.count(), 1);
    q.next();
    q.moveTo(4);
    // One notice from open(), one from next() to row 1 and one from moveTo(4) make three.
    EXPECT_EQ(changes.count(), 3);
    q.moveTo(4);  // not a move
    EXPECT_EQ(changes.count(), 3);
    q.close();
    EXPECT_EQ(changes.count(), 3);
    q.open();  // a re-run raises it again, on the first row
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(q.recNo(), 0);
}

// Fetched in batches, with or without a cap, and with or without the first
// batch waiting for its reader behind a statement that only says whether
// there are rows, a query gives the rows of the whole fetch, in order,
// whichever way they are reached: the cursor, a row read out of turn, the
// count, the last row.
TEST_F(QueryTest, BatchesGiveTheRowsOfTheWholeFetch) {
    // The number after the name makes the order total, so both queries must give the same
    // sequence.
    const QStringList sql = {"SELECT LOC_NO FROM LOG_LOCALIDADE",
                             "ORDER BY LOC_NO COLLATE PTBR, LOC_NU_SEQUENCIAL"};
    // A cap of 0 means no cap. The table has 8 rows, so batches of 7, 8 and 20 fall just under, on
    // and over its size; {5, 3} has a batch above the cap, {3, 6} a cap that is a whole number of
    // batches and {2, 20} a cap above the table.
    const struct {
        int batch, cap;
    } cases[] = {{1, 0}, {3, 0}, {7, 0}, {8, 0}, {20, 0}, {3, 5}, {5, 3}, {3, 6}, {2, 20}};
    for (const bool probed : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "batch " << c.batch << " cap " << c.cap << (probed ? " probed" : ""));
            zlv::Query whole, batched;
            for (zlv::Query *q : {&whole, &batched}) {
                q->setSql(sql);
                q->setMaxRecords(c.cap);
            }
            batched.setFetchBatch(c.batch);
            if (probed) batched.setExistsSql({"SELECT EXISTS (SELECT 1 FROM LOG_LOCALIDADE)"});
            whole.open();
            batched.open();
            const QStringList expected = names(whole);
            // Waiting only where the first batch is not the whole fetch.
            const bool waits = probed && c.batch < (c.cap > 0 ? c.cap : INT_MAX);
            // Must come before any row is read, because the first read brings in the batch that
            // was waiting.
            EXPECT_EQ(batched.fetchedCount() == 0, waits);
            EXPECT_FALSE(batched.isEmpty());
            EXPECT_EQ(batched.recNo(), 0);
            EXPECT_LE(batched.fetchedCount(), std::max(c.batch, 1));
            EXPECT_EQ(batched.fieldByName("LOC_NO")->asString(), expected.front());
            EXPECT_EQ(names(batched), expected);

            batched.close();
            batched.open();
            // Attached after open(), so a batch read during open() itself is not counted, only
            // later ones.
            QSignalSpy fetched(&batched, &zlv::Query::rowsFetched);
            const int lastRow = static_cast<int>(expected.size()) - 1;
            EXPECT_EQ(batched.valueAt(lastRow, 0).toString(), expected.back());
            EXPECT_EQ(batched.valueAt(lastRow + 1, 0), QVariant());
            EXPECT_EQ(batched.recordCount(), expected.size());
            EXPECT_FALSE(batched.canFetchMore());
            // Batch 8 without a cap or probe has everything at open and signals nothing; batch 7
            // needs one more fetch for the eighth row.
            EXPECT_EQ(fetched.count() > 0, waits || c.batch < expected.size());

            // Closing and opening again drops the rows already fetched, so last() also starts from
            // a partly fetched query.
            batched.close();
            batched.open();
            batched.last();
            EXPECT_EQ(batched.recNo(), lastRow);
            EXPECT_EQ(batched.fieldByName("LOC_NO")->asString(), expected.back());
        }
    }
}

// With nothing to find, the probe alone answers: open, empty, at its end,
// and the statement of the rows never runs (here it would fail if it did).
TEST_F(QueryTest, ProbedQueryWithoutRowsRunsOnlyItsProbe) {
    zlv::Query q;
    q.setSql({"SELECT LOC_NO, no_such_column FROM LOG_LOCALIDADE WHERE LOC_NU_SEQUENCIAL = :N",
              "ORDER BY LOC_NO"});
    q.setFetchBatch(2);
    q.setExistsSql({"SELECT EXISTS (SELECT 1 FROM LOG_LOCALIDADE WHERE LOC_NU_SEQUENCIAL = :N)"});
    // The localities are numbered 1 to 8, so -1 matches none.
    q.setParamByName("N", -1);
    EXPECT_THROW(q.open(), zlv::Error);  // prepared at open: a broken statement still fails there
    // Only the statement of the rows is replaced; the batch size and the probe set above stay in
    // force.
    q.setSql({"SELECT LOC_NO FROM LOG_LOCALIDADE WHERE LOC_NU_SEQUENCIAL = :N", "ORDER BY LOC_NO"});
    q.setParamByName("N", -1);
    q.open();
    EXPECT_TRUE(q.active());
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.eof());
    // -1 marks a query with no current row, while 0 is the first row.
    EXPECT_EQ(q.recNo(), -1);
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_FALSE(q.canFetchMore());
    EXPECT_EQ(q.valueAt(0, 0), QVariant());
}
