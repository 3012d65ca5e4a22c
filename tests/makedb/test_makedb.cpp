// The producer: what goes in as plain rows comes out encrypted and keyed,
// broken references are refused before anything is written, and the CSV
// format reads back what it wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "sqlReader.h"
#include "zlvChaveCEP.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvMakeDb.h"
#include "zlvQuery.h"
#include "zlvSchema.h"
#include "zlvSettings.h"
#include "zlvTestSupport.h"
#include "zlvToolLines.h"
#include "zlv_Global.h"

using zlv::makedb::PlainData;
using zlv::test::Reader;

namespace {

// A small but complete data set: every table, every relationship used once.
void addSmallCountry(zlv::test::Fixture &f) {
    // Fills LOG_FAIXA_UF, which the UFE_SG values below refer to.
    zlv::test::addAllUfs(f);
    // Localities 11 and 12 belong to 10. A null or a 0 in LOC_NU_SEQUENCIAL_SUB both mean no
    // parent, and both pass the reference check. Only Ravena has a CEP of its own, so the null
    // case is covered too.
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
          {{10, "MG", "Sabará", QVariant(), 1, "M", QVariant()},
           {11, "MG", "Ravena", "34527000", 0, "D", 10},
           {12, "MG", "Mestre Caetano", QVariant(), 2, "D", 10},
           {20, "DF", "Brasília", QVariant(), 1, "M", 0}});
    // 100 and 101 lie in Sabará and 200 in Brasília; a later test uses 200 as a neighbourhood that
    // exists but belongs to another locality.
    f.add("LOG_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO", "BAI_NO_ABREV"},
          {{100, "MG", 10, "Centro", "Centro"},
           {101, "MG", 10, "Siderúrgica", "Siderúrgica"},
           {200, "DF", 20, "Zona Cívico-Administrativa", "Z C Adm"}});
    // Street 1000 runs from one neighbourhood into another and the rest have no end. Two of the
    // CEPs share the prefix 34515, which the prefix search relies on.
    f.add("LOG_LOGRADOURO",
          {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
           "BAI_NU_SEQUENCIAL_FIM", "LOG_NOME", "LOG_TIPO_LOGRADOURO", "LOG_NO",
           "LOG_STATUS_TIPO_LOG", "CEP"},
          {{1000, "MG", 10, 100, 101, "Rua Dom Pedro II", "Rua", "Dom Pedro II", "S", "34515410"},
           {1001, "MG", 10, 101, QVariant(), "Avenida São João", "Avenida", "São João", "S",
            "34515420"},
           {1002, "MG", 10, 100, QVariant(), "Rua A", "Rua", "A", "S", "34505000"},
           // No LOG_NO: the accent-free name comes from the name as shown.
           {1003, "DF", 20, 200, QVariant(), "Praça dos Três Poderes", "Praça", QVariant(), "S",
            "70150000"}});
    f.add("LOG_GRANDE_USUARIO",
          {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
          {{1, "DF", 20, 200, 1003, "Palácio do Planalto", "Praça dos Três Poderes, s/n",
            "70150900"}});
    f.add("LOG_UNID_OPER",
          {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
          {{1, "MG", 10, 100, 1000, "AC Sabará", "Rua Dom Pedro II, 120", "S", "34505970"},
           {2, "MG", 10, 101, 1001, "CDD Sabará", "Avenida São João, 1500", "N", "34515970"}});
    // Unit 1 has two ranges and unit 2 none. UOP_NU_SEQUENCIAL repeats here, so it cannot identify
    // a row, and error messages give the line instead.
    f.add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
          {{1, 1, 500}, {1, 1001, 1200}});
    f.add("LOG_CPC",
          {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CPC_TIPO",
           "CPC_ABRANGENCIA", "CEP"},
          {{1, "MG", 11, "CPC Ravena", "Rua Principal, s/n", "CP", "Ravena e arredores",
            "34527990"}});
    f.add("LOG_FAIXA_CPC", {"CPC_NU_SEQUENCIAL", "CPC_NU_INICIAL", "CPC_NU_FINAL"},
          {{1, 1, 150}, {1, 301, 350}, {1, 501, 520}});
    f.add("LOG_FAIXA_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI", "LOC_RAD1_FIM", "LOC_SUF1_FIM"},
          {{10, "34500", "000", "34529", "999"}});
    f.add("LOG_FAIXA_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "FCB_NU_ORDEM", "FCB_RAD_INI", "FCB_SUF_INI", "FCB_RAD_FIM",
           "FCB_SUF_FIM"},
          {{100, 1, "34500", "000", "34509", "999"}, {100, 2, "34520", "000", "34521", "999"}});
    f.add("log_tipo_Logr", {"TipoLogradouro"}, {{"Avenida"}, {"Praça"}, {"Rua"}});
    // The newer version comes last, so reading it first proves that the sort by date works and not
    // the insertion order.
    f.add("log_controle", {"versao", "data"},
          {{"Versão 2014.2", QDate(2014, 9, 30)}, {"Versão 2015.1", QDate(2015, 3, 31)}});
}

