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
inline bool situacaoPorLogradouro(int situacao) {
    return situacao == 1 || situacao == 2;
}
inline bool isSingleCepLocality(int situacao) {
    return situacao == 0 || situacao == 3;
}

// LOC_IN_TIPO_LOCALIDADE as the screens show it.
QString descricaoTipoLocalidade(const QString &code);

}  // namespace zlv
