// The 27 federative units of Brazil by their two-letter code: the state's
// name and its region, as the IBGE publishes them. The web CEP services'
// answers carry both ("estado", "regiao"); the database holds neither.
#pragma once

#include <QString>

namespace zlv {

struct StateInfo {
    const char *code;    // "SP"
    const char *name;    // "São Paulo" (UTF-8)
    const char *region;  // "Sudeste" (UTF-8)
};

// The unit of the code (any case); nullptr for a code that is none of the 27.
const StateInfo *stateByCode(const QString &code);

}  // namespace zlv