// Writes null as "<null>" to keep it apart from an empty string. A column the table lacks gives
// index -1, for which value() returns a null, so it reads as "<null>" too.
QString cell(const zlv::makedb::Table &t, int row, const QString &column) {
    const QVariant v = t.rows[row].value(int(t.columns.indexOf(column)));
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

// Hidden files are included so that a leftover working file shows up. QDir sorts by name, so the
// result can be compared with a fixed list.
QStringList filesIn(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(MakeDb, RoundTripDecryptsAndKeysExactly) {
    zlv::test::Fixture f;
    addSmallCountry(f);
    f.build();
    // Read back from the ZLVE.ini that the build wrote, so this checks the file and not the
    // settings in memory.
    const zlv::Settings settings = zlv::Settings::load(QDir(f.dir()).filePath("ZLVE.ini"));
    EXPECT_EQ(settings.passPhrase, "rmow");
    EXPECT_EQ(settings.codeTable, zlv::makedb::defaultSettings().codeTable);
    // The check returns its complaint as text, and an empty one means the table is valid.
    EXPECT_TRUE(zlv::validarTabelaChave(settings.codeTable).isEmpty());
    EXPECT_EQ(settings.telephones.size(), 3);

    // Each CEP column against the plain rows it came from, row by row.
    zlv::CipherComponent cipher;
    const Reader db(f.databasePath());
    // For each table with a CEP: the number that orders its rows and the column that holds the
    // derived key.
    const struct {
        const char *table, *key, *keyColumn;
    } kinds[] = {{"LOG_LOCALIDADE", "LOC_NU_SEQUENCIAL", "LOC_KEY_KVO"},
                 {"LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", "LOG_KEY_KVO"},
                 {"LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL", "GRU_KEY_KVO"},
                 {"LOG_UNID_OPER", "UOP_NU_SEQUENCIAL", "UOP_KEY_KVO"},
                 {"LOG_CPC", "CPC_NU_SEQUENCIAL", "CPC_KEY_KVO"}};
    for (const auto &k : kinds) {
        const zlv::makedb::Table &plain = f.data()[QLatin1String(k.table)];
        // The fixture lists its rows by ascending number, so with this sort row r of the database
        // is row r of the plain data.
        const auto rows = db.rows(QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                                      .arg(QLatin1String(k.table), QLatin1String(k.key)));
        // Has to stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(rows.size(), plain.rows.size()) << k.table;
        for (int r = 0; r < rows.size(); ++r) {
            const QString want = cell(plain, r, "CEP");
            const QVariant stored = rows[r]["CEP"];
            // Without a CEP there is nothing to encrypt or to key, so both columns must stay null
            // instead of holding the result for an empty text.
            if (want == "<null>") {
                EXPECT_TRUE(stored.isNull()) << k.table << " row " << r;
                EXPECT_TRUE(rows[r][QLatin1String(k.keyColumn)].isNull())
                    << k.table << " row " << r;
                continue;
            }
            // This is the shape Base64 gives 8 bytes: three groups of four characters, the last
            // one padded with a single equals sign.
            EXPECT_EQ(stored.toString().size(), 12) << k.table;
            EXPECT_TRUE(stored.toString().endsWith('=')) << k.table;
            EXPECT_NE(stored.toString(), want) << k.table;
            EXPECT_EQ(cipher.decrypt("rmow", stored.toString()), want) << k.table << " row " << r;
            // The key is computed from the plain digits, not from the encrypted text, so it can be
            // searched without decrypting.
            EXPECT_EQ(rows[r][QLatin1String(k.keyColumn)].toString(), zlv::GerarChaveCEP(want))
                << k.table << " row " << r;
            // Everything else is stored as given.
            for (int c = 0; c < plain.columns.size(); ++c) {
                // CEP is the one column stored differently from how it was given, and it was
                // checked above.
                if (plain.columns[c] == "CEP") continue;
                EXPECT_EQ(rows[r][plain.columns[c]].toString(), plain.rows[r][c].toString())
                    << k.table << "." << plain.columns[c].toStdString();
            }
        }
    }

    // The producer derives this column by removing accents and raising to capitals, so "São João"
    // becomes "SAO JOAO". The fourth street has no LOG_NO, so its full LOG_NOME is used.
    const auto streets =
        db.rows("SELECT LOG_NO_SEM_ACENTO FROM LOG_LOGRADOURO ORDER BY LOG_NU_SEQUENCIAL");
    ASSERT_EQ(streets.size(), 4);
    EXPECT_EQ(streets[0]["LOG_NO_SEM_ACENTO"].toString(), "DOM PEDRO II");
    EXPECT_EQ(streets[1]["LOG_NO_SEM_ACENTO"].toString(), "SAO JOAO");
    EXPECT_EQ(streets[2]["LOG_NO_SEM_ACENTO"].toString(), "A");
    EXPECT_EQ(streets[3]["LOG_NO_SEM_ACENTO"].toString(), "PRACA DOS TRES PODERES");

    // Dates are stored as year-month-day text, whose alphabetical order is also the order in time.
    EXPECT_EQ(db.rows("SELECT * FROM log_controle ORDER BY data DESC")[0]["data"].toString(),
              "2015-03-31");
    // The range limits are text: as a number, "01000" would lose its leading zero.
    EXPECT_EQ(
        db.rows("SELECT * FROM LOG_FAIXA_UF WHERE UFE_SG = 'SP'")[0]["UFE_RAD1_INI"].toString(),
        "01000");
    EXPECT_TRUE(
        db.rows("SELECT * FROM LOG_FAIXA_UF WHERE UFE_SG = 'SP'")[0]["UFE_RAD2_INI"].isNull());
    // Indexes are built after the rows go in; every one of the schema's is there.
    EXPECT_EQ(
        db.rows("SELECT count(*) AS n FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
            [0]["n"]
                .toInt(),
        QString::fromUtf8(zlv::schemaSql()).count("CREATE INDEX"));

    // The data-link file as Windows writes it, naming the file beside it.
    QFile udl(QDir(f.dir()).filePath("ZLVE.udl"));
    ASSERT_TRUE(udl.open(QIODevice::ReadOnly));
    const QByteArray bytes = udl.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the mark and counts in 16-bit units, hence the size less 2, divided
    // by 2.
    const QString udlText = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(udlText.contains("Provider=SQLite")) << udlText.toStdString();
    EXPECT_TRUE(udlText.contains("ZLVE.db")) << udlText.toStdString();
    // A full path here would tie the files to this folder; with a bare name the three can be moved
    // together.
    EXPECT_FALSE(udlText.contains(f.dir())) << "the data source is relative";
    // No journal or temporary file may remain beside the three results.
    EXPECT_EQ(filesIn(f.dir()), QStringList({"ZLVE.db", "ZLVE.ini", "ZLVE.udl"}));

    // The fixture is open as the program would have it, prefix search included.
    zlv::Query q;
    q.setSql({"SELECT LOG_NOME FROM LOG_LOGRADOURO WHERE LOG_KEY_KVO LIKE :CEP ORDER BY LOG_NOME"});
    // The key of the first five digits is itself the start of the key of the whole CEP, so LIKE
    // with % finds 34515410 and 34515420 but not 34505000.
    q.setParam(0, zlv::GerarChaveCEP("34515") + "%");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName("LOG_NOME")->asString(), "Avenida São João");
}

// The second build writes the whole data set again. The three street types plus the added one must
// give 4 rows; adding to the old file would give 7 or fail.
TEST(MakeDb, RebuildReplacesTheDatabase) {
    zlv::test::Fixture f;
    addSmallCountry(f);
    f.build();
    f.add("log_tipo_Logr", {"TipoLogradouro"}, {{"Travessa"}});
    f.build();
    const Reader db(f.databasePath());
    EXPECT_EQ(db.rows("SELECT * FROM log_tipo_Logr").size(), 4);
    EXPECT_EQ(filesIn(f.dir()), QStringList({"ZLVE.db", "ZLVE.ini", "ZLVE.udl"}));
}

TEST(MakeDb, RefusesBrokenDataAndWritesNothing) {
    // Each case breaks one relationship (or one value) of a sound data set;
    // the message must name the row and what it points at.
    const struct {
        const char *what;
        // A reference has to agree as well as exist: neighbourhood 100 moved to SP still names a
        // locality that is there, but in MG, and street 1000 is pointed at neighbourhood 200,
        // which lies in Brasília.
        std::function<void(PlainData &)> breakIt;
        // Tables with a number of their own are reported by that number, the range tables by line.
        // Lines count from 1 and rows from 0, so rows[1] appears as "linha 2".
        QStringList mentions;
    } cases[] = {
        {"locality in an unknown UF",
         [](PlainData &d) { d["LOG_LOCALIDADE"].rows[0][1] = "XX"; },
         {"LOG_LOCALIDADE LOC_NU_SEQUENCIAL 10", "XX", "LOG_FAIXA_UF"}},
        {"parent locality missing",
         [](PlainData &d) { d["LOG_LOCALIDADE"].rows[1][6] = 99; },
         {"LOG_LOCALIDADE LOC_NU_SEQUENCIAL 11", "LOC_NU_SEQUENCIAL_SUB 99"}},
        {"neighbourhood of a locality of another UF",
         [](PlainData &d) { d["LOG_BAIRRO"].rows[0][1] = "SP"; },
         {"LOG_BAIRRO BAI_NU_SEQUENCIAL 100", "LOG_LOCALIDADE"}},
        {"street starting in a neighbourhood of another locality",
         [](PlainData &d) { d["LOG_LOGRADOURO"].rows[0][3] = 200; },
         {"LOG_LOGRADOURO LOG_NU_SEQUENCIAL 1000", "BAI_NU_SEQUENCIAL_INI 200", "LOG_BAIRRO"}},
        {"street ending in a missing neighbourhood",
         [](PlainData &d) { d["LOG_LOGRADOURO"].rows[1][4] = 555; },
         {"LOG_LOGRADOURO LOG_NU_SEQUENCIAL 1001", "BAI_NU_SEQUENCIAL_FIM 555"}},
        {"large user on a missing street",
         [](PlainData &d) { d["LOG_GRANDE_USUARIO"].rows[0][4] = 9999; },
         {"LOG_GRANDE_USUARIO GRU_NU_SEQUENCIAL 1", "LOG_NU_SEQUENCIAL 9999", "LOG_LOGRADOURO"}},
        {"unit in a missing neighbourhood",
         [](PlainData &d) { d["LOG_UNID_OPER"].rows[1][3] = 300; },
         {"LOG_UNID_OPER UOP_NU_SEQUENCIAL 2", "BAI_NU_SEQUENCIAL 300"}},
        {"community box in a missing locality",
         [](PlainData &d) { d["LOG_CPC"].rows[0][2] = 77; },
         {"LOG_CPC CPC_NU_SEQUENCIAL 1", "LOC_NU_SEQUENCIAL 77"}},
        {"box range of a missing unit",
         [](PlainData &d) { d["LOG_FAIXA_UOP"].rows[1][0] = 42; },
         {"LOG_FAIXA_UOP linha 2", "UOP_NU_SEQUENCIAL 42", "LOG_UNID_OPER"}},
        {"ranges of a missing community box",
         [](PlainData &d) { d["LOG_FAIXA_CPC"].rows[2][0] = 5; },
         {"LOG_FAIXA_CPC linha 3", "CPC_NU_SEQUENCIAL 5", "LOG_CPC"}},
        {"ranges of a missing locality",
         [](PlainData &d) { d["LOG_FAIXA_LOCALIDADE"].rows[0][0] = 13; },
         {"LOG_FAIXA_LOCALIDADE linha 1", "LOC_NU_SEQUENCIAL 13"}},
        {"ranges of a missing neighbourhood",
         [](PlainData &d) { d["LOG_FAIXA_BAIRRO"].rows[1][0] = 102; },
         {"LOG_FAIXA_BAIRRO linha 2", "BAI_NU_SEQUENCIAL 102", "LOG_BAIRRO"}},
        {"two streets with one number",
         [](PlainData &d) { d["LOG_LOGRADOURO"].rows[2][0] = 1001; },
         {"LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL 1001", "mais de uma vez"}},
        {"a CEP that is not 8 digits",
         [](PlainData &d) { d["LOG_UNID_OPER"].rows[0][8] = "34505-970"; },
         {"LOG_UNID_OPER UOP_NU_SEQUENCIAL 1", "34505-970"}},
        {"a derived column given",
         [](PlainData &d) {
             // The column and its value are added together so that the row keeps the width of the
             // table. The fault is then only that the producer derives this column itself.
             d["LOG_CPC"].columns << "CPC_KEY_KVO";
             d["LOG_CPC"].rows[0] << "abc";
         },
         {"LOG_CPC.CPC_KEY_KVO"}},
    };
    for (const auto &c : cases) {
        // A new data set for each case, so one break cannot hide or cause another.
        zlv::test::Fixture f;
        addSmallCountry(f);
        c.breakIt(f.data());
        // A folder that does not exist yet: its absence afterwards shows that the checks ran
        // before even the folder was created.
        const QString out = QDir(f.dir()).filePath("out");
        try {
            zlv::makedb::writeDatabase(f.data(), out, f.options());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const zlv::Error &e) {
            for (const QString &m : c.mentions) {
                EXPECT_TRUE(e.message().contains(m))
                    << c.what << ": \"" << m.toStdString()
                    << "\" missing in: " << e.message().toStdString();
            }
        }
        EXPECT_FALSE(QDir(out).exists()) << c.what;
    }
}

// Lowers the engine's longest value on every connection opened while it
// lives, so that a value of ordinary size is refused as too big: the way to
// make a bind fail without a gigabyte of data.
class EngineLengthLimit {
public:
    explicit EngineLengthLimit(int bytes) {
        // Set before registering, because SQLite calls apply on the next connection that opens and
        // the value must be in place by then.
        s_bytes = bytes;
        // SQLite declares the parameter as a function without arguments but calls it with the
        // three that apply takes, hence the cast.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&EngineLengthLimit::apply));
    }
    // Must pass the same function as the constructor. Otherwise the registration would stay, and
    // connections opened by later tests would carry the limit.
    ~EngineLengthLimit() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&EngineLengthLimit::apply));
    }
    // A copy would cancel the shared registration when destroyed, while the first object still
    // counts on it.
    EngineLengthLimit(const EngineLengthLimit &) = delete;
    EngineLengthLimit &operator=(const EngineLengthLimit &) = delete;

