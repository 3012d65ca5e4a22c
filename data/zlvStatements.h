// Every SQL statement the program runs, each written once, line by line as
// zlv::Query::setSql takes it, with the parameters it binds and the notes on
// the plan it is meant to get on our schema's indexes. The screens, the
// benchmarks and the command line all take their statements from here.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace zlv::sql {

// --- row caps --------------------------------------------------------------

// Rows a locality picker holds at most.
inline constexpr int kMaxLocalityRows = 200;
// Rows of the street search and of its two follow-up searches.
inline constexpr int kMaxStreetRows = 200;

// --- UF pickers --------------------------------------------------------------

// Every UF, by code.
extern const QStringList kUfs;
// The UFs that have large users / community boxes.
extern const QStringList kUfsWithLargeUsers;
extern const QStringList kUfsWithCommunityBoxes;

// --- locality pickers --------------------------------------------------------

// The localities of a UF by name: :UFE_SG.
extern const QStringList kLocalities;
// The localities of a UF that have large users / operational units /
// community boxes: :UFE_SG.
extern const QStringList kLocalitiesWithLargeUsers;
extern const QStringList kLocalitiesWithUnits;
extern const QStringList kLocalitiesWithCommunityBoxes;
// Localities with CEPs per street only (situation 1 or 2): :UFE_SG.
extern const QStringList kLocalitiesWithStreets;
// The localities of a UF with the name of the locality each one is
// subordinate to (LOC_SUB): :UFE_SG.
extern const QStringList kLocalitiesWithSubordination;
// The localities of a UF that have CEP ranges, one row per range: :UF.
extern const QStringList kLocalitiesWithRanges;
// Every locality, for the map of their names kept per database file: no
// parameter.
extern const QStringList kLocalityNames;
// One locality's name by its number: :LOC_NU_SEQUENCIAL_SUB.
extern const QStringList kLocalityName;

// --- neighbourhoods ----------------------------------------------------------

// The neighbourhoods of a locality: :UF, :LOCAL.
extern const QStringList kNeighbourhoods;
// The neighbourhoods of a locality that have CEP ranges: :UF, :LOCAL.
extern const QStringList kNeighbourhoodsWithRanges;
// One neighbourhood: :UF, :LOCAL, :BAIRRO.
extern const QStringList kNeighbourhood;
// The CEP ranges of one neighbourhood, in their stored order: :UF, :LOCAL,
// :BAIRRO.
extern const QStringList kNeighbourhoodRanges;
// The streets beginning or ending in a neighbourhood: :UF, :LOCAL, :BAIRRO,
// :BAIRRO.
extern const QStringList kNeighbourhoodStreets;

// --- streets -----------------------------------------------------------------

// Every street type.
extern const QStringList kStreetTypes;

// The street search: kStreetSearch (:UF, :RUA), then kStreetSearchLocality
// (:LOCAL) unless the whole UF is searched, then kStreetSearchType (:TIPO)
// when a street type is chosen, then kStreetSearchOrder. The streets are the
// outer loop (CROSS JOIN keeps SQLite's join order), so the engine walks the
// streets of the locality in name order and stops at the 200th match.
extern const QStringList kStreetSearch;
extern const QStringList kStreetSearchLocality;
extern const QStringList kStreetSearchType;
extern const QStringList kStreetSearchOrder;
QStringList streetSearch(bool wholeUf, bool byType);
// The same search among the streets an index of their names gave
// (:LOGRADOUROS, a JSON array of LOG_NU_SEQUENCIAL, as streetNumberList
// writes it): every condition kept, so the rows, their order and the cap
// are the search's own; the streets are read by their numbers instead of
// walking the locality's.
extern const QStringList kStreetSearchAmong;
QStringList streetSearchAmong(bool wholeUf, bool byType);
// The numbers and names of the streets among ?1 (a JSON array of
// LOG_NU_SEQUENCIAL) that the street search's own conditions on the street
// keep (?2 the UF, ?3 the name pattern, ?4 the locality or null for the
// whole UF, ?5 the stored street type or null), in the search's order. The
// first rows of the search are among its first rows (zlvStreetIndex.h).
extern const char *const kStreetNamesAmong;
// Every street's number and name in the street search's order.
extern const char *const kStreetsByName;
// Whether any street of the country may match the street search's :RUA,
// asked of the streets' trigram index (kStreetTrigrams) with the same LIKE:
// one look that ends a search for a text no street has before the
// locality's streets are walked (zlv::Connection::streetNamesMayMatch). The
// index finds every name the LIKE matches, so a "no" is the scan's answer.
// Asked for texts of three characters or more.
extern const char *const kStreetTrigramProbe;
bool usesStreetTrigrams(const QString &typed);  // the text is long enough

