// Every SQL statement the program runs; see the header for the parameters.
//
// The answers must not depend on the collations a database file declares
// (ours, one converted from Access, one made by another tool): every order
// by a name says COLLATE PTBR, our accent-insensitive name order, and every
// comparison of UF codes or search keys says COLLATE NOCASE, as the original
// engine compared text. On our own schema these are the declared collations,
// so the indexes still give the orders and comparisons without a sort.
#include "zlvStatements.h"

#include "zlv_Global.h"

namespace zlv::sql {

// --- UFs ---------------------------------------------------------------------

const QStringList kUfs = {
    QStringLiteral("select * from LOG_FAIXA_UF"),
    QStringLiteral("ORDER BY UFE_SG COLLATE NOCASE"),
};

const QStringList kUfsWithLargeUsers = {
    QStringLiteral("select * from LOG_FAIXA_UF"),
    QStringLiteral(
        "where ufe_SG COLLATE NOCASE IN (SELECT DISTINCT UFE_SG FROM LOG_GRANDE_USUARIO)"),
    QStringLiteral("ORDER BY UFE_SG COLLATE NOCASE"),
};

const QStringList kUfsWithCommunityBoxes = {
    QStringLiteral("select * from LOG_FAIXA_UF"),
    QStringLiteral("where ufe_sg COLLATE NOCASE in (select distinct ufe_sg from log_cpc)"),
    QStringLiteral("ORDER BY UFE_SG COLLATE NOCASE"),
};

// --- localities --------------------------------------------------------------

const QStringList kLocalities = {
    QStringLiteral("SELECT * FROM LOG_LOCALIDADE"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("ORDER BY LOC_NO COLLATE PTBR"),
};

const QStringList kLocalitiesWithLargeUsers = {
    QStringLiteral("SELECT * FROM LOG_LOCALIDADE"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL IN "),
    QStringLiteral("  (SELECT DISTINCT(LOC_NU_SEQUENCIAL) "),
    QStringLiteral("    FROM LOG_GRANDE_USUARIO)"),
    QStringLiteral("ORDER BY LOC_NO COLLATE PTBR"),
};

const QStringList kLocalitiesWithUnits = {
    QStringLiteral("SELECT * FROM LOG_LOCALIDADE"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL IN "),
    QStringLiteral("  (SELECT DISTINCT(LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   FROM LOG_UNID_OPER)"),
    QStringLiteral("ORDER BY LOC_NO COLLATE PTBR"),
};

const QStringList kLocalitiesWithCommunityBoxes = {
    QStringLiteral("SELECT * FROM LOG_LOCALIDADE"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL IN"),
    QStringLiteral("(SELECT DISTINCT(LOC_NU_SEQUENCIAL) FROM LOG_CPC)"),
    QStringLiteral("ORDER BY LOC_NO COLLATE PTBR"),
};

const QStringList kLocalitiesWithStreets = {
    QStringLiteral("SELECT * FROM LOG_LOCALIDADE"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("AND (LOC_IN_SITUACAO =  1 OR LOC_IN_SITUACAO = 2)"),
    QStringLiteral("ORDER BY LOC_NO COLLATE PTBR"),
};

const QStringList kLocalitiesWithSubordination = {
    QStringLiteral("SELECT"),
    QStringLiteral("       Log_localidade.LOC_NO,"),
    QStringLiteral("       Log_localidade_Sub.LOC_NO AS LOC_SUB,"),
    QStringLiteral("       Log_localidade.LOC_NU_SEQUENCIAL,"),
    QStringLiteral("       Log_localidade.LOC_NU_SEQUENCIAL_SUB,"),
    QStringLiteral("       Log_localidade.CEP, "),
    QStringLiteral("       Log_localidade.UFE_SG,"),
    QStringLiteral("       Log_localidade.LOC_IN_SITUACAO,"),
    QStringLiteral("       Log_localidade.LOC_IN_TIPO_LOCALIDADE       "),
    QStringLiteral("FROM LOG_LOCALIDADE Log_localidade "),
    QStringLiteral("   LEFT OUTER JOIN LOG_LOCALIDADE Log_localidade_Sub"),
    QStringLiteral("      ON  (Log_localidade.LOC_NU_SEQUENCIAL_SUB = "
                   "Log_localidade_SUB.LOC_NU_SEQUENCIAL)  "),
    QStringLiteral("WHERE  "),
    QStringLiteral("           (Log_localidade.UFE_SG = :UFE_SG COLLATE NOCASE)"),
    QStringLiteral("ORDER BY Log_localidade.LOC_NO COLLATE PTBR"),
};

const QStringList kLocalityNames = {
    QStringLiteral("SELECT LOC_NU_SEQUENCIAL, UFE_SG, LOC_NO, LOC_IN_SITUACAO, "
                   "LOC_NU_SEQUENCIAL_SUB"),
    QStringLiteral("FROM LOG_LOCALIDADE"),
};

const QStringList kLocalitiesWithRanges = {
    QStringLiteral("SELECT LL.LOC_NO,LL.LOC_IN_SITUACAO, LFL.* "),
    QStringLiteral("FROM LOG_LOCALIDADE LL, LOG_FAIXA_LOCALIDADE LFL"),
    QStringLiteral("WHERE LL.UFE_SG = :UF COLLATE NOCASE"),
    QStringLiteral("    AND LFL.LOC_NU_SEQUENCIAL = LL.LOC_NU_SEQUENCIAL  "),
    QStringLiteral("ORDER BY LL.LOC_NO COLLATE PTBR"),
};

const QStringList kLocalityName = {
    QStringLiteral("SELECT LOC_NO "),
    QStringLiteral("   FROM LOG_LOCALIDADE"),
    QStringLiteral("WHERE LOC_NU_SEQUENCIAL =  :LOC_NU_SEQUENCIAL_SUB"),
};

// --- neighbourhoods ----------------------------------------------------------

const QStringList kNeighbourhoods = {
    QStringLiteral("SELECT * FROM LOG_BAIRRO"),
    QStringLiteral("WHERE UFE_SG = :UF COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL = :LOCAL"),
    QStringLiteral("ORDER BY BAI_NO COLLATE PTBR"),
};

const QStringList kNeighbourhoodsWithRanges = {
    QStringLiteral("SELECT DISTINCT(B.BAI_NO ),B.BAI_NU_SEQUENCIAL"),
    QStringLiteral("FROM LOG_BAIRRO B, LOG_FAIXA_BAIRRO F"),
    QStringLiteral("WHERE  B.BAI_NU_SEQUENCIAL = F.BAI_NU_SEQUENCIAL "),
    QStringLiteral("      AND UFE_SG = :UF COLLATE NOCASE"),
    QStringLiteral("      AND LOC_NU_SEQUENCIAL = :LOCAL"),
    QStringLiteral("ORDER BY BAI_NO COLLATE PTBR"),
};

const QStringList kNeighbourhood = {
    QStringLiteral("SELECT *"),
    QStringLiteral("FROM LOG_BAIRRO"),
    QStringLiteral("WHERE UFE_SG = :UF COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL = :LOCAL"),
    QStringLiteral("AND BAI_NU_SEQUENCIAL = :BAIRRO"),
};

// "||" joins text and, like Jet's "+", gives null when a part is null.
const QStringList kNeighbourhoodRanges = {
    QStringLiteral("SELECT b.UFE_SG,b.bai_NO, "),
    QStringLiteral("F.FCB_NU_ORDEM,"),
    QStringLiteral("F.FCB_RAD_INI || '-' || FCB_SUF_INI as CEP_INI,"),
    QStringLiteral("F.FCB_RAD_FIM || '-' || FCB_SUF_FIM as CEP_FIM"),
    QStringLiteral("FROM LOG_BAIRRO B, LOG_FAIXA_BAIRRO F"),
    QStringLiteral("WHERE B.BAI_NU_SEQUENCIAL = F.BAI_NU_SEQUENCIAL "),
    QStringLiteral("      AND B.UFE_SG =:UF COLLATE NOCASE"),
    QStringLiteral("      AND B.LOC_NU_SEQUENCIAL = :LOCAL"),
    QStringLiteral("      AND F.BAI_NU_SEQUENCIAL =  :BAIRRO"),
    QStringLiteral("ORDER BY F.FCB_NU_ORDEM"),
};

// The OR of the two neighbourhood columns is answered from the indexes on
// BAI_NU_SEQUENCIAL_INI and BAI_NU_SEQUENCIAL_FIM (a union of two index
// searches); the UF and locality tests then only filter those few rows.
// Left as plain column tests, they make SQLite walk every street of the
// locality through (UFE_SG, LOC_NU_SEQUENCIAL, LOG_NOME) instead, about 150
// times slower in a big city. "+" keeps the UF test off the indexes (it
// still compares without case); CAST does the same for the locality and keeps
// the integer affinity, so the locality number may still be bound as text.
const QStringList kNeighbourhoodStreets = {
    QStringLiteral("SELECT L.LOG_NOME, L.CEP ,B.BAI_NO as Inicial,"),
    QStringLiteral("      (SELECT BAI_NO "),
    QStringLiteral("         FROM LOG_BAIRRO "),
    QStringLiteral("        WHERE BAI_NU_SEQUENCIAL = L.BAI_NU_SEQUENCIAL_FIM) as Final         "),
    QStringLiteral("FROM LOG_LOGRADOURO  L, LOG_BAIRRO B"),
    QStringLiteral("WHERE  (L.BAI_NU_SEQUENCIAL_INI      = B.BAI_NU_SEQUENCIAL)"),
    QStringLiteral("  AND  (+L.UFE_SG                = :UF COLLATE NOCASE)"),
    QStringLiteral("  AND  (CAST(L.LOC_NU_SEQUENCIAL AS INTEGER) = :LOCAL)"),
    QStringLiteral("  AND  (L.BAI_NU_SEQUENCIAL_INI  = :BAIRRO"),
    QStringLiteral("        OR L.BAI_NU_SEQUENCIAL_FIM = :BAIRRO)"),
    QStringLiteral("ORDER BY L.LOG_NOME COLLATE PTBR"),
};

// --- streets -----------------------------------------------------------------

const QStringList kStreetTypes = {
    QStringLiteral("select * from log_tipo_Logr"),
};

const QStringList kStreetSearch = {
    QStringLiteral("  SELECT Log_logradouro.LOC_NU_SEQUENCIAL, Log_logradouro.LOG_NOME AS "
                   "LOGRADOURO, Log_logradouro.CEP, "),
    QStringLiteral("         Log_logradouro.UFE_SG, Log_Logradouro.LOG_NU_SEQUENCIAL, "),
    QStringLiteral("         Log_Logradouro.LOG_Status_Tipo_Log, Log_Localidade.LOC_NO, "
                   "Log_bairro.BAI_NO as Inicial,   "),
    QStringLiteral("        (SELECT BAI_NO   FROM LOG_BAIRRO"),
    QStringLiteral(
        "          WHERE BAI_NU_SEQUENCIAL = LOG_LOGRADOURO.BAI_NU_SEQUENCIAL_FIM) as Final "),
    QStringLiteral("  FROM LOG_LOGRADOURO Log_logradouro CROSS JOIN LOG_BAIRRO Log_bairro CROSS "
                   "JOIN LOG_LOCALIDADE Log_Localidade "),
    QStringLiteral(
        "  WHERE (Log_logradouro.UFE_SG                = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "    AND (Log_logradouro.LOC_NU_SEQUENCIAL     = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral(
        "    AND (Log_logradouro.BAI_NU_SEQUENCIAL_INI = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral(
        "    AND (Log_logradouro.UFE_SG                = Log_localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "    AND (Log_logradouro.LOC_NU_SEQUENCIAL     = Log_localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("    AND (Log_logradouro.UFE_SG                = :UF COLLATE NOCASE) "),
    QStringLiteral("    AND (Log_logradouro.LOG_NO_SEM_ACENTO LIKE  :RUA ) "),
};

const QStringList kStreetSearchLocality = {
    QStringLiteral("  AND (Log_logradouro.LOC_NU_SEQUENCIAL     = :LOCAL )"),
};

// Street types are compared as the original engine did, ignoring case.
const QStringList kStreetSearchType = {
    QStringLiteral("  AND (Log_logradouro.LOG_TIPO_LOGRADOURO   = :TIPO COLLATE NOCASE )"),
};

const QStringList kStreetSearchOrder = {
    QStringLiteral("  ORDER BY  Log_logradouro.LOG_NOME COLLATE PTBR "),
};

QStringList streetSearch(bool wholeUf, bool byType) {
    QStringList sql = kStreetSearch;
    if (!wholeUf) sql << kStreetSearchLocality;
    if (byType) sql << kStreetSearchType;
    sql << kStreetSearchOrder;
    return sql;
}

const QStringList kStreetSearchAmong = {
    QStringLiteral("  AND (Log_logradouro.LOG_NU_SEQUENCIAL IN (SELECT value FROM "
                   "json_each(:LOGRADOUROS)) )"),
};

QStringList streetSearchAmong(bool wholeUf, bool byType) {
    QStringList sql = kStreetSearch;
    sql << kStreetSearchAmong;
    if (!wholeUf) sql << kStreetSearchLocality;
    if (byType) sql << kStreetSearchType;
    sql << kStreetSearchOrder;
    return sql;
}

// LOG_NOME beside the number, for the order: the statement's own ORDER BY,
// so the order and its ties are the statement's.
const char *const kStreetNamesAmong =
    "SELECT LOG_NU_SEQUENCIAL, LOG_NOME FROM LOG_LOGRADOURO "
    "WHERE LOG_NU_SEQUENCIAL IN (SELECT value FROM json_each(?1)) "
    "AND UFE_SG = ?2 COLLATE NOCASE AND LOG_NO_SEM_ACENTO LIKE ?3 "
    "AND (?4 IS NULL OR LOC_NU_SEQUENCIAL = ?4) "
    "AND (?5 IS NULL OR LOG_TIPO_LOGRADOURO = ?5 COLLATE NOCASE) "
    "ORDER BY LOG_NOME COLLATE PTBR";

const char *const kStreetsByName =
    "SELECT LOG_NU_SEQUENCIAL, LOG_NOME FROM LOG_LOGRADOURO ORDER BY LOG_NOME COLLATE PTBR";

const char *const kStreetTrigramProbe =
    "SELECT EXISTS (SELECT 1 FROM LOG_LOGRADOURO_TRGM WHERE LOG_NO_SEM_ACENTO LIKE ?1)";

bool usesStreetTrigrams(const QString &typed) {
    return RetirarAcentos(typed.trimmed()).size() >= 3;
}

const char *const kStreetTrigramTable = "LOG_LOGRADOURO_TRGM";
// External content: the index holds the trigrams only and reads the names
// from LOG_LOGRADOURO, by the street's number.
const char *const kStreetTrigrams =
    "CREATE VIRTUAL TABLE LOG_LOGRADOURO_TRGM USING fts5(LOG_NO_SEM_ACENTO, "
    "content='LOG_LOGRADOURO', content_rowid='LOG_NU_SEQUENCIAL', tokenize='trigram');"
    "INSERT INTO LOG_LOGRADOURO_TRGM(LOG_LOGRADOURO_TRGM) VALUES('rebuild');";

QString streetNumberList(const QList<qint64> &numbers) {
    QString list = QStringLiteral("[");
    for (int i = 0; i < numbers.size(); ++i) {
        if (i > 0) list += QLatin1Char(',');
        list += QString::number(numbers[i]);
    }
    return list + QLatin1Char(']');
}

QVariant streetNamePattern(const QString &typed) {
    QString text = typed.trimmed();
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    }
    text = RetirarAcentos(text);
    if (text.isEmpty()) return QVariant();  // LIKE NULL matches nothing
    // One character: the whole name (streets named with a single letter).
    if (text.size() == 1) return text;
    return QLatin1Char('%') + text + QLatin1Char('%');
}

const QString kWholeUfLocality = QStringLiteral("Brasília");

const QStringList kLargeUsersOnStreets = {
    QStringLiteral(" SELECT Log_Grande_Usuario.GRU_NO,Log_Grande_Usuario.GRU_NU_SEQUENCIAL, "),
    QStringLiteral("        Log_Grande_Usuario.GRU_ENDERECO, Log_Grande_Usuario.CEP, "),
    QStringLiteral("        Log_Grande_Usuario.UFE_SG, Log_Grande_Usuario.LOG_NU_SEQUENCIAL, "
                   "log_localidade.LOC_NO,Log_bairro.BAI_NO "),
    QStringLiteral("   FROM Log_Grande_Usuario Log_Grande_Usuario, LOG_BAIRRO Log_bairro, "
                   "LOG_LOCALIDADE Log_Localidade "),
    QStringLiteral(
        "  WHERE (Log_Grande_Usuario.UFE_SG            = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "    AND (Log_Grande_Usuario.LOC_NU_SEQUENCIAL = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral(
        "    AND (Log_Grande_Usuario.BAI_NU_SEQUENCIAL = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral(
        "    AND (Log_Grande_Usuario.UFE_SG            = Log_Localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "    AND (Log_Grande_Usuario.LOC_NU_SEQUENCIAL = Log_Localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("    AND (+Log_Grande_Usuario.UFE_SG           = :UFESG COLLATE NOCASE ) "),
};

const QStringList kLargeUsersOnStreetsLocality = {
    QStringLiteral("    AND (+log_Grande_Usuario.LOC_NU_SEQUENCIAL = :LOCAL ) "),
};

const QStringList kLargeUsersOnStreetsTail = {
    QStringLiteral("   AND (Log_Grande_Usuario.LOG_NU_SEQUENCIAL IN (SELECT value FROM "
                   "json_each(:LOGRADOUROS)) )"),
    QStringLiteral(" ORDER BY Log_Grande_Usuario.GRU_ENDERECO COLLATE PTBR "),
};

const QStringList kUnitsOnStreets = {
    QStringLiteral(
        " SELECT "
        "Log_Unid_Oper.UOP_NU_SEQUENCIAL,Log_Unid_Oper.UOP_ENDERECO,Log_Unid_Oper.UOP_NO, "),
    QStringLiteral("        Log_Unid_Oper.CEP, log_localidade.Loc_no, Log_bairro.BAI_NO "),
    QStringLiteral("   FROM Log_Unid_Oper Log_Unid_Oper, LOG_BAIRRO Log_bairro, LOG_localidade "
                   "Log_Localidade "),
    QStringLiteral("  WHERE (Log_Unid_Oper.UFE_SG            = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral("    AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("    AND (Log_Unid_Oper.BAI_NU_SEQUENCIAL = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral(
        "    AND (Log_Unid_Oper.UFE_SG            = Log_Localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral("    AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL = Log_Localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("    AND (+Log_Unid_Oper.UFE_SG           = :UFESG COLLATE NOCASE ) "),
};

const QStringList kUnitsOnStreetsLocality = {
    QStringLiteral("  AND (+Log_Unid_Oper.LOC_NU_SEQUENCIAL = :LOCAL ) "),
};

const QStringList kUnitsOnStreetsTail = {
    QStringLiteral("    AND (Log_Unid_Oper.LOG_NU_SEQUENCIAL IN (SELECT value FROM "
                   "json_each(:LOGRADOUROS)) )"),
    QStringLiteral(" ORDER BY Log_Unid_Oper.UOP_ENDERECO COLLATE PTBR "),
};

const QStringList kLargeUsersAmong = {
    QStringLiteral("   AND (Log_Grande_Usuario.GRU_NU_SEQUENCIAL IN (SELECT value FROM "
                   "json_each(:NUMEROS)) )"),
};

const QStringList kUnitsAmong = {
    QStringLiteral("   AND (Log_Unid_Oper.UOP_NU_SEQUENCIAL IN (SELECT value FROM "
                   "json_each(:NUMEROS)) )"),
};

QStringList largeUsersOnStreets(bool wholeUf, bool among) {
    QStringList sql = kLargeUsersOnStreets;
    if (!wholeUf) sql << kLargeUsersOnStreetsLocality;
    if (among) sql << kLargeUsersAmong;
    sql << kLargeUsersOnStreetsTail;
    return sql;
}

QStringList unitsOnStreets(bool wholeUf, bool among) {
    QStringList sql = kUnitsOnStreets;
    if (!wholeUf) sql << kUnitsOnStreetsLocality;
    if (among) sql << kUnitsAmong;
    sql << kUnitsOnStreetsTail;
    return sql;
}

const char *const kStreetOfLargeUsers =
    "SELECT LOG_NU_SEQUENCIAL, GRU_NU_SEQUENCIAL FROM LOG_GRANDE_USUARIO "
    "WHERE LOG_NU_SEQUENCIAL IS NOT NULL";
const char *const kStreetOfUnits =
    "SELECT LOG_NU_SEQUENCIAL, UOP_NU_SEQUENCIAL FROM LOG_UNID_OPER "
    "WHERE LOG_NU_SEQUENCIAL IS NOT NULL";
const char *const kIndexedByStreet =
    "SELECT EXISTS (SELECT 1 FROM pragma_index_list(?1) l, pragma_index_info(l.name) i "
    "WHERE i.seqno = 0 AND i.name = 'LOG_NU_SEQUENCIAL' COLLATE NOCASE)";

// --- large users, units, boxes -----------------------------------------------

const QStringList kLargeUsers = {
    QStringLiteral("SELECT * FROM LOG_GRANDE_USUARIO"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL = :LOC_NU_SEQUENCIAL"),
    QStringLiteral("ORDER BY GRU_NO COLLATE PTBR"),
};

const QStringList kUnits = {
    QStringLiteral("SELECT * FROM LOG_UNID_OPER"),
    QStringLiteral("WHERE UFE_SG = :UFE_SG COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL = :LOC_NU_SEQUENCIAL"),
    QStringLiteral("ORDER BY UOP_NO COLLATE PTBR"),
};

// The unit's number is a parameter, never part of the text, so the
// statement is prepared once and every unit reuses it.
const QStringList kUnitBoxRanges = {
    QStringLiteral(" SELECT FNC_NU_INICIAL AS Inicial,   "),
    QStringLiteral("        FNC_NU_FINAL AS Final        "),
    QStringLiteral("   FROM LOG_FAIXA_UOP "),
    QStringLiteral("  WHERE UOP_NU_SEQUENCIAL = :UOP_NU_SEQUENCIAL "),
    // A reader reads ranges in order, whatever order the file keeps them in.
    QStringLiteral("  ORDER BY FNC_NU_INICIAL, FNC_NU_FINAL "),
};

const QStringList kCommunityBoxes = {
    QStringLiteral("SELECT * FROM LOG_CPC"),
    QStringLiteral("WHERE UFE_SG = :UF COLLATE NOCASE"),
    QStringLiteral("AND LOC_NU_SEQUENCIAL = :LOCAL"),
    QStringLiteral("ORDER BY CPC_NO COLLATE PTBR"),
};

const QStringList kCommunityBoxRanges = {
    QStringLiteral("SELECT * FROM LOG_FAIXA_CPC"),
    QStringLiteral("WHERE CPC_NU_SEQUENCIAL = :CPCSEQ"),
    QStringLiteral("ORDER BY CPC_NU_INICIAL, CPC_NU_FINAL"),
};

// UF, locality and box number are parameters, never written into the text:
// the statement is prepared once and no typed or picked value can change it.
// EXISTS gives the same units as an IN over the ranges table and lets the
// engine stop at the first range that holds the number.
const QStringList kPoBoxSearch = {
    QStringLiteral("SELECT Log_Unid_Oper.*, "),
    QStringLiteral("       Log_Localidade.LOC_NO, "),
    QStringLiteral("       Log_bairro.BAI_NO "),
    QStringLiteral("FROM   Log_Unid_Oper Log_Unid_Oper, "),
    QStringLiteral("       LOG_BAIRRO Log_bairro, "),
    QStringLiteral("       LOG_LOCALIDADE Log_Localidade "),
    QStringLiteral(
        "WHERE  (Log_Unid_Oper.UFE_SG                = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral("   AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL     = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_Unid_Oper.BAI_NU_SEQUENCIAL     = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral(
        "   AND (Log_Unid_Oper.UFE_SG                = Log_localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "   AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL     = Log_localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_Unid_Oper.UFE_SG                = :UFE_SG COLLATE NOCASE) "),
    QStringLiteral("   AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL     = :LOC_NU_SEQUENCIAL ) "),
    QStringLiteral("   AND (Log_Unid_Oper.UOP_IN_CP             = 'S' COLLATE BINARY )  "),
    QStringLiteral("   AND EXISTS "),
    QStringLiteral("        (SELECT 1 "),
    QStringLiteral("           FROM LOG_FAIXA_UOP  FUOP "),
    QStringLiteral("          WHERE FUOP.UOP_NU_SEQUENCIAL = Log_Unid_Oper.UOP_NU_SEQUENCIAL "),
    QStringLiteral("            AND :CAIXA BETWEEN FUOP.FNC_NU_INICIAL AND FUOP.FNC_NU_FINAL) "),
};

// --- search by CEP -----------------------------------------------------------

// Each statement finds the rows whose key starts with the key of the typed
// digits: the meaning of `KEY LIKE :CEP` with :CEP = key + "%". It is written
// as the key range [key, key + DEL) because SQLite prepares a statement with
// a LIKE pattern again at every bind (its plan depends on the pattern),
// while the range is prepared once. Both give the same rows: the range compares
// without case as LIKE does (COLLATE NOCASE, whatever the columns declare), and
// keys are made of ASCII letters and digits only (the code table is checked
// for that), which all sort below DEL (0x7F), case folded or not. Both
// occurrences of :CEP receive the key itself.
const QStringList kCepLocalities = {
    QStringLiteral("SELECT "),
    QStringLiteral("  LOC_NU_SEQUENCIAL,"),
    QStringLiteral("  LOC_NO,"),
    QStringLiteral("  CEP,"),
    QStringLiteral("  UFE_SG,"),
    QStringLiteral("  LOC_IN_TIPO_LOCALIDADE"),
    QStringLiteral("FROM LOG_LOCALIDADE"),
    QStringLiteral(
        "WHERE LOC_KEY_KVO COLLATE NOCASE >= :CEP AND LOC_KEY_KVO COLLATE NOCASE < :CEP || x'7F'"),
};

const QStringList kCepStreets = {
    QStringLiteral("SELECT Log_logradouro.LOC_NU_SEQUENCIAL, Log_logradouro.LOG_NOME AS "
                   "LOGRADOURO, Log_logradouro.CEP, "),
    QStringLiteral("   Log_logradouro.UFE_SG, Log_Logradouro.LOG_NU_SEQUENCIAL, "),
    QStringLiteral("   Log_Logradouro.LOG_STATUS_TIPO_LOG, Log_bairro.BAI_NO AS INICIAL, "
                   "Log_Localidade.LOC_NO,"),
    QStringLiteral("  (SELECT BAI_NO "),
    QStringLiteral("      FROM LOG_BAIRRO "),
    QStringLiteral("  WHERE BAI_NU_SEQUENCIAL = Log_Logradouro.BAI_NU_SEQUENCIAL_FIM) AS FINAL"),
    QStringLiteral("FROM LOG_LOGRADOURO Log_logradouro,   LOG_BAIRRO Log_bairro, LOG_LOCALIDADE "
                   "Log_Localidade "),
    QStringLiteral(
        "WHERE (Log_logradouro.UFE_SG                = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral("   AND (Log_logradouro.LOC_NU_SEQUENCIAL     = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_logradouro.BAI_NU_SEQUENCIAL_INI = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral(
        "   AND (Log_logradouro.UFE_SG                = Log_localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "   AND (Log_logradouro.LOC_NU_SEQUENCIAL     = Log_localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_logradouro.LOG_KEY_KVO COLLATE NOCASE >= :CEP AND "
                   "Log_logradouro.LOG_KEY_KVO COLLATE NOCASE < :CEP "
                   "|| x'7F')"),
    QStringLiteral("ORDER BY  Log_logradouro.LOG_TIPO_LOGRADOURO COLLATE PTBR, "
                   "Log_logradouro.LOG_NO COLLATE PTBR, Log_logradouro.LOG_NU_SEQUENCIAL "),
};

namespace {

// The FROM and WHERE lines of a statement: what its rows are, without the
// columns, the sub-selects or the sort.
QStringList fromAndWhere(const QStringList &statement) {
    QStringList lines;
    bool inFrom = false;
    for (const QString &line : statement) {
        if (line.startsWith(QLatin1String("ORDER BY"))) break;
        if (line.startsWith(QLatin1String("FROM "))) inFrom = true;
        if (inFrom) lines << line;
    }
    return lines;
}

}  // namespace

// The rows of kCepStreets counted, and whether there is one, over its own
// FROM and WHERE lines, so that neither can drift apart from the rows.
// kCepStreets is defined above, so it is made first.
const QStringList kCepStreetsCount =
    QStringList{QStringLiteral("SELECT COUNT(*) ")} + fromAndWhere(kCepStreets);
const QStringList kCepStreetsExist = QStringList{QStringLiteral("SELECT EXISTS (SELECT 1 ")} +
                                     fromAndWhere(kCepStreets) + QStringList{QStringLiteral(")")};

const QStringList kCepLargeUsers = {
    QStringLiteral("SELECT Log_Grande_Usuario.*, Log_Localidade.LOC_NO, Log_bairro.BAI_NO"),
    QStringLiteral("FROM LOG_GRANDE_USUARIO Log_Grande_Usuario, LOG_BAIRRO Log_bairro, "
                   "LOG_LOCALIDADE Log_Localidade "),
    QStringLiteral(
        "WHERE  (Log_Grande_Usuario.UFE_SG                = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "   AND (Log_Grande_Usuario.LOC_NU_SEQUENCIAL     = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral(
        "   AND (Log_Grande_Usuario.BAI_NU_SEQUENCIAL     = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_Grande_Usuario.UFE_SG                = Log_localidade.UFE_SG "
                   "COLLATE NOCASE) "),
    QStringLiteral("   AND (Log_Grande_Usuario.LOC_NU_SEQUENCIAL     = "
                   "Log_localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_Grande_Usuario.GRU_KEY_KVO COLLATE NOCASE >= :cep AND "
                   "Log_Grande_Usuario.GRU_KEY_KVO "
                   "COLLATE NOCASE < :cep || x'7F' )"),
    QStringLiteral("ORDER BY LOG_GRANDE_USUARIO.GRU_NO COLLATE PTBR"),
};

const QStringList kCepUnits = {
    QStringLiteral("SELECT Log_Unid_Oper.*, Log_Localidade.LOC_NO, Log_bairro.BAI_NO"),
    QStringLiteral("FROM Log_Unid_Oper Log_Unid_Oper, LOG_BAIRRO Log_bairro, LOG_LOCALIDADE "
                   "Log_Localidade "),
    QStringLiteral(
        "WHERE  (Log_Unid_Oper.UFE_SG                = Log_bairro.UFE_SG COLLATE NOCASE) "),
    QStringLiteral("   AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL     = Log_bairro.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_Unid_Oper.BAI_NU_SEQUENCIAL     = Log_bairro.BAI_NU_SEQUENCIAL) "),
    QStringLiteral(
        "   AND (Log_Unid_Oper.UFE_SG                = Log_localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral(
        "   AND (Log_Unid_Oper.LOC_NU_SEQUENCIAL     = Log_localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_Unid_Oper.UOP_KEY_KVO COLLATE NOCASE >= :CEP AND "
                   "Log_Unid_Oper.UOP_KEY_KVO COLLATE NOCASE < :CEP "
                   "|| x'7F' )"),
    QStringLiteral("ORDER BY Log_Unid_Oper.UOP_NO COLLATE PTBR"),
};

const QStringList kCepCommunityBoxes = {
    QStringLiteral("SELECT Log_CPC.CPC_NU_SEQUENCIAL,"),
    QStringLiteral("    Log_CPC.UFE_SG,"),
    QStringLiteral("    Log_CPC.LOC_NU_SEQUENCIAL,"),
    QStringLiteral("    Log_CPC.CEP,"),
    QStringLiteral("    Log_CPC.CPC_NO,"),
    QStringLiteral("    Log_CPC.CPC_ENDERECO,"),
    QStringLiteral("    Log_Localidade.LOC_NO"),
    QStringLiteral("FROM Log_CPC Log_cpc,  LOG_LOCALIDADE Log_Localidade "),
    QStringLiteral(
        "WHERE  (Log_CPC.UFE_SG                = Log_localidade.UFE_SG COLLATE NOCASE) "),
    QStringLiteral("   AND (Log_CPC.LOC_NU_SEQUENCIAL     = Log_localidade.LOC_NU_SEQUENCIAL) "),
    QStringLiteral("   AND (Log_CPC.CPC_KEY_KVO COLLATE NOCASE >= :CEP AND Log_CPC.CPC_KEY_KVO "
                   "COLLATE NOCASE < :CEP || x'7F' )"),
    QStringLiteral("ORDER BY Log_CPC.CPC_NO COLLATE PTBR"),
};

const CepKeyColumn kCepKeyColumns[5] = {
    {"LOG_LOCALIDADE", "LOC_KEY_KVO"},
    {"LOG_LOGRADOURO", "LOG_KEY_KVO"},
    {"LOG_GRANDE_USUARIO", "GRU_KEY_KVO"},
    {"LOG_UNID_OPER", "UOP_KEY_KVO"},
    {"LOG_CPC", "CPC_KEY_KVO"},
};
const char kCepKeysOfTable[] = "SELECT %1 FROM %2";
const char kRowsOfTable[] = "SELECT count(*) FROM %1";
const char kColumnType[] = "SELECT type FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE";

// --- the database itself -----------------------------------------------------

// CStr gives the date in the system's short date format; "||" gives null
// when the label or the date is null, so such a row shows no version.
const QStringList kDatabaseVersion = {
    QStringLiteral("SELECT versao || ', atualizada até: ' || CStr(data) as versao"),
    QStringLiteral("FROM log_controle"),
    QStringLiteral("ORDER BY Data"),
};

const QStringList kLocalitiesForCodes = {
    QStringLiteral("SELECT LOC_NU_SEQUENCIAL, UFE_SG, LOC_NO, LOC_IN_TIPO_LOCALIDADE, "
                   "LOC_NU_SEQUENCIAL_SUB"),
    QStringLiteral("FROM LOG_LOCALIDADE"),
    QStringLiteral("ORDER BY LOC_NU_SEQUENCIAL"),
};

}  // namespace zlv::sql
