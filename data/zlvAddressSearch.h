// The free-text address search: one text as people write it ("Av.
// Paulista, 1578 - Bela Vista, São Paulo/SP"), optionally a UF, in; ranked
// candidates and a verdict for the whole text out. Every face calls it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "zlvAddressIndex.h"
#include "zlvLookup.h"

namespace zlv {
class Connection;
}

namespace zlv::address {

// The longest text searched; longer ones are refused.
inline constexpr int kMaxQueryLength = 500;
inline constexpr int kDefaultLimit = 10;
inline constexpr int kMaxLimit = 50;

enum class Verdict { Exato, Aproximado, Ambiguo, Nenhum };
QString verdictName(Verdict v);  // "exato", "aproximado", "ambiguo", "nenhum"

struct Candidate {
    Kind kind = Kind::Street;
    qint64 itemId = 0;  // in the index; 0 for what came from elsewhere
    qint64 seq = 0;
    QString cep;         // NNNNN-NNN; empty for a locality or UF with many
    QString logradouro;  // the street, or a place's address
    QString nome;        // a large user's, unit's or community box's name
    QString bairro;
    QString localidade;
    QString uf;
    // The municipality's codes ("" when unknown); given for every candidate
    // with a locality.
    QString ibge, ddd, siafi;
    QString faixa;   // a locality's or UF's CEP range, when it has no single CEP
    QString numero;  // the house number typed
    double pontuacao = 0;
    QStringList
        partes;  // the typed parts it matched: logradouro, numero, bairro, localidade, uf, cep
    QStringList correcoes;  // "typed → corrected"
    bool exact = false;     // every typed part matched without correction
};

struct Result {
    Verdict situacao = Verdict::Nenhum;
    QList<Candidate> candidates;
};

// Checks a typed text: blank, over kMaxQueryLength or with control
// characters raises lookup::LookupError(Invalid) with the message to show
// (the text itself never in it).
void checkQuery(const QString &text);

// "tipo" of a candidate as the faces name it ("logradouro", "localidade",
// "grande_usuario", "unidade", "cpc", "uf").
QString kindName(Kind kind);

// A candidate as a result row, fields named as the other lookups' rows:
// cep, logradouro, nome, bairro, localidade, uf, ibge, ddd, siafi (a
// candidate with a locality), faixa, numero, pontuacao,
// correcoes (a list), partes (a list).
lookup::Row row(const Candidate &c);
// The columns of those rows, for CSV.
QStringList rowColumns();

// "Você quis dizer …" for a result whose best candidate was corrected;
// empty otherwise. One text for the page and the desktop.
QString didYouMean(const Result &r);
// Texts of the faces.
QString searchLabel();        // "Endereço"
QString searchHint();         // what may be typed
QString nothingFoundText();   // for nenhum
QString indexBuildingText();  // while the index is made
// How far the making is: "1234 de 5678 nomes".
QString indexProgressText(qint64 done, qint64 total);
// "3 resultados encontrados (aproximado)." for a result with candidates,
// nothingFoundText() for one without.
QString resultCountText(const Result &r);
// The title of a row's field as a table shows it ("CEP", "Logradouro",
// "Pontuação", "Correções" …), and a kind as a table shows it ("Logradouro",
// "Grande usuário" …).
QString columnTitle(const QString &field);
QString kindTitle(Kind kind);

class Search;

// One record of an address batch (zlve endereco --lote, the service's POST
// of a list): linha, entrada, situacao, and the best candidate's tipo, cep,
// logradouro, nome, bairro, localidade, uf, ibge, ddd, siafi, numero,
// pontuacao and correcoes;
// with a typed CEP (a customer list's), cep_informado and confere (whether
// it is the CEP found); erro for a line that could not be searched (not
// UTF-8, overlong, a bad text), and then nothing was searched. A blank
// line gets situacao "nenhum" and no error. Database failures raise.
lookup::Row batchRecord(Search &search, qint64 number, const QByteArray &bytes, bool overlong,
                        const QString &uf = {}, const QString *typedCep = nullptr);
QStringList batchColumns(bool withTypedCep);

class Search {
public:
    // The index file (already made) and the address database's connection
    // (nullptr: the shared one) for CEPs and the rows' display.
    Search(const QString &indexPath, Connection *connection = nullptr);
    ~Search();
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    // Raises lookup::LookupError(Invalid) for bad input (see checkQuery, and
    // an unknown UF), zlv::Error on database failures.
    Result search(const QString &text, const QString &uf = {}, int limit = kDefaultLimit);

    Index &index();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zlv::address
