// The CEP screen's statements match their key columns as the range
// [key, key + DEL) instead of LIKE key + "%". This shows that the two find
// exactly the same rows, also when stored keys and typed keys differ in case
// (LIKE ignores case; so must the range).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "cep_fixture.h"
#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvConsultaCEP.h"
#include "zlvQuery.h"
#include "zlvStatements.h"
#include "zlvTestSupport.h"

namespace {

// The statement with its key range written back as the LIKE it stands for.
QStringList asLike(const QStringList &sql) {
    static const QRegularExpression range(
        QStringLiteral(R"((\S+)( COLLATE NOCASE)? >= :(\w+) AND \1\2 < :\3 \|\| x'7F')"));
    QStringList out;
    int replaced = 0;
    for (QString line : sql) {
        if (line.contains(range)) ++replaced;
        line.replace(range, QStringLiteral("\\1 LIKE :\\3"));
        out << line;
    }
    EXPECT_EQ(replaced, 1) << sql.join('\n').toStdString();
    return out;
}

// Every row, every column; sorted, as a statement without an order may give
// its rows in the order of whichever index it walks.
QStringList rowsOf(zlv::Query &q) {
    QStringList out;
    for (int r = 0; r < q.recordCount(); ++r) {
        QStringList values;
        for (int c = 0; c < q.fieldCount(); ++c) values << q.valueAt(r, c).toString();
        out << values.join('|');
    }
    out.sort();
    return out;
}

void run(zlv::Query &q, const QString &value) {
    q.close();
    q.setParamByName(QStringLiteral("CEP"), value);
    q.open();
}

TEST(CepKeyRange, FindsExactlyTheRowsOfLikeWhateverTheCase) {
    zlv::test::Fixture fixture;
    cepfixture::fill(fixture);
    fixture.build();

    // Half of every table's stored keys in small letters.
    QTemporaryDir dir;
    const QString mixed = dir.filePath("mixed.db");
    const std::pair<const char *, const char *> keys[] = {{"LOG_LOCALIDADE", "LOC_KEY_KVO"},
                                                          {"LOG_LOGRADOURO", "LOG_KEY_KVO"},
                                                          {"LOG_GRANDE_USUARIO", "GRU_KEY_KVO"},
                                                          {"LOG_UNID_OPER", "UOP_KEY_KVO"},
                                                          {"LOG_CPC", "CPC_KEY_KVO"}};
    {
        cepfixture::WritableCopy copy(fixture.databasePath(), mixed);
        for (const auto &[table, key] : keys)
            copy.exec(QString("UPDATE %1 SET %2 = lower(%2) WHERE rowid % 2 = 0")
                          .arg(QLatin1String(table), QLatin1String(key)));
    }
    zlv::Connection connection;
    connection.openFile(mixed);
    for (const auto &[table, key] : keys) {
        zlv::Query lowered;
        lowered.setConnection(&connection);
        lowered.setSql({QString("SELECT count(*) FROM %1 WHERE %2 <> upper(%2) COLLATE BINARY")
                            .arg(QLatin1String(table), QLatin1String(key))});
        lowered.open();
        EXPECT_GT(lowered.valueAt(0, 0).toInt(), 0) << table;
    }

    // Every prefix of every CEP, from one digit to eight, a key of no row,
    // and the empty key (every row with a key).
    QStringList prefixes = {"", "9", "99999999", "0000"};
    for (const cepfixture::Row &r : cepfixture::rows())
        for (int n = 1; n <= 8; ++n) prefixes << r.cep.left(n);
    prefixes.removeDuplicates();

    int found = 0;
    for (const QStringList &sql :
         {zlv::sql::kCepLocalities, zlv::sql::kCepStreets, zlv::sql::kCepLargeUsers,
          zlv::sql::kCepUnits, zlv::sql::kCepCommunityBoxes}) {
        zlv::Query range, like;
        range.setConnection(&connection);
        like.setConnection(&connection);
        range.setSql(sql);
        like.setSql(asLike(sql));
        for (const QString &prefix : prefixes) {
            const QString key = zlv::GerarChaveCEP(prefix);
            for (const QString &typed : {key, key.toLower(), key.toUpper()}) {
                run(range, typed);
                run(like, typed + "%");
                EXPECT_EQ(rowsOf(range), rowsOf(like))
                    << sql.first().toStdString() << " / " << prefix.toStdString() << " / "
                    << typed.toStdString();
                found += range.recordCount();
            }
        }
    }
    EXPECT_GT(found, 0);
}

// Every row in order, every column.
QStringList orderedRowsOf(zlv::Query &q) {
    QStringList out;
    for (int r = 0; r < q.recordCount(); ++r) {
        QStringList values;
        for (int c = 0; c < q.fieldCount(); ++c) values << q.valueAt(r, c).toString();
        out << values.join('|');
    }
    return out;
}

// The street statement fetched a few rows at a time gives the rows of the
// whole statement in the same order, and its count statement counts them,
// also where a street has lost its neighbourhood (no row for it, so no count).
TEST(CepKeyRange, StreetsInBatchesTheirCountAndWhetherThereAreAnyAgreeWithTheWholeStatement) {
    zlv::test::Fixture fixture;
    cepfixture::fill(fixture);
    fixture.build();
    QTemporaryDir dir;
    const QString orphan = dir.filePath("orphan.db");
    {
        cepfixture::WritableCopy copy(fixture.databasePath(), orphan);
        copy.exec(
            "DELETE FROM LOG_BAIRRO WHERE BAI_NU_SEQUENCIAL = "
            "(SELECT min(BAI_NU_SEQUENCIAL_INI) FROM LOG_LOGRADOURO)");
    }
    zlv::Connection connection;
    connection.openFile(orphan);

    QStringList prefixes = {"", "9"};
    for (const cepfixture::Row &r : cepfixture::rows())
        for (int n = 1; n <= 8; ++n) prefixes << r.cep.left(n);
    prefixes.removeDuplicates();

    zlv::Query whole, batched, counted;
    for (zlv::Query *q : {&whole, &batched, &counted}) {
        q->setConnection(&connection);
        q->setSql(zlv::sql::kCepStreets);
    }
    batched.setFetchBatch(2);
    counted.setFetchBatch(2);
    counted.setCountSql(zlv::sql::kCepStreetsCount);
    counted.setExistsSql(zlv::sql::kCepStreetsExist);
    int streets = 0, lost = 0;
    for (const QString &prefix : prefixes) {
        const QString key = zlv::GerarChaveCEP(prefix);
        for (zlv::Query *q : {&whole, &batched, &counted}) run(*q, key);
        SCOPED_TRACE(prefix.toStdString());
        // Whether there are rows, then the count, while at most the first
        // batch is fetched.
        EXPECT_EQ(counted.isEmpty(), whole.isEmpty());
        EXPECT_EQ(counted.recordCount(), whole.recordCount());
        EXPECT_LE(counted.fetchedCount(), 2);
        EXPECT_EQ(orderedRowsOf(batched), orderedRowsOf(whole));
        EXPECT_EQ(orderedRowsOf(counted), orderedRowsOf(whole));
        // Walking the cursor reaches every row too.
        batched.close();
        batched.open();
        int walked = 0;
        for (batched.first(); !batched.eof(); batched.next()) ++walked;
        EXPECT_EQ(walked, whole.recordCount());
        streets += whole.recordCount();

        zlv::Query all;
        all.setConnection(&connection);
        all.setSql(
            {"SELECT count(*) FROM LOG_LOGRADOURO WHERE LOG_KEY_KVO >= :K AND "
             "LOG_KEY_KVO < :K || x'7F'"});
        all.setParam(0, key);
        all.setParam(1, key);
        all.open();
        lost += all.valueAt(0, 0).toInt() - whole.recordCount();
    }
    EXPECT_GT(streets, 0);
    EXPECT_GT(lost, 0);  // the fixture shows the join's part in the count
}

}  // namespace