private:
    // Runs once for each connection as it opens, so connections opened earlier keep their own
    // limit. Returning anything but SQLITE_OK would make the open itself fail.
    static int apply(sqlite3 *db, const char **, const sqlite3_api_routines *) {
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, s_bytes);
        return SQLITE_OK;
    }
    // The callback receives no object, so the value is static and shared by the whole process:
    // only one limit can be in force at a time.
    static inline int s_bytes = 0;
};

TEST(MakeDb, RowTheEngineRefusesFailsTheRunAndKeepsThePreviousDatabase) {
    // Past the reference check, the engine itself may refuse a value (too
    // big to bind) or a row (a constraint): the run fails naming the table
    // and the row, and the database written before stays as it was.
    const struct {
        const char *what;
        std::function<void(PlainData &)> breakIt;
        // 20000 characters against a limit of 10000 bytes fail at the bind. The repeated street
        // number needs no limit, because the engine refuses the row itself.
        int lengthLimit;  // bytes; 0 leaves the engine's own
        QStringList mentions;
    } cases[] = {
        {"a value too big to bind",
         [](PlainData &d) { d["LOG_GRANDE_USUARIO"].rows[0][6] = QString(20000, QChar('x')); },
         10000,
         {"LOG_GRANDE_USUARIO", "linha 1", "GRU_ENDERECO"}},
        {"two streets with one number, unchecked",
         [](PlainData &d) { d["LOG_LOGRADOURO"].rows[2][0] = 1001; },
         0,
         {"LOG_LOGRADOURO", "linha 3"}},
    };
    for (const auto &c : cases) {
        zlv::test::Fixture f;
        addSmallCountry(f);
        f.build();
        const Reader before(f.databasePath());
        // Taken from the good database before the data is broken, to compare with what is on disk
        // after the failed run.
        const auto streets = before.rows("SELECT * FROM LOG_LOGRADOURO ORDER BY 1");
        const auto grus = before.rows("SELECT * FROM LOG_GRANDE_USUARIO ORDER BY 1");
        c.breakIt(f.data());
        f.options().checkReferences = false;  // only the engine stands in the way
        try {
            // Lives only inside the try block, so the limit is cancelled before the catch body
            // runs and does not affect the reader opened afterwards.
            std::optional<EngineLengthLimit> limit;
            if (c.lengthLimit > 0) limit.emplace(c.lengthLimit);
            // Writes to the folder that already holds the good database, so a run that changed the
            // old file before succeeding would be noticed below.
            zlv::makedb::writeDatabase(f.data(), f.dir(), f.options());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const zlv::Error &e) {
            EXPECT_TRUE(e.message().startsWith("Não foi possível gravar"))
                << c.what << ": " << e.message().toStdString();
            for (const QString &m : c.mentions) {
                EXPECT_TRUE(e.message().contains(m))
                    << c.what << ": \"" << m.toStdString()
                    << "\" missing in: " << e.message().toStdString();
            }
        }
        // The failed run must also remove what it had started to write; the listing includes
        // hidden files.
        EXPECT_EQ(filesIn(f.dir()), QStringList({"ZLVE.db", "ZLVE.ini", "ZLVE.udl"})) << c.what;
        const Reader after(f.databasePath());
        EXPECT_EQ(after.rows("SELECT * FROM LOG_LOGRADOURO ORDER BY 1"), streets) << c.what;
        EXPECT_EQ(after.rows("SELECT * FROM LOG_GRANDE_USUARIO ORDER BY 1"), grus) << c.what;
    }
}

