// The lookups below the screens: what a user gives (CEP digits, a UF, a
// locality or neighbourhood named as they write it, a street text, a box
// number) goes in, the screens' rules are applied with the statements of
// zlv::sql, and plain rows come out with every CEP decrypted (NNNNN-NNN).
// The command-line program answers through it; a screen may use a rule of
// it so that the rule exists once.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "zlvError.h"

namespace zlv {

class Connection;
class Query;

namespace lookup {

// One field of a result row. Values are QString (null QVariant for a
// database null), qint64, bool, or a QVariantList of number ranges, each a
// QVariantList {first, last}.
struct Value {
    QString name;
    QVariant value;
};

// One result row, its fields in output order. `tipo` is the kind of object
// ("localidade", "logradouro", "grande_usuario", "unidade", "cpc", and for
// ranges "uf", "localidade", "bairro"); lists (UFs, localities,
// neighbourhoods) leave it empty.
struct Row {
    QString tipo;
    QList<Value> values;

    void set(const QString &name, const QVariant &value);
    QVariant get(const QString &name) const;  // invalid QVariant when absent
    bool has(const QString &name) const;
};

// What went wrong with what the user gave: the message to show, and for an
// ambiguous name the rows it matched.
class LookupError : public Error {
public:
    enum Kind {
        Invalid,    // not a CEP, a number, a UF...; never searched
        NotFound,   // a UF, locality or neighbourhood that does not exist there
        Ambiguous,  // a name that matches several rows
    };
    // For an ambiguous name: which number of Place picks one of the rows.
    // Each face names its own way to give it (zlve's option, a service's
    // parameter) after the message, which ends at "pelo número".
    enum class Pick { None, LocalityNumber, NeighbourhoodNumber };
    LookupError(Kind kind, const QString &message, QList<Row> candidates = {},
                Pick pick = Pick::None)
        : Error(message), m_kind(kind), m_candidates(std::move(candidates)), m_pick(pick) {}
    Kind kind() const { return m_kind; }
    const QList<Row> &candidates() const { return m_candidates; }
    Pick pick() const { return m_pick; }

private:
    Kind m_kind;
    QList<Row> m_candidates;
    Pick m_pick;
};

// A place as the user names it. Names ignore case and accents ("sao paulo"
// finds "São Paulo"); a number (> 0) picks one of several rows of the same
// name by its sequence number.
struct Place {
    QString uf;
    QString locality;
    qint64 localityNumber = 0;
    QString neighbourhood;
    qint64 neighbourhoodNumber = 0;
};

// The longest text a name argument may have: the widest name column.
inline constexpr int kMaxTextLength = 200;

// Typed CEP text -> its digits: hyphens removed, three to eight digits.
// Raises LookupError(Invalid) with the reason otherwise.
QString cepDigits(const QString &typed);

// The parameter the CEP statements get for typed digits: the search key of
// the digits. The statements match the key range [key, key + DEL), which is
// "key column starts with the key" (see zlvStatements.h).
QString cepKeyParameter(const QString &digits);

// A PO box number as the box screen converts it: optional leading blanks,
// an optional sign, decimal digits and nothing after them, at most 8
// characters; nothing when the text is no such number.
std::optional<qint32> parseBoxNumber(const QString &typed);
// The same, raising LookupError(Invalid) with the screen's message.
qint32 boxNumber(const QString &typed);

// A list's sequence number as a user picks a row by it (zlve's --numero,
// the service's numero= and numero-bairro=): decimal digits only, no sign,
// no blank, at most 18, and above zero; nothing when the text is no such
// number.
std::optional<qint64> parseSequenceNumber(const QString &typed);
// The same, raising LookupError(Invalid) naming what was given (`name`:
// "--numero", "numero-bairro", ...).
qint64 sequenceNumber(const QString &typed, const QString &name);

// The Brasília rule: a street search in this locality (its name as stored)
// covers every locality of its UF, and the rows name their locality.
bool searchesWholeUf(const QString &localityName);

// Case- and accent-blind comparison key of a name as a user writes it.
QString nameKey(const QString &name);

// Refuses control characters and overlong text in something the user gave.
void checkText(const QString &text, const QString &what, int maxLength = kMaxTextLength);

// The lookups. Each keeps its statements for as long as it lives (the CEP
// statements are the connection's prepared ones, kept while its handle is),
// so a batch of CEPs prepares them once. Database failures raise zlv::Error
// with the engine's text.
class Lookup {
public:
    explicit Lookup(Connection *connection = nullptr);  // nullptr: the shared one
    ~Lookup();
    Lookup(const Lookup &) = delete;
    Lookup &operator=(const Lookup &) = delete;

    // The connection the lookups run on.
    Connection *connection() const;

    // Every kind whose key starts with the digits' key, in the CEP screen's
    // tab order (localities, streets, large users, units, community boxes),
    // each in its statement's order.
    QList<Row> byCep(const QString &digits);
    // For a reader that looks up one whole CEP after another (the service):
    // byCep runs, for eight digits, the statements of the kinds the file has
    // the CEP's key in only, read once per content of the file from every
    // kind's keys (about 0.1 s and 8 bytes a key on first use); the rows are
    // the same. Only for a file that shows every change, in read
    // transactions that note them (Connection::ReadTransaction).
    void keepCepKinds();

    // The street screen: a locality with one CEP gives that locality's row
    // at once (no street text needed); otherwise the streets whose
    // accent-free name matches (at most 200, by name), then the large users
    // and the units on those streets. A street type narrows the search.
    QList<Row> streets(const Place &place, const QString &texto, const QString &tipo = {});

    // Streets of a neighbourhood (those that begin or end in it).
    QList<Row> neighbourhoodStreets(const Place &place);
    // Large users / units of a locality, by name; `nome` keeps those whose
    // name contains it (case and accents ignored). Units with PO boxes
    // carry their box ranges.
    QList<Row> largeUsers(const Place &place, const QString &nome = {});
    QList<Row> units(const Place &place, const QString &nome = {});
    // The unit of the locality whose box ranges hold the number (the first
    // the database returns, as the screen shows it). None raises
    // LookupError(NotFound) with the screen's not-found text.
    QList<Row> poBoxUnit(const Place &place, const QString &numero);
    // The community boxes of a locality with their number ranges.
    QList<Row> communityBoxes(const Place &place);
    // The CEP ranges of a UF, or of a locality of it, or of a neighbourhood.
    QList<Row> ranges(const Place &place);

    // The lists.
    QList<Row> ufs();
    QList<Row> localities(const QString &uf, const QString &texto = {});
    QList<Row> neighbourhoods(const Place &place);

    // The about window's data version text ("" when there is none).
    QString dataVersion();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace lookup
}  // namespace zlv

// Both are moved by their bytes when a list grows (QString, QVariant and
// QList are).
Q_DECLARE_TYPEINFO(zlv::lookup::Value, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(zlv::lookup::Row, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(zlv::lookup::Row)
