/*
 * Looks up one of Brazil's federative units by its two-letter code with a linear scan of a
 * constant table. The pointer handed out leads into that table, so it stays valid for the whole
 * run and the caller must not free it.
 */
#include "zlvStates.h"

namespace zlv {

namespace {

// The codes are plain ASCII, which is what lets the lookup compare them as Latin-1; accented names
// are UTF-8 bytes and must be decoded as such.
const StateInfo kStates[] = {
    {"AC", "Acre", "Norte"},
    {"AL", "Alagoas", "Nordeste"},
    {"AM", "Amazonas", "Norte"},
    {"AP", "Amapá", "Norte"},
    {"BA", "Bahia", "Nordeste"},
    {"CE", "Ceará", "Nordeste"},
    {"DF", "Distrito Federal", "Centro-Oeste"},
    {"ES", "Espírito Santo", "Sudeste"},
    {"GO", "Goiás", "Centro-Oeste"},
    {"MA", "Maranhão", "Nordeste"},
    {"MG", "Minas Gerais", "Sudeste"},
    {"MS", "Mato Grosso do Sul", "Centro-Oeste"},
    {"MT", "Mato Grosso", "Centro-Oeste"},
    {"PA", "Pará", "Norte"},
    {"PB", "Paraíba", "Nordeste"},
    {"PE", "Pernambuco", "Nordeste"},
    {"PI", "Piauí", "Nordeste"},
    {"PR", "Paraná", "Sul"},
    {"RJ", "Rio de Janeiro", "Sudeste"},
    {"RN", "Rio Grande do Norte", "Nordeste"},
    {"RO", "Rondônia", "Norte"},
    {"RR", "Roraima", "Norte"},
    {"RS", "Rio Grande do Sul", "Sul"},
    {"SC", "Santa Catarina", "Sul"},
    {"SE", "Sergipe", "Nordeste"},
    {"SP", "São Paulo", "Sudeste"},
    {"TO", "Tocantins", "Norte"},
};

}  // namespace

const StateInfo *stateByCode(const QString &code) {
    // An empty or null code has size 0 and ends here too.
    if (code.size() != 2) return nullptr;
    const QString upper = code.toUpper();
    for (const StateInfo &s : kStates) {
        if (upper == QLatin1String(s.code)) return &s;
    }
    return nullptr;
}

}  // namespace zlv