TEST(MakeDb, LongProblemListsAreCutWithACount) {
    // A refusal lists at most 20 problems, then says how many it left out.
    const auto problems = [](int n) {
        QStringList out;
        for (int i = 1; i <= n; ++i) out << QStringLiteral("problem %1").arg(i);
        return out;
    };
    // A single problem stands alone, with no heading or count around it.
    EXPECT_EQ(zlv::makedb::problemLines(problems(1)), "problem 1");
    const QStringList twenty = zlv::makedb::problemLines(problems(20)).split('\n');
    EXPECT_EQ(twenty.size(), 20);
    EXPECT_EQ(twenty.last(), "problem 20");
    // 25 problems give 20 lines and one more for the 5 left out, so 21 in all. Exactly 20, as
    // above, get no closing line.
    const QStringList cut = zlv::makedb::problemLines(problems(25)).split('\n');
    ASSERT_EQ(cut.size(), 21);
    EXPECT_EQ(cut[19], "problem 20");
    EXPECT_EQ(cut[20], "... e mais 5");
}

TEST(MakeDb, FixtureMayKeepADanglingStreet) {
    // Some screens must show what happens with a street whose starting
    // neighbourhood is missing; fixtures can ask for such rows.
    zlv::test::Fixture f;
    addSmallCountry(f);
    // Column 3 is BAI_NU_SEQUENCIAL_INI, and no neighbourhood has the number 999.
    f.data()["LOG_LOGRADOURO"].rows[0][3] = 999;
    // Has to be set before build(), which would otherwise refuse the row.
    f.options().checkReferences = false;
    f.build();
    EXPECT_EQ(Reader(f.databasePath())
                  .rows("SELECT * FROM LOG_LOGRADOURO WHERE BAI_NU_SEQUENCIAL_INI = 999")
                  .size(),
              1);
}