// The streets' trigram index: an FTS5 table of LOG_NO_SEM_ACENTO over
// LOG_LOGRADOURO, made by the producers after the indexes. A database
// without it is searched as before.
extern const char *const kStreetTrigramTable;
extern const char *const kStreetTrigrams;

// The value bound to the street search's :RUA for the text typed in the
// street box: trimmed, ASCII letters upper-cased, accents folded; one
// character must be the whole name, more must occur anywhere in it. A typed
// "%" or "_" keeps its LIKE meaning (any run of characters, any one
// character); the value is bound, so no typed text reaches the statement.
// Blank text gives a null pattern, which matches nothing.
QVariant streetNamePattern(const QString &typed);

// The street numbers of a street result, first row to last, as the
// follow-up statements read them (:LOGRADOUROS, a JSON array read with
// json_each): "[12,7,40]".
QString streetNumberList(const QList<qint64> &numbers);

// The locality whose street search covers the whole UF.
extern const QString kWholeUfLocality;

// The large users and operational units on the streets found: the head
// (:UFESG), the locality line (:LOCAL) unless the whole UF is searched, and
// the tail, whose :LOGRADOUROS is the JSON array of the street numbers found
// (bound once, never written into the text).
extern const QStringList kLargeUsersOnStreets;
extern const QStringList kLargeUsersOnStreetsLocality;
extern const QStringList kLargeUsersOnStreetsTail;
extern const QStringList kUnitsOnStreets;
extern const QStringList kUnitsOnStreetsLocality;
extern const QStringList kUnitsOnStreetsTail;
// `among`: the rows are also among :NUMEROS, a JSON array of their own
// numbers (GRU_NU_SEQUENCIAL, UOP_NU_SEQUENCIAL), read by them instead of
// walking the table where it has no index by street (kIndexedByStreet).
QStringList largeUsersOnStreets(bool wholeUf, bool among = false);
QStringList unitsOnStreets(bool wholeUf, bool among = false);
// Each large user's and unit's street and own number (to find the ones on
// some streets), and whether a table (?1) has an index led by
// LOG_NU_SEQUENCIAL.
extern const char *const kStreetOfLargeUsers;
extern const char *const kStreetOfUnits;
extern const char *const kIndexedByStreet;

// --- large users, units, boxes -----------------------------------------------

// The large users of a locality: :UFE_SG, :LOC_NU_SEQUENCIAL.
extern const QStringList kLargeUsers;
// The operational units of a locality: :UFE_SG, :LOC_NU_SEQUENCIAL.
extern const QStringList kUnits;
// The post-office box ranges of one unit: :UOP_NU_SEQUENCIAL.
extern const QStringList kUnitBoxRanges;
// The community boxes of a locality: :UF, :LOCAL.
extern const QStringList kCommunityBoxes;
// The number ranges of one community box: :CPCSEQ.
extern const QStringList kCommunityBoxRanges;
// The unit that holds a post-office box: :UFE_SG, :LOC_NU_SEQUENCIAL,
// :CAIXA.
extern const QStringList kPoBoxSearch;

// --- search by CEP -----------------------------------------------------------

// The rows whose search key starts with the key of the typed digits: :CEP
// (both occurrences receive the key itself).
extern const QStringList kCepLocalities;
extern const QStringList kCepStreets;
extern const QStringList kCepLargeUsers;
extern const QStringList kCepUnits;
extern const QStringList kCepCommunityBoxes;
// The number of rows kCepStreets gives, for the same :CEP. kCepStreets ends
// its order with the street's number, so that every row has one place and its
// first rows can be fetched on their own (zlv::Query::setFetchBatch).
extern const QStringList kCepStreetsCount;
// Whether kCepStreets gives any row, for the same :CEP (one value, 0 or 1).
extern const QStringList kCepStreetsExist;
// The table and the key column each of the five statements above searches,
// in their order (localities, streets, large users, units, community
// boxes).
struct CepKeyColumn {
    const char *table;
    const char *column;
};
extern const CepKeyColumn kCepKeyColumns[5];
// Every value of a key column: %1 the column, %2 the table.
extern const char kCepKeysOfTable[];
// The rows of a table: %1 the table.
extern const char kRowsOfTable[];
// The declared type of a table's column: ?1 the table, ?2 the column.
extern const char kColumnType[];

// --- the database itself -----------------------------------------------------

// The database's version lines, oldest first.
extern const QStringList kDatabaseVersion;
// Every locality with what matches it to its municipality, by number: the
// municipality codes are worked out from these once per database file.
extern const QStringList kLocalitiesForCodes;

}  // namespace zlv::sql
