// The abbreviation tables. Written forms are folded as the reader folds
// what is typed (accents dropped, upper case, points and commas gone), so
// "Pç." is "PC" and "N. Sra." is "N SRA".
#include "zlvAbbreviations.h"

#include <QSet>
#include <algorithm>

namespace zlv::address {

namespace {

// Street types.
const Abbreviation kTypes[] = {
    {"R", "RUA"},         {"RU", "RUA"},         {"AV", "AVENIDA"},      {"AVEN", "AVENIDA"},
    {"AVDA", "AVENIDA"},  {"TV", "TRAVESSA"},    {"TRAV", "TRAVESSA"},   {"TRV", "TRAVESSA"},
    {"PC", "PRACA"},      {"PCA", "PRACA"},      {"PRC", "PRACA"},       {"AL", "ALAMEDA"},
    {"ALAM", "ALAMEDA"},  {"EST", "ESTRADA"},    {"ESTR", "ESTRADA"},    {"ROD", "RODOVIA"},
    {"LG", "LARGO"},      {"LGO", "LARGO"},      {"LD", "LADEIRA"},      {"LAD", "LADEIRA"},
    {"Q", "QUADRA"},      {"QD", "QUADRA"},      {"QDA", "QUADRA"},      {"CJ", "CONJUNTO"},
    {"CONJ", "CONJUNTO"}, {"VL", "VILA"},        {"VD", "VIADUTO"},      {"PQ", "PARQUE"},
    {"PRQ", "PARQUE"},    {"JD", "JARDIM"},      {"JAR", "JARDIM"},      {"BC", "BECO"},
    {"PSG", "PASSAGEM"},  {"PASS", "PASSAGEM"},  {"VLA", "VIELA"},       {"CAM", "CAMINHO"},
    {"SERV", "SERVIDAO"}, {"LOT", "LOTEAMENTO"}, {"RES", "RESIDENCIAL"}, {"COND", "CONDOMINIO"},
    {"ACS", "ACESSO"},    {"PTE", "PONTE"},      {"ESC", "ESCADARIA"},   {"PAT", "PATIO"},
    {"CONT", "CONTORNO"}, {"ETC", "ESTACAO"},    {"GL", "GALERIA"},      {"AT", "ATALHO"},
};

// Titles, saints and the words of "Nossa Senhora".
const Abbreviation kTitles[] = {
    {"N SRA", "NOSSA SENHORA"},
    {"NS SRA", "NOSSA SENHORA"},
    {"NSA SRA", "NOSSA SENHORA"},
    {"N SENHORA", "NOSSA SENHORA"},
    {"NOSSA SRA", "NOSSA SENHORA"},
    {"DR", "DOUTOR"},
    {"DRA", "DOUTORA"},
    {"PROF", "PROFESSOR"},
    {"PROFA", "PROFESSORA"},
    {"PROFESS", "PROFESSOR"},
    {"CEL", "CORONEL"},
    {"CAP", "CAPITAO"},
    {"CAPT", "CAPITAO"},
    {"MAL", "MARECHAL"},
    {"GEN", "GENERAL"},
    {"GAL", "GENERAL"},
    {"PRES", "PRESIDENTE"},
    {"PRESID", "PRESIDENTE"},
    {"TEN", "TENENTE"},
    {"ENG", "ENGENHEIRO"},
    {"GOV", "GOVERNADOR"},
    {"PE", "PADRE"},
    {"STA", "SANTA"},
    {"STO", "SANTO"},
    {"S", "SAO"},
    {"SR", "SENHOR"},
    {"SRA", "SENHORA"},
    {"NSA", "NOSSA"},
    {"DEP", "DEPUTADO"},
    {"SEN", "SENADOR"},
    {"VER", "VEREADOR"},
    {"BRIG", "BRIGADEIRO"},
    {"ALM", "ALMIRANTE"},
    {"CMTE", "COMANDANTE"},
    {"CMT", "COMANDANTE"},
    {"SGT", "SARGENTO"},
    {"MAJ", "MAJOR"},
    {"DES", "DESEMBARGADOR"},
    {"MONS", "MONSENHOR"},
    {"FR", "FREI"},
    {"MIN", "MINISTRO"},
    {"CONS", "CONSELHEIRO"},
    {"VISC", "VISCONDE"},
    {"BAR", "BARAO"},
    {"CDE", "CONDE"},
    {"PRINC", "PRINCESA"},
    {"IMP", "IMPERATRIZ"},
    {"ARQ", "ARQUITETO"},
    {"JORN", "JORNALISTA"},
    {"BEL", "BACHAREL"},
    {"CB", "CABO"},
    {"SOLD", "SOLDADO"},
    {"COMEND", "COMENDADOR"},
    {"DQ", "DUQUE"},
    {"INF", "INFANTE"},
    {"JR", "JUNIOR"},
    {"JUN", "JUNIOR"},
    {"FO", "FILHO"},
};

const char *const kStreetTypes[] = {
    "RUA",     "AVENIDA",   "TRAVESSA",    "PRACA",     "ALAMEDA",  "ESTRADA",    "RODOVIA",
    "LARGO",   "LADEIRA",   "QUADRA",      "CONJUNTO",  "VILA",     "VIADUTO",    "PARQUE",
    "JARDIM",  "BECO",      "PASSAGEM",    "VIELA",     "CAMINHO",  "SERVIDAO",   "LOTEAMENTO",
    "ACESSO",  "PONTE",     "ESCADARIA",   "PATIO",     "CONTORNO", "ESTACAO",    "GALERIA",
    "ATALHO",  "VIA",       "AREA",        "CHACARA",   "SITIO",    "FAZENDA",    "NUCLEO",
    "SETOR",   "TREVO",     "ACAMPAMENTO", "ESPLANADA", "MARGINAL", "PASSARELA",  "RAMAL",
    "RETORNO", "ROTATORIA", "TUNEL",       "CORREDOR",  "ENTRADA",  "FEIRA",      "LAGO",
    "LAGOA",   "MORRO",     "PRAIA",       "RECANTO",   "SUBIDA",   "TERMINAL",   "TRECHO",
    "VALE",    "VEREDA",    "ZIGUE-ZAGUE", "BOULEVARD", "CALCADAO", "CONDOMINIO", "RESIDENCIAL",
};

const char *const kLinkWords[] = {"DE", "DA", "DO", "DAS", "DOS", "E"};

const char *const kNumberWords[] = {
    "N",   "NO",    "NR",     "NRO",  "NUM",   "NUMERO", "SN",     "CEP",         "APTO",
    "APT", "AP",    "APART",  "CASA", "BLOCO", "BL",     "SALA",   "SL",          "LOJA",
    "LJ",  "ANDAR", "FUNDOS", "LOTE", "LT",    "KM",     "BRASIL", "COMPLEMENTO", "COMPL"};

// The number words written before the number they go with ("nº 45",
// "apto 12", "km 3").
const char *const kNumberMarks[] = {"N",  "NO",    "NR",   "NRO",   "NUM", "NUMERO", "APTO", "APT",
                                    "AP", "APART", "CASA", "BLOCO", "BL",  "SALA",   "SL",   "LOJA",
                                    "LJ", "ANDAR", "LOTE", "LT",    "KM",  "CEP"};

const UfName kUfs[] = {
    {"AC", "ACRE"},
    {"AL", "ALAGOAS"},
    {"AP", "AMAPA"},
    {"AM", "AMAZONAS"},
    {"BA", "BAHIA"},
    {"CE", "CEARA"},
    {"DF", "DISTRITO FEDERAL"},
    {"ES", "ESPIRITO SANTO"},
    {"GO", "GOIAS"},
    {"MA", "MARANHAO"},
    {"MT", "MATO GROSSO"},
    {"MS", "MATO GROSSO DO SUL"},
    {"MG", "MINAS GERAIS"},
    {"PA", "PARA"},
    {"PB", "PARAIBA"},
    {"PR", "PARANA"},
    {"PE", "PERNAMBUCO"},
    {"PI", "PIAUI"},
    {"RJ", "RIO DE JANEIRO"},
    {"RN", "RIO GRANDE DO NORTE"},
    {"RS", "RIO GRANDE DO SUL"},
    {"RO", "RONDONIA"},
    {"RR", "RORAIMA"},
    {"SC", "SANTA CATARINA"},
    {"SP", "SAO PAULO"},
    {"SE", "SERGIPE"},
    {"TO", "TOCANTINS"},
};

QSet<QString> setOf(const char *const *begin, const char *const *end) {
    QSet<QString> s;
    for (auto p = begin; p != end; ++p) s.insert(QString::fromLatin1(*p));
    return s;
}

}  // namespace

const QList<Abbreviation> &abbreviations() {
    static const QList<Abbreviation> all = [] {
        QList<Abbreviation> list;
        for (const Abbreviation &a : kTitles) list << a;
        for (const Abbreviation &a : kTypes) list << a;
        auto words = [](const char *s) { return QString::fromLatin1(s).count(QLatin1Char(' ')); };
        std::stable_sort(list.begin(), list.end(),
                         [&](const Abbreviation &a, const Abbreviation &b) {
                             return words(a.written) > words(b.written);
                         });
        return list;
    }();
    return all;
}

bool isStreetType(const QString &word) {
    static const QSet<QString> s = setOf(std::begin(kStreetTypes), std::end(kStreetTypes));
    return s.contains(word);
}

bool isLinkWord(const QString &word) {
    static const QSet<QString> s = setOf(std::begin(kLinkWords), std::end(kLinkWords));
    return s.contains(word);
}

bool isNumberWord(const QString &word) {
    static const QSet<QString> s = setOf(std::begin(kNumberWords), std::end(kNumberWords));
    return s.contains(word);
}

bool isNumberMark(const QString &word) {
    static const QSet<QString> s = setOf(std::begin(kNumberMarks), std::end(kNumberMarks));
    return s.contains(word);
}

const QList<UfName> &ufNames() {
    static const QList<UfName> all(std::begin(kUfs), std::end(kUfs));
    return all;
}

}  // namespace zlv::address