TEST(MakeDb, CsvReadsBackWhatItWrote) {
    zlv::test::Fixture f;
    addSmallCountry(f);
    // Values that need quoting, and the difference between null and "".
    f.add("LOG_CPC",
          {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CPC_TIPO",
           "CPC_ABRANGENCIA", "CEP"},
          {{2, "MG", 10, "CPC \"Vila\" Nova", "Rua Sete, 7\nfundos", "", QVariant(), "34529991"}});
    QTemporaryDir tmp;
    zlv::makedb::writeCsvDirectory(f.data(), tmp.path());
    ASSERT_TRUE(QFile::exists(QDir(tmp.path()).filePath("LOG_LOGRADOURO.csv")));
    const PlainData back = zlv::makedb::readCsvDirectory(tmp.path());
    // Compares the table names first, so that the lookups by name below cannot meet a missing
    // table.
    ASSERT_EQ(back.keys(), f.data().keys());
    for (auto it = f.data().constBegin(); it != f.data().constEnd(); ++it) {
        const zlv::makedb::Table &t = back[it.key()];
        ASSERT_EQ(t.columns, it.value().columns) << it.key().toStdString();
        ASSERT_EQ(t.rows.size(), it.value().rows.size()) << it.key().toStdString();
        for (int r = 0; r < t.rows.size(); ++r) {
            for (int c = 0; c < t.columns.size(); ++c) {
                const QVariant &want = it.value().rows[r][c];
                const QVariant &got = t.rows[r][c];
                // Compared apart from the text, because a null and an empty string both read as ""
                // through toString(). The added row has one of each, in CPC_ABRANGENCIA and
                // CPC_TIPO.
                EXPECT_EQ(got.isNull(), want.isNull())
                    << it.key().toStdString() << " " << r << " " << c;
                // A date is expected in the form 2014-09-30, so the comparison does not depend on
                // the type in which it comes back.
                const QString wantText = want.metaType().id() == QMetaType::QDate
                                             ? want.toDate().toString(Qt::ISODate)
                                             : want.toString();
                EXPECT_EQ(got.toString(), wantText)
                    << it.key().toStdString() << " " << r << " " << c;
            }
        }
    }
    // Integer columns come back as numbers, so references check the same way.
    EXPECT_EQ(back["LOG_LOGRADOURO"].rows[0][0].metaType().id(), QMetaType::LongLong);
    // The data read back must pass the same check as the original, which needs the numbers on both
    // sides of a reference to match after the trip through text.
    EXPECT_TRUE(zlv::makedb::checkReferences(back).isEmpty());
}

