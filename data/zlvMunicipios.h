// The public codes of Brazil's municipalities (the IBGE code, the
// telephone area code, the Treasury's SIAFI code), compiled in from
// resources/codigos, and the matching of each locality of an address
// database to its municipality: a municipality by its UF and name, a
// district or settlement through the municipality it belongs to, the
// Federal District's regions through Brasília. A locality that matches
// nothing is left without codes, never guessed.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

struct sqlite3;

namespace zlv {

class Connection;

namespace municipios {

struct Municipio {
    QString ibge;   // "3550308": seven digits
    QString nome;   // "São Paulo"
    QString uf;     // "SP"
    QString siafi;  // "7107": four characters, leading zeros kept
    QString ddd;    // "11"
    bool capital = false;
};

// The 5571 municipalities, by IBGE code.
const QList<Municipio> &all();
const Municipio *byIbge(const QString &code);
// The IBGE code of a state, "35" for "SP" (any case); "" for none of the 27.
QString ibgeStateCode(const QString &uf);

// The name as matched: accents and case dropped, every character that is
// not a letter or a digit (hyphens, apostrophes, brackets) a blank, the
// words "d" and "de" dropped, blanks single. "Olho-d'Água do Borges" and
// "Olho d'Agua do Borges" fold alike; "do" and "da" are kept.
QString foldName(const QString &name);

// The municipality of the UF by its name as written: its own name or one
// of the other known names (data/zlvMunicipiosOutrosNomes.csv), folded.
const Municipio *byName(const QString &uf, const QString &name);

// The other known names, as the table gives them: {code, uf, name}.
struct OtherName {
    QString ibge;
    QString uf;
    QString nome;
};
const QList<OtherName> &otherNames();

// One row of LOG_LOCALIDADE, as the matching reads it.
struct Locality {
    qint64 numero = 0;  // LOC_NU_SEQUENCIAL
    QString uf;         // UFE_SG
    QString nome;       // LOC_NO
    QString tipo;       // LOC_IN_TIPO_LOCALIDADE
    qint64 sub = 0;     // LOC_NU_SEQUENCIAL_SUB
};

// The codes of a locality: the municipality's, or empty texts when the
// locality has none.
struct Codes {
    QString ibge;
    QString ddd;
    QString siafi;
    bool isEmpty() const { return ibge.isEmpty(); }
};

// Every locality of a database matched to its municipality.
class LocalityCodes {
public:
    // The rules, in order: a locality of the Federal District is in
    // Brasília; a municipality ("M") is found by its UF and name; any other
    // locality with a parent (LOC_NU_SEQUENCIAL_SUB > 0) takes its parent's
    // municipality; anything else has none.
    static LocalityCodes match(const QList<Locality> &localities);
    // The same, one locality at a time in any order, then finish().
    void add(const Locality &locality);
    void finish();

    // The municipality of the locality, nullptr when it has none (or the
    // number is no locality of the database).
    const Municipio *municipio(qint64 numero) const { return m_codes.value(numero, nullptr); }
    Codes codes(qint64 numero) const;
    // The localities left without a municipality, in the order given.
    const QList<Locality> &unmatched() const { return m_unmatched; }
    qsizetype size() const { return m_codes.size(); }

private:
    QHash<qint64, const Municipio *> m_codes;
    QHash<qint64, qint64> m_pending;  // until finish(): a locality left for its parent
    QList<Locality> m_unmatched;      // until finish(): those of m_pending
};

// The localities of the database the connection reads (all of
// LOG_LOCALIDADE), in LOC_NU_SEQUENCIAL order. Raises zlv::Error.
QList<Locality> readLocalities(Connection &connection);
// The same on a raw handle (the producer's tools, on the file they write).
QList<Locality> readLocalities(sqlite3 *db);

// The matching of the database the connection reads, made now, row by row.
// Raises zlv::Error.
LocalityCodes matchDatabase(Connection &connection);

// The producer's check line: how many localities were left without a
// municipality, the first few of them, and how to list them all.
QString unmatchedLine(const LocalityCodes &codes);

// The matching of the database the connection reads, made once per file
// (a file renamed over it or changed is matched anew) and shared by every
// connection of the process to that file. After the first call on a file,
// a call costs a comparison and a pointer copy. Raises zlv::Error when the
// localities cannot be read.
std::shared_ptr<const LocalityCodes> localityCodes(Connection &connection);

// The codes of one locality of the connection's database: what every face
// gives as "ibge", "ddd" and "siafi". Raises zlv::Error as above.
Codes codesOf(Connection &connection, qint64 localityNumber);

}  // namespace municipios
}  // namespace zlv
