// The CEP search key: keys worked out by hand from the rules, the prefix
// property the lookup by CEP relies on, keys that identify their digits, and
// the code tables we refuse.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <string>

#include "zlvChaveCEP.h"
#include "zlvError.h"
#include "zlvSettings.h"

namespace {

// Row d: first code, second code. Every code is letter + digit, so a
// reversed code is digit + letter and can only be found straddling two
// codes ("P4" + "D7" holds "4D", the reverse of digit 1's "D4").
const QStringList kTable = {
    "A1", "B2",  // 0
    "C3", "D4",  // 1
    "E5", "F6",  // 2
    "D7", "H8",  // 3
    "J9", "K0",  // 4
    "L1", "M2",  // 5
    "N3", "P4",  // 6
    "R5", "S6",  // 7
    "T7", "U8",  // 8
    "V9", "W0",  // 9
};

std::string s(const QString &q) {
    return q.toStdString();
}

std::string keyErrorOf(const QString &digits) {
    try {
        zlv::GerarChaveCEP(digits);
    } catch (const zlv::Error &e) {
        return s(e.message());
    }
    return "(no error)";
}

// Reads the digits back from a key, comparing without case as the database
// does; -1 where a slot matches no digit or more than one.
QList<int> decodeKey(const QStringList &table, const QString &key) {
    QList<int> digits;
    for (int p = 1; 2 * p <= key.size(); ++p) {
        const QString slot = key.mid(2 * (p - 1), 2);
        int found = -1, matches = 0;
        for (int d = 0; d < 10; ++d) {
            const QString c = table[2 * d + (p % 2 == 1 ? 1 : 0)];
            if (slot.compare(c, Qt::CaseInsensitive) == 0 ||
                (p >= 5 && slot.compare(zlv::InverterCodigo(c), Qt::CaseInsensitive) == 0)) {
                found = d;
                ++matches;
            }
        }
        digits.append(matches == 1 ? found : -1);
    }
    return digits;
}

QString randomDigits(QRandomGenerator &rng, int n) {
    QString digits;
    for (int i = 0; i < n; ++i) digits += QChar('0' + rng.bounded(10));
    return digits;
}

class ChaveCEP : public ::testing::Test {
protected:
    void SetUp() override { zlv::MontarTabelaChave(kTable); }
};

TEST_F(ChaveCEP, KeysWorkedOutByHand) {
    const struct {
        const char *digits, *key, *why;
    } cases[] = {
        {"5", "M2", "one digit: second code of its row"},
        {"70", "S6A1", "odd positions second code, even positions first"},
        {"7015", "S6A1D4L1", "first four codes never reversed"},
        // 0 at 5: "2B" absent -> reversed; 0 at 6: "1A" absent -> reversed;
        // 0 at 7: "2B" now present -> plain; 0 at 8: "1A" present -> plain.
        {"70150000", "S6A1D4L12B1AB2A1", "reversed unless the reverse is already in the key"},
        {"63001", "P4D7B2A1D4", "reverse \"4D\" found across the seam of P4|D7"},
        {"61001", "P4C3B2A14D", "same digit 5 without the straddle is reversed"},
        {"", "", "empty"},
        {"   ", "", "only blanks"},
        {"  70150000 ", "S6A1D4L12B1AB2A1", "blanks at both ends"},
        {"\t70150000\r\n", "S6A1D4L12B1AB2A1", "control characters at both ends"},
        {"7015000012", "S6A1D4L12B1AB2A14D5E", "longer inputs follow the same rule"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s(zlv::GerarChaveCEP(QLatin1String(c.digits))), c.key) << c.why;
}

// The search for the reversed code is exact: with digit 1's second code
// "d4", the "4D" across P4|D7 is no match, so "4d" is appended.
TEST(ChaveCEPTable, ReversedCodeSearchIsCaseSensitive) {
    QStringList table = kTable;
    table[3] = "d4";
    zlv::MontarTabelaChave(table);
    EXPECT_EQ(s(zlv::GerarChaveCEP("63001")), "P4D7B2A14d");
}

TEST_F(ChaveCEP, NonDigitsRaiseTheConversionError) {
    const struct {
        QString digits;
        const char *error;
    } cases[] = {
        {"47850-991", "'-' is not a valid integer value"},
        {"7015 0000", "' ' is not a valid integer value"},
        {"7015a", "'a' is not a valid integer value"},
        {"+7015", "'+' is not a valid integer value"},
        {QString::fromUtf8("70\uFF11"), "'\xEF\xBC\x91' is not a valid integer value"},
    };
    for (const auto &c : cases) EXPECT_EQ(keyErrorOf(c.digits), c.error) << s(c.digits);
}

// The lookup matches LIKE key + '%': the key of the first k digits must be
// the start of the key of the whole CEP, and a key must give its digits back.
TEST_F(ChaveCEP, PrefixPropertyAndKeysIdentifyDigits) {
    QRandomGenerator rng(1995);
    for (int i = 0; i < 5000; ++i) {
        const QString cep = randomDigits(rng, 8);
        const QString key = zlv::GerarChaveCEP(cep);
        ASSERT_EQ(key.size(), 16);
        for (int k = 0; k <= 8; ++k)
            ASSERT_EQ(s(zlv::GerarChaveCEP(cep.left(k))), s(key.left(2 * k)))
                << s(cep) << " k=" << k;
        QString back;
        for (int d : decodeKey(kTable, key.toLower())) back += d < 0 ? QChar('?') : QChar('0' + d);
        ASSERT_EQ(s(back), s(cep)) << s(key);
    }
}

// Any table the validation accepts must keep keys unambiguous.
TEST(ChaveCEPTable, AcceptedRandomTablesGiveUnambiguousKeys) {
    const QString chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QRandomGenerator rng(7);
    for (int t = 0; t < 50; ++t) {
        QStringList table;
        do {
            table.clear();
            for (int i = 0; i < 20; ++i)
                table << QString(chars[rng.bounded(chars.size())]) +
                             chars[rng.bounded(chars.size())];
        } while (!zlv::validarTabelaChave(table).isEmpty());
        zlv::MontarTabelaChave(table);
        for (int i = 0; i < 200; ++i) {
            const QString cep = randomDigits(rng, 8);
            QString back;
            for (int d : decodeKey(table, zlv::GerarChaveCEP(cep)))
                back += d < 0 ? QChar('?') : QChar('0' + d);
            ASSERT_EQ(s(back), s(cep)) << s(table.join(','));
        }
    }
}

TEST(ChaveCEPTable, RefusedTables) {
    const auto with = [](int index, const QString &code) {
        QStringList t = kTable;
        t[index] = code;
        return t;
    };
    const struct {
        QStringList table;
        const char *why;
    } cases[] = {
        {kTable.mid(0, 19), "19 codes"},
        {kTable + QStringList{"X1"}, "21 codes"},
        {with(3, "D"), "one character"},
        {with(3, "D45"), "three characters"},
        {with(3, "D%"), "LIKE wildcard"},
        {with(3, "_4"), "LIKE wildcard"},
        {with(3, QString::fromUtf8("Á4")), "accented letter"},
        {with(3, "D "), "blank"},
        {with(3, "A1"), "equal to another code"},
        {with(3, "a1"), "equal to another code but for case"},
        {with(3, "1A"), "equal to another code reversed"},
        {with(3, "1a"), "equal to another code reversed, but for case"},
        {with(3, "XX"), "equal to its own reverse"},
        {with(3, "Xx"), "equal to its own reverse but for case"},
    };
    zlv::MontarTabelaChave(kTable);
    const QString before = zlv::GerarChaveCEP("70150000");
    for (const auto &c : cases) {
        const QString reason = zlv::validarTabelaChave(c.table);
        EXPECT_TRUE(
            reason.startsWith(QString::fromUtf8("Tabela de códigos da chave de CEP inválida: ")))
            << c.why << ": " << s(reason);
        try {
            zlv::MontarTabelaChave(c.table);
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const zlv::Error &e) {
            EXPECT_EQ(s(e.message()), s(reason)) << c.why;
        }
        EXPECT_EQ(s(zlv::GerarChaveCEP("70150000")), s(before)) << c.why << ": table changed";
    }
    EXPECT_EQ(s(zlv::validarTabelaChave(kTable)), "");
}

// The program takes its table from the settings that come with the database.
TEST(ChaveCEPTable, FilledFromSettings) {
    zlv::Settings settings;
    settings.passPhrase = "rmow";
    settings.codeTable = kTable;
    settings.codeTable[0] = "Z9";  // differs from kTable in digit 0's first code
    zlv::setSettings(settings);
    zlv::MontarTabelaChave();
    EXPECT_EQ(s(zlv::GerarChaveCEP("7010")), "S6Z9D4Z9");
}

TEST(ChaveCEPTable, InverterCodigo) {
    EXPECT_EQ(s(zlv::InverterCodigo("D4")), "4D");
    EXPECT_EQ(s(zlv::InverterCodigo("aB")), "Ba");
}

}  // namespace
