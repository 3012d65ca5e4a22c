// zlve itself: the lookups the screens test does not drive, names as users
// write them, the formats read back by independent readers, the batch, bad
// input and the exit statuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "cli_fixture.h"
#include "zlvConnection.h"
#include "zlvCsv.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvStreetIndex.h"
#include "zlveCommand.h"

using clifixture::Result;
using clifixture::run;
using zlv::lookup::LookupError;
using zlv::lookup::Place;
using zlv::lookup::Row;

namespace {

// Tests the lookup layer and the zlve command against the one shared fixture database. Small
// helpers build a Place, flatten one field of the rows to text and turn a thrown LookupError into
// its kind, so the tests compare plain lists and numbers. The earlier tests call Lookup directly;
// the later ones mostly go through clifixture::run in this process, and start the built program
// where a live pipe or a real exit code matters. Tests that need a changed database work on a copy
// in a temporary directory, so the shared fixture stays as it was built.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

Place place(const QString &uf, const QString &localidade, const QString &bairro = {}) {
    Place p;
    p.uf = uf;
    p.locality = localidade;
    p.neighbourhood = bairro;
    return p;
}

// One entry per row, in row order; an empty field still gives an entry "", so a position in the
// list is a position in the rows.
QStringList column(const QList<Row> &rows, const char *field) {
    QStringList out;
    for (const Row &r : rows) out << zlve::plainText(r.get(QLatin1String(field)));
    return out;
}

// The kind of failure a lookup raised, or -1 when it raised none.
template <typename F>
int failure(F &&f, QString *message = nullptr, QList<Row> *candidates = nullptr) {
    // Only LookupError is caught: another exception passes through and fails the test instead of
    // looking like a refused lookup. The result is an int so that -1 can stand beside the kinds.
    try {
        f();
    } catch (const LookupError &e) {
        // The out parameters are written only when f throws; after a call that succeeds they still
        // hold what an earlier failure left in them.
        if (message) *message = e.message();
        if (candidates) *candidates = e.candidates();
        return e.kind();
    }
    return -1;
}

class CliTest : public ::testing::Test {
protected:
    // GoogleTest runs SetUp after the members are constructed, so the fixture is in place before a
    // test's first query, but not yet while the first test's lookup is being constructed.
    void SetUp() override { clifixture::fixture(); }
    zlv::lookup::Lookup lookup;
};

// --- the lookups ---------------------------------------------------------------

TEST_F(CliTest, UnitsCarryTheirBoxRangesOnlyForAnExactS) {
    const QList<Row> rows = lookup.units(place("sp", "sao paulo"));
    EXPECT_EQ(column(rows, "nome"), (QStringList{u("AC Sé"), "AGF Direita"}));
    EXPECT_EQ(column(rows, "caixa_postal"), (QStringList{"sim", u("não")}));
    // AGF Direita does have a range stored (1-50), yet its field is empty: a flag of "s" does not
    // count as "S", neither here nor in the "não" of the column above.
    EXPECT_EQ(column(rows, "faixas_caixa_postal"), (QStringList{"100-199", ""}));
    EXPECT_EQ(column(rows, "bairro"), (QStringList{u("Sé"), "Centro"}));
    // A text after the place narrows the units by name. This unit has two ranges, which plain text
    // joins with a blank.
    EXPECT_EQ(column(lookup.units(place("DF", u("brasília")), "central"), "faixas_caixa_postal"),
              QStringList{"1-999 1001-1999"});
}

TEST_F(CliTest, PoBoxSearchFindsTheUnitWhoseRangeHoldsTheNumber) {
    struct Case {
        QString number;
        QString unit;  // "" = none
    };
    // "0150" and " +150" are both read as 150, inside 100-199. Both ends belong to the range: 199
    // is found, while 99 and 200, one step outside, are not.
    const QList<Case> cases = {
        {"100", u("AC Sé")}, {"199", u("AC Sé")}, {"0150", u("AC Sé")}, {" +150", u("AC Sé")},
        {"200", ""},         {"99", ""},          {"10", ""},  // AGF Direita has a range 1-50 but
                                                               // its flag is "s"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        QString message;
        QList<Row> rows;
        // When the lookup throws, rows is never assigned and stays empty, so the size check in the
        // other branch also catches an unexpected failure.
        const int kind =
            failure([&] { rows = lookup.poBoxUnit(place("SP", "sao paulo"), c.number); }, &message);
        if (c.unit.isEmpty()) {
            EXPECT_EQ(kind, LookupError::NotFound);
            // The message repeats the number as typed but names the locality as stored: "sao
            // paulo" comes back as "São Paulo".
            EXPECT_EQ(message, QStringLiteral("A Caixa Postal ") + c.number +
                                   u(" não existe \nna UF SP e localidade São Paulo."));
        } else {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].get("nome").toString(), c.unit);
            EXPECT_EQ(rows[0].get("cep").toString(), "01001-970");
        }
    }
    // One leading sign is accepted only with digits after it, and a blank only outside the number.
    // Nine digits are refused with the same message, although they are all digits.
    for (const char *bad : {"", "12A", "1 2", "123456789", "--1", "+"}) {
        QString message;
        EXPECT_EQ(failure([&] { lookup.poBoxUnit(place("SP", "sao paulo"), bad); }, &message),
                  LookupError::Invalid)
            << bad;
        EXPECT_EQ(message, u("O campo Caixa Postal deve conter apenas números."));
    }
}

