// The CEP history: what each release of the producer's database changed,
// kept in a file of our own (never the address database) so that a CEP
// that a newer release retired or re-coded is answered with what replaced
// it.
//
// Two releases are compared by the producer's sequence numbers, kind by
// kind (localities, streets, large users, units, community boxes). Where a
// kind's numbers were not kept from one release to the next (most of the
// rows that both have changing address under the same number), that kind
// is matched by address (UF, locality, name) instead, and the report says
// so.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "zlvLookup.h"

namespace zlv::history {

// The kinds of change.
inline constexpr const char *kRecoded = "recodificado";  // same object, another CEP
inline constexpr const char *kRetired = "extinto";       // the CEP identifies nothing now
inline constexpr const char *kRenamed = "renomeado";     // same CEP, another address
inline constexpr const char *kNew = "novo";              // an object the older release lacked

// An address as the lookups show it. nome: a street's full name, or a
// large user's, unit's, community box's or locality's name; endereco: the
// street address of a large user, unit or community box.
struct Address {
    QString nome;
    QString endereco;
    QString bairro;
    QString localidade;
    QString uf;
    bool operator==(const Address &o) const {
        return nome == o.nome && endereco == o.endereco && bairro == o.bairro &&
               localidade == o.localidade && uf == o.uf;
    }
    bool operator!=(const Address &o) const { return !(*this == o); }
};

// One change between two releases. The older side is empty for a new
// object, the newer side for one that is gone.
struct Change {
    QString tipo;     // the object's kind, as lookup rows name it (logradouro, ...)
    QString mudanca;  // kRecoded, kRetired, kRenamed, kNew
    QString cep;      // the older release's CEP (8 digits), "" when it had none
    qint64 numero = 0;
    Address endereco;
    QString cepNovo;  // the newer release's CEP, "" when there is none
    qint64 numeroNovo = 0;
    Address enderecoNovo;
    bool byAddress = false;  // matched by address: the kind's numbers were not kept
};

// A release, as its log_controle names it: the newest line's version label
// and date (ISO text).
struct Version {
    QString versao;
    QString data;
    QString shown() const;  // "versao (data)"
};

struct Comparison {
    Version older;
    Version newer;
    QString producer;  // the newer release's maker
    QList<Change> changes;
    QStringList byAddressKinds;  // the kinds matched by address
};

// Progress and notices of a comparison or a recording, for the face to show.
using Notice = std::function<void(const QString &message)>;

// Opens two releases (each the producer's folder, a ZLVE.udl, an .mdb or a
// .db, with the ZLVE.ini beside it; each opened with its own settings) and
// compares them. Raises zlv::Error saying what is wrong: a file that is not
// an address database, a pass phrase that does not fit, the same database
// twice, an older release given as the newer.
Comparison compare(const QString &olderPath, const QString &newerPath, const Notice &notice = {});

// The counts of a comparison, one line per kind and change
// ("logradouro recodificado: 12"), and the kinds matched by address.
QStringList summary(const Comparison &comparison);

// The history files: the user's ($XDG_DATA_HOME/zelvaro/historico.db, or
// ~/.local/share/...) and the machine's (/var/lib/zelvaro/historico.db).
QString userHistoryPath();
QString machineHistoryPath();
// The one the lookups read: the user's when it exists, else the machine's.
QString defaultHistoryPath();

// What replacing the database of a data link by a newer one changes,
// read while the old one is still there: the comparison of the current
// database with the chosen one. None when there is no current database, when
// the two are the same release, or when the chosen one is not newer; the
// reason is told through `notice`, and the replacement goes on without it.
std::optional<Comparison> beforeReplacing(const QString &currentUdl, const QString &chosenPath,
                                          const Notice &notice);

struct Recorded {
    int added = 0;              // changes added to the file
    bool alreadyThere = false;  // the pair was recorded before: nothing added
};

// Adds a comparison's changes to the history file (made when missing),
// written anew through an exclusive temporary file renamed over the old
// one. Raises zlv::Error, and the file stays as it was, when the file is
// not a sound history of this user and producer, or when the newer
// release is older than one already recorded.
Recorded record(const Comparison &comparison, const QString &historyPath);

// What the history says of a CEP that the current database does not have:
// the object it identified, followed through every later release recorded.
struct Answer {
    QString cep;  // the CEP asked, 8 digits
    QString tipo;
    QString mudanca;  // kRecoded or kRetired
    QString cepNovo;  // "" when retired
    Address endereco;
    Address enderecoNovo;  // the last address known (empty when the object is gone)
    Version older;         // the release where the CEP was last valid
    Version newer;         // the release that changed it last
};

// The answers for an 8-digit CEP from the history file; none when the file
// does not exist or does not know the CEP. A file that cannot be used
// (damaged, not a history, of another producer, written by another user)
// gives none, and its reason is told once per process through `notice`.
// `producer` is the current database's maker ("" skips that check).
QList<Answer> lookUp(const QString &digits, const QString &historyPath, const QString &producer,
                     const Notice &notice = {});

// The same for the current settings' producer and the history file of
// setSource (by default defaultHistoryPath()), as every face asks after the
// current database found nothing.
QList<Answer> lookUp(const QString &digits);
// The history file lookUp(digits) reads (empty: the default one) and where
// it tells why a file is refused (null: standard error).
void setSource(const QString &path, Notice notice);

// The header the web services' routes add to their not-found answer for a
// CEP the history knows a new CEP for, and its value (NNNNN-NNN; "" when the
// history knows none).
inline constexpr const char *kNewCepHeaderName = "X-Zelvaro-Cep-Novo";
QString newCepOf(const QList<Answer> &answers);

// A whole CEP's rows as every face answers it: the current database's, and
// when it has none, the history's answers as rows of kind "alterado".
QList<lookup::Row> rowsOrHistory(lookup::Lookup &lookup, const QString &digits);

// An answer as a lookup row of kind "alterado": cep, cep_novo (null when
// retired), the new address, the versions.
lookup::Row answerRow(const Answer &answer);
// A change as a report row (zlve historico diferencas).
lookup::Row changeRow(const Change &change);
QStringList changeColumns();

// The sentence every face shows for an answer: "Este CEP foi alterado para
// NNNNN-NNN (versão ...)", or that it was retired.
QString answerSentence(const Answer &answer);
// The new address on one line ("Rua X, Bairro, Cidade/UF").
QString addressLine(const Address &address);

}  // namespace zlv::history
