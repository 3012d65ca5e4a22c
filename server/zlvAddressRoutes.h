// The address search in the service: GET /v1/enderecos and POST
// /v1/enderecos/lote, and the index they need, made once per database file
// in a thread of its own while every other route answers.
#pragma once

#include <QByteArray>
#include <QString>

#include "zlvRoutes.h"

namespace zlv::server {

enum class AddressIndexState { NotStarted, Building, Ready, Failed };

// Starts making (or finding) the address index of the database file at
// dbPath whose identity is given (Connection::fileIdentity); the address
// routes ask for the file their connection reads, made again when it is
// another.
void startAddressIndex(const QString &dbPath, const QByteArray &identity);
// The state of the index of the last file asked for.
AddressIndexState addressIndexState();
// Stops a making under way and waits for its thread: before the program's
// end, whose static objects it uses.
void stopAddressIndex();

// GET /v1/enderecos?q=TEXTO[&uf=UF][&limite=N]: {"situacao", "resultados"};
// 503 with Retry-After while the index is made.
Response addressSearchAnswer(const Call &c);
// The page's plain form (GET /?endereco=): the page with the candidates;
// while the index is made, the page says so (503).
Response addressPageAnswer(const Call &c);
// POST /v1/enderecos/lote: one address a line in, one JSON object a line
// out (the best candidate, its score and situacao), as /v1/cep/lote.
Response addressBatchAnswer(const Call &c);

}  // namespace zlv::server