TEST_F(CliTest, CommunityBoxesAndRanges) {
    const QList<Row> cpc = lookup.communityBoxes(place("df", "BRASILIA"));
    // The order goes by name, not by CEP: 70009-992 comes before 70009-991.
    EXPECT_EQ(column(cpc, "nome"), (QStringList{"CPC Granja do Torto", "CPC Vila Planalto"}));
    EXPECT_EQ(column(cpc, "cep"), (QStringList{"70009-992", "70009-991"}));
    EXPECT_EQ(column(cpc, "faixas"), (QStringList{"1-50", "1-100 201-300"}));
    // SP has no community box: the screen would not offer it.
    EXPECT_EQ(failure([&] { lookup.communityBoxes(place("SP", "sao paulo")); }),
              LookupError::NotFound);

    // How much of the place is filled in chooses the kind of range: a UF alone gives the UF's
    // ranges, a locality its own, and a neighbourhood those of the neighbourhood.
    EXPECT_EQ(column(lookup.ranges(place("DF", {})), "cep_inicial"),
              (QStringList{"70000-000", "73000-000"}));
    EXPECT_EQ(column(lookup.ranges(place("DF", {})), "cep_final"),
              (QStringList{"72799-999", "73699-999"}));
    EXPECT_EQ(column(lookup.ranges(place("sp", "sao paulo")), "cep_inicial"),
              (QStringList{"01000-000", "08000-000"}));
    EXPECT_EQ(column(lookup.ranges(place("DF", "brasilia")), "cep_final"),
              QStringList{"70999-999"});
    // Neighbourhood ranges in their stored order.
    EXPECT_EQ(column(lookup.ranges(place("SP", "sao paulo", "se")), "cep_inicial"),
              (QStringList{"01001-000", "01002-000"}));
    // Only localities with ranges are offered.
    EXPECT_EQ(failure([&] { lookup.ranges(place("DF", "taguatinga")); }), LookupError::NotFound);
}

TEST_F(CliTest, ListsOfUfsLocalitiesAndNeighbourhoods) {
    // The 26 states and the Federal District.
    EXPECT_EQ(lookup.ufs().size(), 27);
    // The text may stand anywhere in the name, so "sao" finds Águas de São Pedro too, and that
    // name sorts under A in spite of its accent.
    const QList<Row> sp = lookup.localities("sp", "sao");
    EXPECT_EQ(column(sp, "localidade"), (QStringList{u("Águas de São Pedro"), u("São Paulo")}));
    EXPECT_EQ(column(sp, "cep"), (QStringList{"13525-000", ""}));
    EXPECT_EQ(column(lookup.localities("PI", {}), "subordinacao"),
              (QStringList{"", "Campo Maior", ""}));
    // A district with situation 2 lists its municipality's neighbourhoods.
    EXPECT_EQ(column(lookup.neighbourhoods(place("SP", "parelheiros")), "bairro"),
              (QStringList{"Centro", u("Jardim São Luís"), u("Sé")}));
}

// --- names as users write them ---------------------------------------------------

