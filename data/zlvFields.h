// The names of the fields of a lookup's rows and of the kinds of object a
// row is: the user-visible contract of every face (zlve's CSV header and
// JSON keys, the HTTP service's JSON), so in Portuguese, and each written
// here once. Each returns a QString of static data: nothing is allocated.
#pragma once

#include <QString>

namespace zlv::field {

// Where a row is, and what it is.
inline QString cep() {
    return QStringLiteral("cep");
}
inline QString uf() {
    return QStringLiteral("uf");
}
inline QString localidade() {
    return QStringLiteral("localidade");
}
inline QString tipoLocalidade() {
    return QStringLiteral("tipo_localidade");
}
inline QString subordinacao() {
    return QStringLiteral("subordinacao");
}
inline QString bairro() {
    return QStringLiteral("bairro");
}
inline QString bairroFinal() {
    return QStringLiteral("bairro_final");
}
inline QString logradouro() {
    return QStringLiteral("logradouro");
}
inline QString nome() {
    return QStringLiteral("nome");
}
inline QString endereco() {
    return QStringLiteral("endereco");
}
// The municipality's public codes: IBGE's seven digits, the telephone
// area code, the Treasury's SIAFI code; "" for a locality without them.
inline QString ibge() {
    return QStringLiteral("ibge");
}
inline QString ddd() {
    return QStringLiteral("ddd");
}
inline QString siafi() {
    return QStringLiteral("siafi");
}
// A list's sequence number (a locality's, a neighbourhood's).
inline QString numero() {
    return QStringLiteral("numero");
}
// PO boxes and number ranges; a range is a list {first, last}.
inline QString caixaPostal() {
    return QStringLiteral("caixa_postal");
}
inline QString faixasCaixaPostal() {
    return QStringLiteral("faixas_caixa_postal");
}
inline QString caixaPostalNumero() {
    return QStringLiteral("caixa_postal_numero");
}
inline QString faixas() {
    return QStringLiteral("faixas");
}
inline QString cepInicial() {
    return QStringLiteral("cep_inicial");
}
inline QString cepFinal() {
    return QStringLiteral("cep_final");
}
// The kind of object of a row (Row::tipo), written as a field.
inline QString tipo() {
    return QStringLiteral("tipo");
}
// A batch record's own fields.
inline QString linha() {
    return QStringLiteral("linha");
}
inline QString entrada() {
    return QStringLiteral("entrada");
}
inline QString encontrados() {
    return QStringLiteral("encontrados");
}
inline QString erro() {
    return QStringLiteral("erro");
}
inline QString resultados() {
    return QStringLiteral("resultados");
}
// The HTTP service's error object: erro, and for a name several places
// share, the query parameter that picks one and the candidates.
inline QString parametro() {
    return QStringLiteral("parametro");
}
inline QString candidatos() {
    return QStringLiteral("candidatos");
}

// What the CEP history answers and reports.
inline QString cepNovo() {
    return QStringLiteral("cep_novo");
}
inline QString objeto() {
    return QStringLiteral("objeto");
}
inline QString mudanca() {
    return QStringLiteral("mudanca");
}
inline QString versaoAntiga() {
    return QStringLiteral("versao_antiga");
}
inline QString versaoNova() {
    return QStringLiteral("versao_nova");
}
inline QString numeroNovo() {
    return QStringLiteral("numero_novo");
}
inline QString nomeNovo() {
    return QStringLiteral("nome_novo");
}
inline QString enderecoNovo() {
    return QStringLiteral("endereco_novo");
}
inline QString bairroNovo() {
    return QStringLiteral("bairro_novo");
}
inline QString localidadeNova() {
    return QStringLiteral("localidade_nova");
}
inline QString ufNova() {
    return QStringLiteral("uf_nova");
}
// The sentence a face shows for a record (the history's answers).
inline QString mensagem() {
    return QStringLiteral("mensagem");
}
inline QString porEndereco() {
    return QStringLiteral("por_endereco");
}

}  // namespace zlv::field

// The kinds of object a row is (Row::tipo).
namespace zlv::kind {

inline QString localidade() {
    return QStringLiteral("localidade");
}
inline QString logradouro() {
    return QStringLiteral("logradouro");
}
inline QString grandeUsuario() {
    return QStringLiteral("grande_usuario");
}
inline QString unidade() {
    return QStringLiteral("unidade");
}
inline QString cpc() {
    return QStringLiteral("cpc");
}
// A CEP the current database lacks, answered from the CEP history.
inline QString alterado() {
    return QStringLiteral("alterado");
}
// Of a CEP range: the UF's, the locality's, the neighbourhood's.
inline QString uf() {
    return QStringLiteral("uf");
}
inline QString bairro() {
    return QStringLiteral("bairro");
}

}  // namespace zlv::kind
