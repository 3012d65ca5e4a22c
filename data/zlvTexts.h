// The texts a user reads that more than one face gives (the screens, zlve,
// the HTTP service): each written here once. A text only one screen shows
// stays with that screen.
#pragma once

#include <QChar>
#include <QString>

namespace zlv::text {

// What a street search needs and finds.
inline QString streetTextMissing() {
    return QStringLiteral("Informe texto que deseja pesquisar no campo logradouro");
}
inline QString streetNothingFound() {
    return QStringLiteral("Não foi encontrado CEP, para o logradouro informado.");
}
// A CEP, a neighbourhood with no streets.
inline QString cepNothingFound() {
    return QStringLiteral("Nenhum Logradouro localizado para o CEP informado.");
}
inline QString neighbourhoodNothingFound() {
    return QStringLiteral("Não existe logradouros, para este bairro.");
}

// The PO box number.
inline QString boxNumberNotANumber() {
    return QStringLiteral("O campo Caixa Postal deve conter apenas números.");
}
// No unit of the locality holds the box. The line breaks after
// " não existe ": lineBreak is what the face breaks lines with (a message
// box's carriage return, a terminal's newline).
inline QString boxNotFound(const QString &numero, const QString &uf, const QString &localidade,
                           QChar lineBreak) {
    return QStringLiteral("A Caixa Postal ") + numero + QStringLiteral(" não existe ") + lineBreak +
           QStringLiteral("na UF ") + uf + QStringLiteral(" e localidade ") + localidade +
           QLatin1Char('.');
}

// A list's sequence number that is not one; `name` is how the face names
// what was given ("--numero", "numero-bairro").
inline QString positiveNumberNeeded(const QString &name) {
    return name + QStringLiteral(" precisa de um número positivo");
}

// Lists that came back empty, as the faces without a screen of their own
// tell it.
inline QString largeUsersNothingFound() {
    return QStringLiteral("Nenhum grande usuário encontrado.");
}
inline QString unitsNothingFound() {
    return QStringLiteral("Nenhuma unidade operacional encontrada.");
}
inline QString communityBoxesNothingFound() {
    return QStringLiteral("Nenhuma caixa postal comunitária encontrada.");
}
inline QString rangesNothingFound() {
    return QStringLiteral("Nenhuma faixa de CEP encontrada.");
}
inline QString localitiesNothingFound() {
    return QStringLiteral("Nenhuma localidade encontrada.");
}
inline QString neighbourhoodsNothingFound() {
    return QStringLiteral("Nenhum bairro encontrado.");
}
inline QString nothingFound() {
    return QStringLiteral("Nada encontrado.");
}

// The about window's version line: "Versão: 2015", then the data's
// version ("- 2026.1, ...") or, for a database without one, the design's
// text.
inline QString versionLabel() {
    return QStringLiteral("Versão: 2015");
}
inline QString designDataVersion() {
    return QStringLiteral("0701");
}
inline QString dataVersionText(const QString &versao) {
    return versao.isEmpty() ? designDataVersion() : QStringLiteral("- ") + versao;
}
inline QString versionLine(const QString &versao) {
    return versionLabel() + QLatin1Char(' ') + dataVersionText(versao);
}

// The HTTP service's own answers.
inline QString invalidPath() {
    return QStringLiteral("Caminho inválido.");
}
inline QString resourceNotFound() {
    return QStringLiteral("Recurso não encontrado.");
}
inline QString pageNotFound() {
    return QStringLiteral("Página não encontrada");
}
inline QString methodNotAllowed() {
    return QStringLiteral("Método não permitido.");
}
// The database cannot answer now; what is wrong goes to the log, not to
// the client.
inline QString databaseUnavailable() {
    return QStringLiteral("banco de dados indisponível");
}
inline QString internalError() {
    return QStringLiteral("Erro interno do servidor.");
}
inline QString tooManyConnections() {
    return QStringLiteral("Conexões demais; tente de novo em breve.");
}
inline QString batchTooManyLines(int maxLines) {
    return QStringLiteral("Lote grande demais: no máximo %1 linhas.").arg(maxLines);
}
// What is wrong with a request the HTTP service refuses.
inline QString requestLineTooLong() {
    return QStringLiteral("Linha de pedido longa demais.");
}
inline QString headerFieldsTooLarge() {
    return QStringLiteral("Cabeçalhos grandes demais.");
}
inline QString bodyTooLarge() {
    return QStringLiteral("Corpo grande demais para um lote.");
}
inline QString malformedRequest() {
    return QStringLiteral("Pedido HTTP malformado.");
}
inline QString incompleteRequest() {
    return QStringLiteral("Pedido incompleto.");
}
inline QString unknownHttpVersion() {
    return QStringLiteral("Versão HTTP desconhecida.");
}
inline QString hostNeeded() {
    return QStringLiteral("O pedido precisa de um campo Host, um só.");
}
inline QString transferEncodingOnHttp10() {
    return QStringLiteral("Transfer-Encoding não vale em HTTP/1.0.");
}
inline QString transferEncodingWithLength() {
    return QStringLiteral("Transfer-Encoding e Content-Length no mesmo pedido.");
}
inline QString transferEncodingNotChunked() {
    return QStringLiteral("Transfer-Encoding precisa terminar em chunked, uma vez só.");
}
inline QString onlyChunked() {
    return QStringLiteral("Só a codificação chunked é aceita.");
}
inline QString tooManyBatches() {
    return QStringLiteral("Lotes demais em curso; tente de novo em breve.");
}
// A lookup's message with the query parameter that picks one of an
// ambiguous name's rows.
inline QString withParameter(QString message, const QString &parameter) {
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    return message + QStringLiteral(" (parâmetro %1).").arg(parameter);
}
// The page's lookups by name and its result tables.
inline QString unknownLookup() {
    return QStringLiteral("consulta desconhecida");
}
inline QString unknownTable() {
    return QStringLiteral("grupo desconhecido");
}

}  // namespace zlv::text