TEST_F(CliTest, NamesIgnoreCaseAndAccentsAndSeveralMatchesAreListed) {
    // Case, accents, a doubled inner blank and blanks at the ends must all lead to the same
    // locality with its three neighbourhoods.
    for (const QString &typed :
         {u("São Paulo"), u("sao paulo"), u("SAO  PAULO"), u("  são paulo ")})
        EXPECT_EQ(column(lookup.neighbourhoods(place("sp", typed)), "bairro").size(), 3)
            << typed.toStdString();

    QList<Row> candidates;
    QString message;
    // Two localities of PI share this name, so the lookup does not pick one: it throws and hands
    // back both as candidates.
    EXPECT_EQ(failure([&] { lookup.streets(place("PI", "bom jesus"), {}); }, &message, &candidates),
              LookupError::Ambiguous);
    EXPECT_EQ(column(candidates, "numero"), (QStringList{"13", "14"}));
    EXPECT_EQ(column(candidates, "subordinacao"), (QStringList{"", "Campo Maior"}));

    Place chosen = place("PI", "bom jesus");
    // The number settles which of the equal names is meant; 14 is the one subordinate to Campo
    // Maior.
    chosen.localityNumber = 14;
    EXPECT_EQ(column(lookup.streets(chosen, {}), "cep"), QStringList{"64901-000"});
    chosen.localityNumber = 15;  // a number that is not one of the matches: said as such
    EXPECT_EQ(failure([&] { lookup.streets(chosen, {}); }, &message, &candidates),
              LookupError::Invalid);
    EXPECT_TRUE(message.contains(u("não tem o número 15"))) << message.toStdString();
    EXPECT_EQ(column(candidates, "numero"), (QStringList{"13", "14"}));
    // The number is still 15. It belongs to a real locality, Campo Maior, so the call above failed
    // because that locality does not bear the typed name, not because the number is unknown.
    chosen.locality.clear();  // the number alone
    EXPECT_EQ(column(lookup.streets(chosen, {}), "localidade"), QStringList{"Campo Maior"});

    // An unknown name suggests those that contain it.
    EXPECT_EQ(failure([&] { lookup.streets(place("SP", "paulo"), "x"); }, &message, &candidates),
              LookupError::NotFound);
    EXPECT_EQ(column(candidates, "localidade"), QStringList{u("São Paulo")});
    // A locality outside the screen's list is told as such.
    EXPECT_EQ(failure([&] { lookup.neighbourhoods(place("DF", "cruzeiro")); }, &message),
              LookupError::NotFound);
    // The text uses the stored name and the UF, not the "cruzeiro" that was typed.
    EXPECT_EQ(message, u("A localidade Cruzeiro (DF) não tem CEPs por logradouro nem bairros."));
    // "XX" has the form of a UF but does not exist, which is NotFound; "S" is not even of that
    // form, which is Invalid. The program keeps the two apart as exit statuses 1 and 2.
    EXPECT_EQ(failure([&] { lookup.streets(place("XX", "paulo"), "x"); }), LookupError::NotFound);
    EXPECT_EQ(failure([&] { lookup.streets(place("S", "paulo"), "x"); }), LookupError::Invalid);
}

