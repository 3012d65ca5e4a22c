// The address search's index: a SQLite file of our own, made once from an
// address database (which carries no index of ours and is never written),
// kept in the user's cache folder by the cached-file rules of data/access.
//
// What it holds, every name in its canonical form (zlvAddressText.h:
// folded, abbreviations spelt out):
// - item: one row per street (its starting neighbourhood present, as every
//   street query requires), large user, operational unit and community box,
//   numbered in (UF, locality) order, so that the items of a UF or of a
//   locality are one range of numbers;
// - ocorrencia: for each word of the names (by its number in palavra), the
//   items whose names hold it, so that the items of a range holding a word
//   are one range of rows; a name's leading street type and its little
//   words are left out unless the name has nothing else;
// - item_fts: an FTS5 trigram index over the streets' accent-free names as
//   stored (column sem_acento), searched by substring within a number
//   range (the street search of plain databases);
// - lugar: the localities with their item ranges; bairro: the
//   neighbourhoods' names;
// - palavra / variante: the words of every name with their numbers and
//   how many names hold them, and, for words of five letters or more, each
//   form with one letter left out (two, from nine letters), to find the
//   words a typo is near.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct sqlite3;

namespace zlv::address {

// What the index reads from the address database, in the order it reads
// it (another index of the same rows is built from these too). The
// street's starting neighbourhood must exist, as in every street statement.
namespace source {
inline constexpr const char *kLocalities =
    "SELECT LOC_NU_SEQUENCIAL, UFE_SG, LOC_NO, LOC_IN_SITUACAO FROM LOG_LOCALIDADE";
inline constexpr const char *kNeighbourhoods = "SELECT BAI_NU_SEQUENCIAL, BAI_NO FROM LOG_BAIRRO";
inline constexpr const char *kStreets =
    "SELECT L.LOG_NU_SEQUENCIAL, L.LOC_NU_SEQUENCIAL, L.BAI_NU_SEQUENCIAL_INI, "
    "L.BAI_NU_SEQUENCIAL_FIM, L.LOG_NOME, L.LOG_TIPO_LOGRADOURO, L.LOG_NO_SEM_ACENTO "
    "FROM LOG_LOGRADOURO L WHERE EXISTS (SELECT 1 FROM LOG_BAIRRO B WHERE "
    "B.BAI_NU_SEQUENCIAL = L.BAI_NU_SEQUENCIAL_INI AND B.LOC_NU_SEQUENCIAL = "
    "L.LOC_NU_SEQUENCIAL) ORDER BY L.UFE_SG, L.LOC_NU_SEQUENCIAL";
inline constexpr const char *kLargeUsers =
    "SELECT GRU_NU_SEQUENCIAL, LOC_NU_SEQUENCIAL, BAI_NU_SEQUENCIAL, GRU_NO FROM "
    "LOG_GRANDE_USUARIO ORDER BY UFE_SG, LOC_NU_SEQUENCIAL";
inline constexpr const char *kUnits =
    "SELECT UOP_NU_SEQUENCIAL, LOC_NU_SEQUENCIAL, BAI_NU_SEQUENCIAL, UOP_NO FROM LOG_UNID_OPER "
    "ORDER BY UFE_SG, "
    "LOC_NU_SEQUENCIAL";
inline constexpr const char *kCommunityBoxes =
    "SELECT CPC_NU_SEQUENCIAL, LOC_NU_SEQUENCIAL, 0, CPC_NO FROM LOG_CPC ORDER BY UFE_SG, "
    "LOC_NU_SEQUENCIAL";
}  // namespace source

inline constexpr int kIndexApplicationId = 0x5A4C5649;  // "ZLVI"
inline constexpr int kIndexFormat = 4;
// The cached file's name ends in it, beside the converted copies.
inline QString indexExtension() {
    return QStringLiteral(".enderecos.db");
}

enum class Kind { Street = 1, LargeUser = 2, Unit = 3, CommunityBox = 4, Locality = 5, Uf = 6 };

struct BuildProgress {
    qint64 done = 0;
    qint64 total = 0;
    QString step;  // what is being read or written
};

// Reads the address database (read-only) and writes the index at target:
// under a temporary name beside it, renamed into place when whole. The
// identity and the source's path are stored (ZLV_ORIGEM) for the cache's
// checks. progress returning false cancels (zlv::Cancelled). Raises
// zlv::Error with the text to show; nothing is left behind on failure.
void buildIndex(sqlite3 *source, const QString &sourcePath, const QString &target,
                const QString &identity,
                const std::function<bool(const BuildProgress &)> &progress = {});

struct Locality {
    qint64 seq = 0;
    QString uf;
    QString nome;   // as stored
    QString chave;  // canonical
    int situacao = 0;
    qint64 first = 0, last = -1;  // its items
};

struct Item {
    qint64 id = 0;
    Kind kind = Kind::Street;
    qint64 seq = 0;  // its row's sequence number in the address database
    qint64 loc = 0;
    qint64 bairro = 0, bairroFinal = 0;
    QString chave;      // canonical name
    QString tipoChave;  // canonical street type ("" for other kinds)
};

class Index {
public:
    // Opens an index file read-only. Raises zlv::Error.
    explicit Index(const QString &path);
    ~Index();
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    const QList<Locality> &localities() const;
    const Locality *locality(qint64 seq) const;
    // Localities by canonical name.
    QList<const Locality *> localitiesNamed(const QString &chave) const;
    // The item range of a UF; false for a UF without items.
    bool ufRange(const QString &uf, qint64 *first, qint64 *last) const;

    // How many names a word occurs in (0: none).
    int wordCount(const QString &word);
    // The words of the names within the edits the word's length allows
    // (allowedEdits) and at most `most`, with their edits, nearest first;
    // never the word itself.
    QList<QPair<QString, int>> nearWords(const QString &word, int most = 2);

    // Items in [first, last] whose canonical name holds every word group,
    // a group being alternatives of one word (a word of the name but its
    // leading street type or a little word: see ocorrencia); at most
    // `limit`, in number order.
    QList<qint64> itemsWith(const QList<QStringList> &groups, qint64 first, qint64 last, int limit);
    Item item(qint64 id);
    // A neighbourhood's name as stored and canonical.
    QPair<QString, QString> bairro(qint64 seq);

    // For the street search: the LOG_NU_SEQUENCIAL of the streets of a
    // locality (0: every locality of the UF) whose accent-free name
    // (LOG_NO_SEM_ACENTO) contains `text` (three characters or more; case
    // ignored for ASCII letters, as LIKE does), in no particular order.
    // The same streets as LIKE '%text%' without wildcards in text.
    QList<qint64> streetsContaining(const QString &uf, qint64 locality, const QString &text);

    QString fileName() const;
    // The identity of the address database it was made from, as stored
    // (ZLV_ORIGEM; what the cache of data/access computes for a file).
    QString origin() const;

private:
    QList<QPair<QString, int>> findNearWords(const QString &word, int most);
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zlv::address
