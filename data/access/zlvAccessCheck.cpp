// Each rule is one statement that lists the rows breaking it: the row's key
// and the value that refers to nothing. The engine walks the table and looks
// each reference up by its primary key; nothing is held but the rows shown.
#include "zlvAccessCheck.h"

#include <sqlite3.h>

#include "zlvError.h"
#include "zlvSchemaTables.h"

namespace zlv::access {

namespace {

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

constexpr int kShownPerRule = 20;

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
        const QString selected = columns.contains(QLatin1Char(','))
                                     ? QStringLiteral("T.UFE_SG, T.LOC_NU_SEQUENCIAL")
                                     : QStringLiteral("T.") + columns;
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
            if (rule.warning) {
                if (count == 1) first = rowText(rule, s);
            } else if (count <= kShownPerRule) {
                report.problems << rowText(rule, s) +
                                       QStringLiteral(" não corresponde a nenhuma linha de %1")
                                           .arg(QLatin1String(rule.target));
            }
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) fail(db, rule);
        if (!rule.warning && count > kShownPerRule) {
            report.problems << QStringLiteral(
                                   "… e mais %1 linhas de %2 com %3 que não "
                                   "corresponde a nenhuma linha de %4")
                                   .arg(count - kShownPerRule)
                                   .arg(QLatin1String(rule.table), columns,
                                        QLatin1String(rule.target));
        }
        if (rule.warning && count > 0) {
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

namespace {

// A table's key column to name a row by: its first column (every table of
// ours begins with its key), or the row number.
QString keyOf(const sqlite::Table &t) {
    return (t.name.startsWith(QLatin1String("LOG_FAIXA")) || t.columns.empty())
               ? QStringLiteral("rowid")
               : t.columns.front().name;
}

bool isRangeTable(const QString &table) {
    return table.compare(QLatin1String("LOG_FAIXA_UF"), Qt::CaseInsensitive) == 0 ||
           table.compare(QLatin1String("LOG_FAIXA_LOCALIDADE"), Qt::CaseInsensitive) == 0 ||
           table.compare(QLatin1String("LOG_FAIXA_BAIRRO"), Qt::CaseInsensitive) == 0;
}

// A range's CEP part: a radical (5 digits) or a suffix (3): its width, or 0.
int cepPartWidth(const QString &column) {
    if (column.contains(QLatin1String("_RAD"))) return 5;
    if (column.contains(QLatin1String("_SUF"))) return 3;
    return 0;
}

QString controlCharacters() {
    QString set;
    for (char16_t c = 1; c < 0x20; ++c) set += QChar(c);
    set += QChar(0x7f);
    return set;
}

}  // namespace

ReferenceReport checkValues(sqlite3 *db) {
    ReferenceReport report;
    const QByteArray control =
        (QStringLiteral("*[") + controlCharacters() + QStringLiteral("]*")).toUtf8();
    for (const sqlite::Table &t : schemaTables().tables) {
        QStringList textColumns;
        QStringList tests;
        for (const sqlite::Column &c : t.columns) {
            if (c.integer || c.name.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
                continue;
            textColumns << c.name;
            const int width = isRangeTable(t.name) ? cepPartWidth(c.name) : 0;
            QString test = QStringLiteral("\"%1\" GLOB ?1").arg(c.name);
            if (width > 0) {
                test +=
                    QStringLiteral(" OR NOT (\"%1\" IS NULL OR \"%1\" = '' OR \"%1\" GLOB '%2')")
                        .arg(c.name, QStringLiteral("[0-9]").repeated(width));
            }
            tests << test;
        }
        if (textColumns.isEmpty()) continue;
        QStringList quoted;
        for (const QString &c : textColumns) quoted << QStringLiteral("\"%1\"").arg(c);
        const QByteArray sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4")
                                   .arg(keyOf(t), quoted.join(QStringLiteral(", ")), t.name,
                                        tests.join(QStringLiteral(" OR ")))
                                   .toUtf8();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            const QString engine = QString::fromUtf8(sqlite3_errmsg(db));
            if (engine.contains(QLatin1String("no such table"))) continue;
            throw Error(QStringLiteral("Não foi possível conferir os valores da tabela %1: %2")
                            .arg(t.name, engine));
        }
        sqlite3_bind_text(s, 1, control.constData(), int(control.size()), SQLITE_STATIC);
        qint64 count = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (++count > kShownPerRule) continue;
            const QString key = keyOf(t) == QLatin1String("rowid")
                                    ? QStringLiteral("linha %1").arg(columnText(s, 0))
                                    : QStringLiteral("%1 %2").arg(keyOf(t), columnText(s, 0));
            for (int i = 0; i < textColumns.size(); ++i) {
                if (sqlite3_column_type(s, i + 1) == SQLITE_NULL) continue;
                const QString v = columnText(s, i + 1);
                const int width = isRangeTable(t.name) ? cepPartWidth(textColumns[i]) : 0;
                bool digits = v.size() == width;
                for (QChar ch : v)
                    digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
                QString what;
                for (QChar ch : v) {
                    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
                        what = QStringLiteral("tem um caractere de controle (U+%1)")
                                   .arg(ch.unicode(), 4, 16, QLatin1Char('0'));
                        break;
                    }
                }
                if (what.isEmpty() && width > 0 && !v.isEmpty() && !digits)
                    what = QStringLiteral("não são %1 dígitos").arg(width);
                if (!what.isEmpty()) {
                    QString shown = v;
                    for (QChar &ch : shown) {
                        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) ch = QChar(0xfffd);
                    }
                    report.problems << QStringLiteral("%1 %2: %3 \"%4\" %5")
                                           .arg(t.name, key, textColumns[i], shown.left(80), what);
                }
            }
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) {
            throw Error(QStringLiteral("Não foi possível conferir os valores da tabela %1: %2")
                            .arg(t.name, QString::fromUtf8(sqlite3_errmsg(db))));
        }
        if (count > kShownPerRule) {
            report.problems << QStringLiteral("… e mais %1 linhas de %2 com valores danificados")
                                   .arg(count - kShownPerRule)
                                   .arg(t.name);
        }
    }
    return report;
}

QStringList refuseDamagedCopy(sqlite3 *db, const QString &source, bool references) {
    ReferenceReport r = checkValues(db);
    if (references) {
        const ReferenceReport refs = checkReferences(db);
        r.problems += refs.problems;
        r.warnings += refs.warnings;
    }
    if (!r.problems.isEmpty()) {
        throw Error(QStringLiteral("%1 não passou na conferência dos dados:\n").arg(source) +
                    r.problems.join(QLatin1Char('\n')));
    }
    return r.warnings;
}

}  // namespace zlv::access