// A copy of the fixture as another tool might write it: the same tables and
// rows, every column without a collation (BINARY), no index.
class PlainCopy {
public:
    PlainCopy() {
        const zlv::test::Fixture &f = clifixture::fixture();
        const QString db = m_dir.filePath("ZLVE.db");
        QFile::copy(f.databasePath(), db);
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        QFile::copy(QDir(f.dir()).filePath("ZLVE.ini"), m_dir.filePath("ZLVE.ini"));
        QFile::copy(clifixture::udlPath(), m_dir.filePath("ZLVE.udl"));
        sqlite3 *h = nullptr;
        EXPECT_EQ(sqlite3_open(db.toUtf8().constData(), &h), SQLITE_OK);
        zlv::Connection::registerExtensions(h);
        QStringList tables;
        sqlite3_stmt *st = nullptr;
        // Another tool's file has no trigram index of ours.
        sqlite3_exec(h, "DROP TABLE IF EXISTS LOG_LOGRADOURO_TRGM", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        for (const QString &t : tables) {
            // CREATE TABLE ... AS SELECT keeps types and values, not collations.
            const QString sql = QStringLiteral(
                                    "CREATE TABLE plain_%1 AS SELECT * FROM %1; DROP "
                                    "TABLE %1; ALTER TABLE plain_%1 RENAME TO %1;")
                                    .arg(t);
            char *error = nullptr;
            EXPECT_EQ(sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &error),
                      SQLITE_OK)
                << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(h);
    }
    QString udl() const { return m_dir.filePath("ZLVE.udl"); }
    QString db() const { return m_dir.filePath("ZLVE.db"); }
    // zlve run on it.
    Result run(const QStringList &command) const {
        QList<QByteArray> args{"--udl", udl().toUtf8()};
        for (const QString &a : command) args << a.toUtf8();
        zlve::BufferSink out, err;
        zlve::Io io;
        io.out = &out;
        io.err = &err;
        Result r;
        r.status = zlve::run(args, clifixture::fixture().dir(), io);
        r.out = out.data;
        r.err = err.data;
        return r;
    }

private:
    // Deletes the directory when the object goes, so a PlainCopy must outlive each run that uses
    // its udl().
    QTemporaryDir m_dir;
};

TEST_F(CliTest, AnswersAlikeOnADatabaseWithoutOurCollations) {
    PlainCopy plain;
    const QList<QStringList> commands = {
        {"cep", "700"},
        {"cep", "01001000"},
        {"logradouro", "df", "brasilia", "nacoes"},
        {"logradouro", "SP", "SAO PAULO", u("são")},
        {"logradouro", "sp", "aguas de sao pedro"},
        {"bairro", "sp", "parelheiros", "jardim sao luis"},
        {"grande-usuario", "sp", "sao paulo", "mosteiro"},
        {"unidade", "sp", "sao paulo"},
        {"caixa-postal", "sp", "sao paulo", "150"},
        {"cpc", "df", "brasilia"},
        {"faixa", "sp", "sao paulo", "se"},
        {"localidades", "sp", "sao"},
        {"bairros", "sp", "sao paulo"},
    };
    for (const QStringList &c : commands) {
        SCOPED_TRACE(c.join(' ').toStdString());
        const Result ours = run(c);
        const Result other = plain.run(c);
        EXPECT_EQ(other.status, 0) << other.err.constData();
        EXPECT_EQ(other.status, ours.status);
        // The same rows in the same order: the statements name the
        // collation they order by.
        EXPECT_EQ(other.out, ours.out);
    }
}

// On a database without our trigram table, a street search makes the
// address search's index once (in the user's cache) and reads the streets
// through it: the rows of the scan, in its order and cap.
TEST_F(CliTest, StreetSearchOnAPlainDatabaseGoesThroughTheAddressIndex) {
    PlainCopy plain;
    QTemporaryDir cache;
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const QList<QStringList> commands = {
        {"logradouro", "SP", "SAO PAULO", u("são")},
        {"logradouro", "df", "brasilia", "nacoes"},
        {"logradouro", "sp", "sao paulo", "a"},
        {"logradouro", "sp", "sao paulo", "xqzw"},
    };
    for (const QStringList &c : commands) {
        SCOPED_TRACE(c.join(' ').toStdString());
        const Result other = plain.run(c);
        const Result ours = run(c);
        EXPECT_EQ(other.status, ours.status) << other.err.constData();
        EXPECT_EQ(other.out, ours.out);
    }
    const QStringList made =
        QDir(cache.filePath("zelvaro")).entryList({QStringLiteral("*.enderecos.db")}, QDir::Files);
    EXPECT_EQ(made.size(), 1) << made.join(' ').toStdString();
    zlv::Connection connection;
    connection.openFile(plain.db());
    EXPECT_TRUE(zlv::address::indexedStreets(connection, "SP", 0, "sao"));
    zlv::address::offerStreetIndex(QString(), {});
    qputenv("XDG_CACHE_HOME", before);
}

// --- the formats -----------------------------------------------------------------

TEST_F(CliTest, EveryFormatReadsBackAsTheSameRows) {
    // "700" finds a locality, streets, a large user, a unit and two
    // community boxes; a name has quotes, addresses have commas.
    for (const char *typed : {"700", "010"}) {
        // The rows taken straight from the lookup are the reference; the output of each format is
        // read back and compared with them.
        const QList<Row> rows = lookup.byCep(zlv::lookup::cepDigits(QLatin1String(typed)));
        ASSERT_GE(rows.size(), 3);

        const Result csv = run(QStringList{"cep", typed, "--formato", "csv"});
        ASSERT_EQ(csv.status, 0) << csv.err.constData();
        ASSERT_TRUE(csv.out.endsWith("\r\n"));
        // The parser undoes the quoting, so quotes and commas inside a field are compared as
        // values. Record 0 is the header, hence row r is record r + 1.
        const QList<QStringList> records =
            zlv::makedb::parseCsvText(QString::fromUtf8(csv.out), "out.csv");
        ASSERT_EQ(records.size(), rows.size() + 1);
        const QStringList header = records[0];
        for (int r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(records[r + 1].size(), header.size());
            for (int c = 0; c < header.size(); ++c) {
                // tipo is a member of Row and not one of its values, so get() is not the way to
                // it.
                const QString expected =
                    header[c] == "tipo" ? rows[r].tipo : zlve::plainText(rows[r].get(header[c]));
                EXPECT_EQ(records[r + 1][c], expected) << header[c].toStdString();
            }
        }

        // The option is joined with "=" here and given as two arguments elsewhere; both spellings
        // have to work.
        const Result json = run(QStringList{"cep", typed, "--formato=json"});
        ASSERT_EQ(json.status, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json.out, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.constData();
        ASSERT_TRUE(doc.isArray());
        ASSERT_EQ(doc.array().size(), rows.size());

        const Result jsonl = run(QStringList{"cep", typed, "--formato", "jsonl"});
        QList<QByteArray> lines = jsonl.out.split('\n');
        // Every line ends in a newline, the last one too, so the split leaves one empty piece at
        // the end. It is checked and removed before the lines are counted.
        ASSERT_TRUE(lines.last().isEmpty());
        lines.removeLast();
        ASSERT_EQ(lines.size(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonObject fromArray = doc.array()[r].toObject();
            const QJsonObject fromLine = QJsonDocument::fromJson(lines[r]).object();
            EXPECT_EQ(fromArray, fromLine);
            EXPECT_EQ(fromLine.value("tipo").toString(), rows[r].tipo);
            // Exactly the row's own fields, in its order, with null for a
            // database null.
            QStringList keys{"tipo"};
            for (const zlv::lookup::Value &v : rows[r].values) {
                keys << v.name;
                if (v.value.isNull()) {
                    EXPECT_TRUE(fromLine.value(v.name).isNull()) << v.name.toStdString();
                } else {
                    // Going through QVariant turns a JSON number and a JSON string alike into text
                    // that can be compared with plainText.
                    EXPECT_EQ(fromLine.value(v.name).toVariant().toString(),
                              zlve::plainText(v.value))
                        << v.name.toStdString();
                }
            }
            // QJsonObject does not keep the order in which keys were written, so both lists are
            // sorted and the check is about which names occur, with none missing and none extra.
            QStringList got = fromLine.keys();
            got.sort();
            keys.sort();
            EXPECT_EQ(got, keys);
        }
    }

    // Box ranges are arrays of objects in JSON.
    const Result units = run(QStringList{"unidade", "DF", "brasilia", "--formato", "json"});
    const QJsonArray faixas = QJsonDocument::fromJson(units.out)
                                  .array()[0]
                                  .toObject()
                                  .value("faixas_caixa_postal")
                                  .toArray();
    // The same two ranges that plain text shows as "1-999 1001-1999"; index 1 is the second of
    // them.
    ASSERT_EQ(faixas.size(), 2);
    EXPECT_EQ(faixas[1].toObject().value("inicial").toInt(), 1001);
    EXPECT_EQ(faixas[1].toObject().value("final").toInt(), 1999);
}

TEST_F(CliTest, TableAlignsColumnsAndIsTheDefaultOnATerminal) {
    // No --formato is given, so the last argument, which says whether the output is a terminal,
    // decides the format.
    const Result r = run(QStringList{"bairro", "sp", "sao paulo", "centro"}, true);
    ASSERT_EQ(r.status, 0);
    // Decoded before anything is measured, because columns are compared by character: "Praça" is
    // five characters but six bytes in UTF-8.
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);  // header and three streets
    EXPECT_TRUE(lines[0].startsWith("tipo"));
    // Every column starts at the same character in every line, accents
    // counting one character each.
    const int at = lines[0].indexOf("logradouro");
    for (const QString &line : lines.mid(1))
        EXPECT_TRUE(line.mid(at).startsWith("Rua") || line.mid(at).startsWith(u("Praça")))
            << line.toStdString();
    // Off a terminal, one JSON object a line.
    const Result piped = run(QStringList{"bairro", "sp", "sao paulo", "centro"}, false);
    // Three streets and three newlines: unlike the table, this format has no header line.
    EXPECT_EQ(piped.out.count('\n'), 3);
    EXPECT_TRUE(piped.out.startsWith("{\"tipo\":\"logradouro\""));
}

// --- the batch -------------------------------------------------------------------

TEST_F(CliTest, BatchKeepsOrderAndSurvivesBadLines) {
    QTemporaryDir dir;
    const QString file = dir.filePath("ceps.txt");
    // Built as bytes and not as a QString, because one line has to be invalid UTF-8. Each line
    // stands for one rule, and its number is the position of its answer.
    QByteArray input;
    input += "70150-900\n";                 // 1 a large user
    input += "\n";                          // 2 blank
    input += "abc\n";                       // 3 not a CEP
    input += "0100\n";                      // 4 a prefix is not a CEP in a batch
    input += "01001000\r\n";                // 5 CRLF line
    input += QByteArray(5000, '7') + "\n";  // 6 overlong
    // The literal is split because a hex escape takes every hex digit that follows: "\xff0900" in
    // one piece would be read as a single, far too large escape.
    input +=
        "7015\xff"
        "0900\n";                // 7 not UTF-8
    input += "99999999\n";       // 8 nothing
    input += "  70640-000  \n";  // 9 blanks around
    input += "70002970";         // 10 last line without a newline
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(input);
    f.close();

    const Result r = run(QStringList{"cep", "--lote", file, "--formato", "jsonl"});
    // Four of the ten lines are refused, yet the status is 0: a bad line is reported in its own
    // answer and does not fail the batch.
    EXPECT_EQ(r.status, 0) << r.err.constData();
    QList<QByteArray> lines = r.out.split('\n');
    lines.removeLast();
    // One answer for each input line, including the blank one and the last one, which has no
    // newline.
    ASSERT_EQ(lines.size(), 10);
    struct Expect {
        int found;
        bool error;
        // Null where no result is expected, which skips the check of the first result.
        const char *firstCep;
    };
    // Entry i answers input line i + 1. A blank line and a valid CEP that finds nothing (2 and 8)
    // have a count of 0 and no error; the malformed lines (3, 4, 6 and 7) have a count of 0 and an
    // error text.
    const Expect expect[] = {
        {1, false, "70150-900"}, {0, false, nullptr},    {0, true, nullptr}, {0, true, nullptr},
        {1, false, "01001-000"}, {0, true, nullptr},     {0, true, nullptr}, {0, false, nullptr},
        {1, false, "70640-000"}, {1, false, "70002-970"}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i + 1);
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        // Blank and refused lines are numbered too, so a user can find an answer's line in the
        // input file.
        EXPECT_EQ(o.value("linha").toInt(), i + 1);
        EXPECT_EQ(o.value("encontrados").toInt(), expect[i].found);
        EXPECT_EQ(o.value("erro").isString(), expect[i].error);
        const QJsonArray results = o.value("resultados").toArray();
        EXPECT_EQ(results.size(), expect[i].found);
        if (expect[i].firstCep) {
            EXPECT_EQ(results[0].toObject().value("cep").toString(), expect[i].firstCep);
        }
    }

    // CSV: one record per input line, the first result beside it.
    const Result csv = run(QStringList{"cep", "--lote", file, "--formato", "csv"});
    const QList<QStringList> records = zlv::makedb::parseCsvText(QString::fromUtf8(csv.out), "b");
    // The header and ten lines, so the index of a record is the number of its input line.
    ASSERT_EQ(records.size(), 11);
    // Columns are looked up by name, so the checks hold if their order changes.
    const int cep = records[0].indexOf("cep");
    const int erro = records[0].indexOf("erro");
    EXPECT_EQ(records[1][cep], "70150-900");
    EXPECT_EQ(records[5][cep], "01001-000");
    EXPECT_FALSE(records[3][erro].isEmpty());
    EXPECT_TRUE(records[8][erro].isEmpty());
}

// Each line's record holds the line as read, blanks at its ends trimmed: a
// blank line (allowed, no error and no search) as much as a bad one, in
// JSON Lines and in CSV.
TEST_F(CliTest, BatchRecordHoldsTheLineTrimmed) {
    struct Case {
        const char *line;
        const char *entrada;
        bool error;
    };
    const Case cases[] = {
        {"", "", false},
        {"   \t ", "", false},
        {"  abc  ", "abc", true},
        {" 0100 ", "0100", true},
        {" 01001-000 ", "01001-000", false},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("ceps.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const Case &c : cases) f.write(QByteArray(c.line) + "\n");
    f.close();

    const Result r = run(QStringList{"cep", "--lote", file, "--formato", "jsonl"});
    QList<QByteArray> lines = r.out.split('\n');
    lines.removeLast();
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out.constData();
    const Result csv = run(QStringList{"cep", "--lote", file, "--formato", "csv"});
    const QList<QStringList> records = zlv::makedb::parseCsvText(QString::fromUtf8(csv.out), "b");
    ASSERT_EQ(records.size(), std::size(cases) + 1) << csv.out.constData();
    const int entrada = records[0].indexOf("entrada");
    const int erro = records[0].indexOf("erro");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        const QJsonObject o = QJsonDocument::fromJson(lines[int(i)]).object();
        EXPECT_EQ(o.value("entrada").toString(), cases[i].entrada);
        EXPECT_EQ(o.value("erro").isString(), cases[i].error);
        EXPECT_EQ(records[int(i) + 1][entrada], cases[i].entrada);
        EXPECT_EQ(records[int(i) + 1][erro].isEmpty(), !cases[i].error);
    }
}

TEST_F(CliTest, BatchFromStandardInputStreams) {
    // One line in, its answer out, before the input ends.
    QProcess p;
    p.start(clifixture::programPath(),
            {"--udl", clifixture::udlPath(), "cep", "--lote", "-", "--formato", "jsonl"});
    ASSERT_TRUE(p.waitForStarted());
    // Standard input stays open during the loop, so an answer held back until the end of the
    // input, or kept in a buffer, runs into the ten-second limit and fails the test.
    for (const char *cep : {"70150900\n", "x\n", "01001-000\n"}) {
        p.write(cep);
        // Output may arrive in pieces, so one signal does not mean a whole line; the loop after it
        // waits until the newline is there.
        ASSERT_TRUE(p.waitForReadyRead(10000)) << cep;
        while (!p.canReadLine()) ASSERT_TRUE(p.waitForReadyRead(10000));
        const QJsonObject o = QJsonDocument::fromJson(p.readLine()).object();
        // entrada repeats the line without its newline, which is added back before comparing with
        // what was written. The refused "x" is echoed as well.
        EXPECT_EQ(o.value("entrada").toString() + "\n", QLatin1String(cep));
    }
    // The end of the input is what ends the batch; while the channel is open the program keeps
    // waiting for lines.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(CliTest, BatchReadsADatabaseReplacedWhileItRuns) {
    // A copy of the fixture the test may replace; the data link names it.
    QTemporaryDir dir;
    const zlv::test::Fixture &f = clifixture::fixture();
    const QString db = dir.filePath("ZLVE.db");
    ASSERT_TRUE(QFile::copy(f.databasePath(), db));
    QFile::copy(QDir(f.dir()).filePath("ZLVE.ini"), dir.filePath("ZLVE.ini"));
    QFile::copy(clifixture::udlPath(), dir.filePath("ZLVE.udl"));
    // The new version: the same file without that CEP's street.
    const QString next = dir.filePath("next.db");
    // Prepared in the same directory as ZLVE.db, because a rename cannot cross file systems, and
    // before the program starts, so that the change itself is one step.
    ASSERT_TRUE(QFile::copy(f.databasePath(), next));
    QFile::setPermissions(next, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3 *h = nullptr;
    ASSERT_EQ(sqlite3_open(next.toUtf8().constData(), &h), SQLITE_OK);
    // Unlike PlainCopy, this copy keeps the fixture's collations and indexes, so the handle needs
    // the extensions before it changes the tables.
    zlv::Connection::registerExtensions(h);
    // Both tables are emptied, since a row left in either one could still answer for 01001000 and
    // keep the count above 0.
    EXPECT_EQ(sqlite3_exec(h, "DELETE FROM LOG_LOGRADOURO; DELETE FROM LOG_GRANDE_USUARIO;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);

    QProcess p;
    p.start(clifixture::programPath(),
            {"--udl", dir.filePath("ZLVE.udl"), "cep", "--lote", "-", "--formato", "jsonl"});
    ASSERT_TRUE(p.waitForStarted());
    // Sends the same CEP each time and waits for one whole answer. A timeout gives -1, which is no
    // possible count; ASSERT macros cannot be used here because they need a function that returns
    // void.
    const auto found = [&p] {
        p.write("01001000\n");
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(10000)) return -1;
        }
        return QJsonDocument::fromJson(p.readLine()).object().value("encontrados").toInt();
    };
    const int before = found();
    EXPECT_GT(before, 0);
    // Asked again with nothing changed, so that the later drop to 0 can only come from the
    // replaced file.
    EXPECT_EQ(found(), before);
    // Renamed over the old file, as a producer installs a new version.
    ASSERT_EQ(std::rename(next.toUtf8().constData(), db.toUtf8().constData()), 0);
    // On POSIX systems a file that is open stays readable after another is renamed over it, so
    // this answer is 0 only if the running program notices the new file and opens it.
    EXPECT_EQ(found(), 0);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
}

// --- bad input and exit statuses -------------------------------------------------

TEST_F(CliTest, BadInputIsAUsageErrorWithAClearMessage) {
    // Arguments are bytes, as a program receives them, so that invalid UTF-8 and control
    // characters can be tried.
    const QList<QList<QByteArray>> cases = {
        {},                                               // no subcommand
        {"consultar"},                                    // unknown subcommand
        {"cep"},                                          // no CEP
        {"cep", "12"},                                    // fewer than three digits
        {"cep", "1-2"},                                   // two digits and a hyphen
        {"cep", "123456789"},                             // more than eight
        {"cep", "7015O000"},                              // a letter O
        {"cep", "70150\t000"},                            // a control character
        {"cep", "70150", "--tipo", "Rua"},                // an option of another subcommand
        {"cep", "70150", "--formato", "xml"},             // unknown format
        {"cep", "70150", "--zzz"},                        // unknown option
        {"cep", "70150", "70160"},                        // too many arguments
        {"cep", "\xff\xfe"},                              // not UTF-8
        {"logradouro", "SP", QByteArray(300, 'a'), "x"},  // overlong
        {"logradouro", "SP", "sao paulo", "rua\x01"},     // control character
        {"logradouro", "SP", "sao paulo", ""},            // empty street text
        {"logradouro", "SP", "sao paulo", "x", "--tipo", "Travessa"},  // unknown type
        {"logradouro", "PI", "bom jesus"},                             // ambiguous
        {"caixa-postal", "SP", "sao paulo", "12A"},                    // not a number
        {"caixa-postal", "SP", "sao paulo", "123456789"},
        {"bairro", "SP", "sao paulo", "se", "--numero-bairro", "x"},
        {"cep", "--lote", "/nonexistent/file"},
        {"cep", "--lote", "/"},                                // a directory
        {"logradouro", "SP", "sao paulo", "x", "--tipo", ""},  // empty values
        {"logradouro", "PI", "bom jesus", "x", "--numero="},
        {"bairro", "SP", "sao paulo", "se", "--numero-bairro", ""},
    };
    for (const QList<QByteArray> &args : cases) {
        SCOPED_TRACE(args.isEmpty() ? "" : args.join(' ').toStdString());
        // run adds the fixture's --udl, so each failure comes from the arguments listed and not
        // from a missing data link.
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        // Nothing may reach standard output on a usage error, or a script reading it would take
        // the message for data.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        EXPECT_TRUE(r.err.startsWith("zlve: ")) << r.err.constData();
        EXPECT_EQ(r.err.count('\n') >= 1, true);
    }
    // The ambiguous name lists both localities with their numbers.
    const Result amb = run(QStringList{"logradouro", "PI", "bom jesus"});
    // These are the numbers that Place::localityNumber takes, so the message gives the user what
    // is needed to choose.
    EXPECT_TRUE(amb.err.contains("13  Bom Jesus")) << amb.err.constData();
    EXPECT_TRUE(amb.err.contains("14  Bom Jesus (Distrito, de Campo Maior)"))
        << amb.err.constData();
}

TEST_F(CliTest, ExitStatusesOfTheProgram) {
    QTemporaryDir broken;
    QFile ini(broken.filePath("ZLVE.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Cripto]\n");
    ini.close();
    QFile::copy(clifixture::udlPath(), broken.filePath("ZLVE.udl"));

    const QString udl = clifixture::udlPath();
    struct Case {
        QStringList args;
        int status;
        const char *err;  // part of standard error
    };
    const QList<Case> cases = {
        {{"--udl", udl, "cep", "70150900"}, 0, ""},
        {{"--udl", udl, "cep", "99999999"}, 1, "Nenhum Logradouro localizado"},
        {{"--udl", udl, "logradouro", "sp", "sao paulo", "nada"}, 1, "Não foi encontrado CEP"},
        {{"--udl", udl, "logradouro", "sp", "atlantida", "x"}, 1, "não encontrada"},
        {{"--udl", udl, "cep", "12"}, 2, "mínimo três dígitos"},
        {{"--udl", udl}, 2, "falta o subcomando"},
        {{"--udl", "/nonexistent/ZLVE.udl", "cep", "70150900"}, 3, "não encontrado"},
        {{"--udl", broken.filePath("ZLVE.udl"), "cep", "70150900"}, 3, "ZLVE.ini"},
        {{"--udl", "", "cep", "70150900"}, 2, "--udl precisa de um valor"},
        {{"--help"}, 0, ""},
        {{"caixa-postal", "--help"}, 0, ""},
        // serve's options are the service's; zlve's own do not pass for them.
        {{"serve", "--porta", "70000"}, 2, "--porta precisa de um número"},
        {{"serve", "--formato", "json"}, 2, "opção desconhecida para serve: --formato"},
        {{"--formato", "json", "serve"}, 2, "a opção --formato não serve para serve"},
        {{"--udl", udl, "serve", "--udl", udl}, 2, "--udl foi dada mais de uma vez"},
        // One parser for both: an empty data link is a usage error in serve too.
        {{"serve", "--udl="}, 2, "a opção --udl precisa de um valor"},
        {{"serve", "--udl", ""}, 2, "a opção --udl precisa de um valor"},
        {{"serve", "--silencioso", "8080"}, 2, "argumentos demais"},
        {{"--udl", udl, "logradouro", "sp", "sao paulo", "se", "--numero", "+10"},
         2,
         "--numero precisa de um número positivo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = clifixture::spawn(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.err)))
            << r.err.constData();
    }
    const Result help = clifixture::spawn({"caixa-postal", "--help"});
    EXPECT_TRUE(help.out.startsWith("uso: zlve caixa-postal UF LOCALIDADE NUMERO"));
    // serve is listed with the other subcommands and has its own help,
    // asked for either way.
    EXPECT_TRUE(clifixture::spawn({"--help"}).out.contains("\n  serve [--endereco E]"));
    for (const QStringList &args :
         {QStringList{"serve", "--help"}, QStringList{"--help", "serve"}}) {
        const Result serveHelp = clifixture::spawn(args);
        EXPECT_EQ(serveHelp.status, 0);
        EXPECT_TRUE(serveHelp.out.startsWith("uso: zlve serve [--endereco 127.0.0.1]"))
            << serveHelp.out.constData();
    }
    const Result version = clifixture::spawn({"--udl", udl, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.contains(u("Versão: 2015 - 2026.1, atualizada até: ").toUtf8()))
        << version.out.constData();
}

}  // namespace
