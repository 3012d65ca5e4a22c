// Each rule is one statement that lists the rows breaking it: the row's key
// and the value that refers to nothing. The engine walks the table and looks
// each reference up by its primary key; nothing is held but the rows shown.
#include "zlvImportCheck.h"

#include <sqlite3.h>

#include "zlvError.h"

namespace zlv::import {

namespace {

// Runs a fixed list of reference rules against an open SQLite database and gathers what they find
// as text. Each Rule supplies the parts of one SELECT whose result is the rows that break it, plus
// the names its messages use. checkReferences builds and steps those statements in list order,
// rowText turns the current row into a line, and fail raises the engine's own message when a
// statement cannot be prepared or read to its end. Broken rows land in problems or, for a rule
// marked as a warning, in one summary line of warnings.
struct Rule {
    const char *table = nullptr;   // the table whose rows refer
    const char *key = nullptr;     // its key column, to name a row
    const char *column = nullptr;  // the referring column(s), as the message shows them
    const char *target = nullptr;  // the table referred to
    const char *where = nullptr;   // the rows that break the rule (alias T)
    bool warning = false;          // data the program shows; not a refusal
};

// "(UF, locality) names a locality of that UF"
#define ZLV_LOCALITY_OF_T                                                                   \
    "T.LOC_NU_SEQUENCIAL IS NOT NULL AND NOT EXISTS (SELECT 1 FROM LOG_LOCALIDADE L WHERE " \
    "L.LOC_NU_SEQUENCIAL = T.LOC_NU_SEQUENCIAL AND L.UFE_SG = T.UFE_SG COLLATE NOCASE)"
// Keeps one bad row from being reported twice: a neighbourhood rule built on this skips rows whose
// locality is null or wrong, and the wrong ones already come out of the locality rule. NOCASE
// folds ASCII letters, so 'sp' finds 'SP'.
#define ZLV_HAS_LOCALITY                                                                      \
    "EXISTS (SELECT 1 FROM LOG_LOCALIDADE L WHERE L.LOC_NU_SEQUENCIAL = T.LOC_NU_SEQUENCIAL " \
    "AND L.UFE_SG = T.UFE_SG COLLATE NOCASE)"
// "(UF, locality, neighbourhood) names a neighbourhood of that locality"
#define ZLV_NO_NEIGHBOURHOOD(column)                                               \
    "NOT EXISTS (SELECT 1 FROM LOG_BAIRRO B WHERE B.BAI_NU_SEQUENCIAL = T." column \
    " AND B.UFE_SG = T.UFE_SG COLLATE NOCASE AND B.LOC_NU_SEQUENCIAL = T.LOC_NU_SEQUENCIAL)"

// "the street column names a street"
#define ZLV_NO_STREET                                                                       \
    "T.LOG_NU_SEQUENCIAL IS NOT NULL AND NOT EXISTS (SELECT 1 FROM LOG_LOGRADOURO R WHERE " \
    "R.LOG_NU_SEQUENCIAL = T.LOG_NU_SEQUENCIAL)"

// The order here is the order of the report. A comparison with NULL is not true in SQL, so a bare
// NOT EXISTS also lists rows whose referring column is null; a rule that lets null pass has to say
// IS NOT NULL itself, as ZLV_NO_STREET does. A LOG_FAIXA_UOP row with a null unit is therefore
// listed, a LOG_UNID_OPER row with a null street is not.
const Rule kRules[] = {
    {"LOG_LOCALIDADE", "LOC_NU_SEQUENCIAL", "UFE_SG", "LOG_FAIXA_UF",
     "NOT EXISTS (SELECT 1 FROM LOG_FAIXA_UF U WHERE U.UFE_SG = T.UFE_SG COLLATE NOCASE)"},
    {"LOG_LOCALIDADE", "LOC_NU_SEQUENCIAL", "LOC_NU_SEQUENCIAL_SUB", "LOG_LOCALIDADE",
     "T.LOC_NU_SEQUENCIAL_SUB > 0 AND NOT EXISTS (SELECT 1 FROM LOG_LOCALIDADE S WHERE "
     "S.LOC_NU_SEQUENCIAL = T.LOC_NU_SEQUENCIAL_SUB)"},
    {"LOG_BAIRRO", "BAI_NU_SEQUENCIAL", "UFE_SG, LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
     ZLV_LOCALITY_OF_T},
    {"LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", "UFE_SG, LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
     ZLV_LOCALITY_OF_T},
    // A street's neighbourhoods: the screens show a missing one as empty
    // and the street is still found by its CEP.
    {"LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI", "LOG_BAIRRO",
     ZLV_HAS_LOCALITY
     " AND (T.BAI_NU_SEQUENCIAL_INI IS NULL OR " ZLV_NO_NEIGHBOURHOOD("BAI_NU_SEQUENCIAL_INI") ")",
     true},
    {"LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_FIM", "LOG_BAIRRO",
     "T.BAI_NU_SEQUENCIAL_FIM IS NOT NULL AND NOT EXISTS (SELECT 1 FROM LOG_BAIRRO B WHERE "
     "B.BAI_NU_SEQUENCIAL = T.BAI_NU_SEQUENCIAL_FIM)",
     true},
    {"LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL", "UFE_SG, LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
     ZLV_LOCALITY_OF_T},
    {"LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL", "LOG_BAIRRO",
     ZLV_HAS_LOCALITY
     " AND T.BAI_NU_SEQUENCIAL IS NOT NULL AND " ZLV_NO_NEIGHBOURHOOD("BAI_NU_SEQUENCIAL")},
    {"LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL", "LOG_NU_SEQUENCIAL", "LOG_LOGRADOURO",
     ZLV_NO_STREET},
    {"LOG_UNID_OPER", "UOP_NU_SEQUENCIAL", "UFE_SG, LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
     ZLV_LOCALITY_OF_T},
    {"LOG_UNID_OPER", "UOP_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL", "LOG_BAIRRO",
     ZLV_HAS_LOCALITY
     " AND T.BAI_NU_SEQUENCIAL IS NOT NULL AND " ZLV_NO_NEIGHBOURHOOD("BAI_NU_SEQUENCIAL")},
    {"LOG_UNID_OPER", "UOP_NU_SEQUENCIAL", "LOG_NU_SEQUENCIAL", "LOG_LOGRADOURO", ZLV_NO_STREET},
    {"LOG_CPC", "CPC_NU_SEQUENCIAL", "UFE_SG, LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
     ZLV_LOCALITY_OF_T},
    {"LOG_FAIXA_UOP", "rowid", "UOP_NU_SEQUENCIAL", "LOG_UNID_OPER",
     "NOT EXISTS (SELECT 1 FROM LOG_UNID_OPER O WHERE O.UOP_NU_SEQUENCIAL = "
     "T.UOP_NU_SEQUENCIAL)"},
    {"LOG_FAIXA_CPC", "rowid", "CPC_NU_SEQUENCIAL", "LOG_CPC",
     "NOT EXISTS (SELECT 1 FROM LOG_CPC C WHERE C.CPC_NU_SEQUENCIAL = T.CPC_NU_SEQUENCIAL)"},
    {"LOG_FAIXA_LOCALIDADE", "LOC_NU_SEQUENCIAL", "LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
     "NOT EXISTS (SELECT 1 FROM LOG_LOCALIDADE L WHERE L.LOC_NU_SEQUENCIAL = "
     "T.LOC_NU_SEQUENCIAL)"},
    {"LOG_FAIXA_BAIRRO", "rowid", "BAI_NU_SEQUENCIAL", "LOG_BAIRRO",
     "NOT EXISTS (SELECT 1 FROM LOG_BAIRRO B WHERE B.BAI_NU_SEQUENCIAL = T.BAI_NU_SEQUENCIAL)"},
};

#undef ZLV_LOCALITY_OF_T
#undef ZLV_HAS_LOCALITY
#undef ZLV_NO_NEIGHBOURHOOD
#undef ZLV_NO_STREET

// Caps the lines a refusing rule can add. Later rows are counted but not turned into text, so a
// badly broken table does not fill memory.
constexpr int kShownPerRule = 20;

// SQLite owns the text it returns and drops it at the next step or finalize, so fromUtf8 copies it
// at once. Null is tested first because it has no text to show.
QString columnText(sqlite3_stmt *s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return QStringLiteral("nulo");
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

[[noreturn]] void fail(sqlite3 *db, const Rule &rule) {
    throw Error(QStringLiteral("Não foi possível conferir as referências da tabela %1: %2")
                    .arg(QLatin1String(rule.table), QString::fromUtf8(sqlite3_errmsg(db))));
}

// "LOG_LOGRADOURO LOG_NU_SEQUENCIAL 12: BAI_NU_SEQUENCIAL_FIM 7744"
QString rowText(const Rule &rule, sqlite3_stmt *s) {
    // Expects the column layout checkReferences selects: 0 is the key, 1 the value, and 2 the
    // second value of a pair. The comma test must stay the same in both places. A pair reads
    // "LOG_BAIRRO BAI_NU_SEQUENCIAL 5: (UFE_SG, LOC_NU_SEQUENCIAL) (SP, 12)".
    const QString columns = QLatin1String(rule.column);
    QString value;
    if (columns.contains(QLatin1Char(','))) {
        value = QStringLiteral("(%1) (%2, %3)").arg(columns, columnText(s, 1), columnText(s, 2));
    } else {
        value = columns + QLatin1Char(' ') + columnText(s, 1);
    }
    const QString key =
        QLatin1String(rule.key) == QLatin1String("rowid")
            ? QStringLiteral("linha %1").arg(columnText(s, 0))
            : QStringLiteral("%1 %2").arg(QLatin1String(rule.key), columnText(s, 0));
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(rule.table), key, value);
}

}  // namespace

ReferenceReport checkReferences(sqlite3 *db) {
    ReferenceReport report;
    for (const Rule &rule : kRules) {
        const QString columns = QLatin1String(rule.column);
        // A comma in the rule's column text stands for this one pair, whatever names it holds; a
        // rule on another pair would need its own case here and in rowText.
        const QString selected = columns.contains(QLatin1Char(','))
                                     ? QStringLiteral("T.UFE_SG, T.LOC_NU_SEQUENCIAL")
                                     : QStringLiteral("T.") + columns;
        // The four-argument arg fills the places in one pass, so a percent sign inside a rule's
        // text would not be taken for a place to fill.
        const QByteArray sql = QStringLiteral("SELECT T.%1, %2 FROM %3 T WHERE %4")
                                   .arg(QLatin1String(rule.key), selected,
                                        QLatin1String(rule.table), QLatin1String(rule.where))
                                   .toUtf8();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) fail(db, rule);
        qint64 count = 0;
        QString first;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++count;
            // A warning needs the count and its first row. That row must be put into text now,
            // since its columns are gone after the next step.
            if (rule.warning) {
                if (count == 1) first = rowText(rule, s);
            } else if (count <= kShownPerRule) {
                report.problems << rowText(rule, s) +
                                       QStringLiteral(" não corresponde a nenhuma linha de %1")
                                           .arg(QLatin1String(rule.target));
            }
        }
        sqlite3_finalize(s);
        // The loop also ends on an error, which would otherwise pass for a table read to its end.
        // Finalizing first frees the statement before fail throws, and leaves the step's error on
        // the handle for sqlite3_errmsg.
        if (rc != SQLITE_DONE) fail(db, rule);
        // With 23 broken rows, 20 have their own lines and this one says that 3 more follow.
        if (!rule.warning && count > kShownPerRule) {
            report.problems << QStringLiteral(
                                   "… e mais %1 linhas de %2 com %3 que não "
                                   "corresponde a nenhuma linha de %4")
                                   .arg(count - kShownPerRule)
                                   .arg(QLatin1String(rule.table), columns,
                                        QLatin1String(rule.target));
        }
        if (rule.warning && count > 0) {
            // Singular and plural use the same five places, so one chain of arg calls serves both:
            // the count fills %1, then the four texts fill %2 to %5 together.
            report.warnings << QString::fromUtf8(count == 1 ? "%1 linha de %2 tem %3 que não "
                                                              "corresponde a nenhuma linha de %4 "
                                                              "(%5)"
                                                            : "%1 linhas de %2 têm %3 que não "
                                                              "corresponde a nenhuma linha de %4 "
                                                              "(a primeira: %5)")
                                   .arg(count)
                                   .arg(QLatin1String(rule.table), columns,
                                        QLatin1String(rule.target), first);
        }
    }
    return report;
}

}  // namespace zlv::import