TEST(MakeDb, CsvFormatErrorsNameTheFile) {
    // In turn: letters in an integer column, a row with more fields than the header, a column the
    // table does not have, a file named after no known table and a quote left open.
    const struct {
        const char *file, *content, *mention;
    } cases[] = {
        {"LOG_BAIRRO.csv", "BAI_NU_SEQUENCIAL,UFE_SG\r\nabc,SP\r\n", "não é um número inteiro"},
        {"LOG_BAIRRO.csv", "BAI_NU_SEQUENCIAL,UFE_SG\n1,SP,x\n", "3 campos"},
        {"LOG_BAIRRO.csv", "BAI_NU_SEQUENCIAL,BAI_NOME\n", "não tem a coluna BAI_NOME"},
        {"LOG_RUAS.csv", "A\n1\n", "LOG_RUAS.csv"},
        {"LOG_BAIRRO.csv", "BAI_NU_SEQUENCIAL,BAI_NO\n1,\"Centro\n", "não foi fechado"},
    };
    for (const auto &c : cases) {
        // A folder of its own for each case, because the reader takes a whole directory and must
        // meet only the one bad file.
        QTemporaryDir tmp;
        QFile file(QDir(tmp.path()).filePath(QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closed explicitly so that the buffered bytes are on disk before the directory is read.
        file.close();
        try {
            zlv::makedb::readCsvDirectory(tmp.path());
            ADD_FAILURE() << c.content << ": accepted";
        } catch (const zlv::Error &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mention)))
                << e.message().toStdString();
            // The file name is required as well as the reason, since a directory holds one file
            // per table and the reason alone would not say which to correct.
            EXPECT_TRUE(e.message().contains(QLatin1String(c.file))) << e.message().toStdString();
        }
    }
}

// The producer is told which localities the municipality codes leave
// without, and nothing is refused for it.
TEST(MakeDb, SaysWhichLocalitiesHaveNoMunicipalityCode) {
    zlv::test::Fixture f;
    zlv::test::addAllUfs(f);
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
          {{1, "PR", "Curitiba", "80000000", 0, "M", QVariant()},
           {2, "PR", "Vila Inventada", "80001000", 0, "M", QVariant()}});
    QStringList lines;
    f.options().progress = [&](const QString &line) { lines << line; };
    f.build();
    const QStringList said = lines.filter(QString::fromUtf8("código de município"));
    ASSERT_EQ(said.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(said[0].startsWith(QString::fromUtf8("1 de 2 localidades ficaram sem código")))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("Vila Inventada (PR, nº 2)")))
        << said[0].toStdString();
    EXPECT_TRUE(QFile::exists(f.databasePath()));
}
