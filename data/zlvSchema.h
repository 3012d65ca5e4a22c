// The address database's tables, names and codes.
#pragma once

#include <QString>

namespace zlv {

// The statements that create every table and index (data/schema.sql).
const char *schemaSql();

// Name of the collation of ours that orders names as a Portuguese reader
// expects: accent- and case-insensitive first, then accents, then case.
inline constexpr const char *kNameCollation = "PTBR";

// LOC_IN_SITUACAO: 1 and 2 mean CEPs per street; 0 and 3 one CEP for all.
inline bool hasCepsPerStreet(int situacao) {
    return situacao == 1 || situacao == 2;
}
inline bool isSingleCepLocality(int situacao) {
    return situacao == 0 || situacao == 3;
}

// The locality whose streets a street search covers: a subordinate
// locality's streets are filed under the locality it belongs to (sub > 0),
// any other's under its own number.
inline qint64 searchedLocality(qint64 numero, qint64 sub) {
    return sub > 0 ? sub : numero;
}
// The locality whose neighbourhoods a locality with CEPs per street offers:
// its own (situation 1) or its parent's (situation 2).
inline qint64 neighbourhoodLocality(int situacao, qint64 numero, qint64 sub) {
    return situacao == 2 ? sub : numero;
}

// UOP_IN_CP: a unit has PO boxes for "S" exactly; "s" or anything else
// means none (the column is compared exactly, see schema.sql).
inline bool unitHasPoBoxes(const QString &uopInCp) {
    return uopInCp == QLatin1String("S");
}

// LOC_IN_TIPO_LOCALIDADE as the screens show it.
QString localityTypeText(const QString &code);

}  // namespace zlv
