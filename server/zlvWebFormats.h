// The answers of the web CEP services that clients already speak: ViaCEP's
// address object (JSON, XML) and BrasilAPI's CEP object, built from the
// lookup's rows. A field the data does not hold is "" (as ViaCEP itself
// gives a missing value), never made up.
#pragma once

#include <QList>
#include <QString>
#include <string>

#include "zlvLookup.h"

namespace zlv::server::web {

// ViaCEP's fields, in its order, for one lookup row.
struct ViaCepAddress {
    QString cep, logradouro, complemento, unidade, bairro, localidade, uf, estado, regiao, ibge,
        gia, ddd, siafi;
};
ViaCepAddress viaCepAddress(const zlv::lookup::Row &row);

// The one object ViaCEP gives for a CEP: the first row of the lookup's
// answer (a locality before its streets, as the CEP screen's tabs).
std::string viaCepJson(const ViaCepAddress &a, int indent = 0);
std::string viaCepJsonList(const QList<ViaCepAddress> &list);
std::string viaCepXml(const ViaCepAddress &a);
std::string viaCepXmlList(const QList<ViaCepAddress> &list);
inline const char kViaCepError[] = "{\n  \"erro\": true\n}";
inline const char kViaCepXmlError[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlcep>\n  <erro>true</erro>\n</xmlcep>";
// ViaCEP's answer to a malformed request.
inline const char kViaCepBadRequest[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ViaCEP 400</title></head>"
    "<body><h1>Http 400</h1><h3>Verifique a sua URL (Bad Request)</h3></body></html>";

// Whether a JSONP callback name is acceptable: [A-Za-z_$][A-Za-z0-9_$.]{0,63}.
bool validCallback(const QString &name);

// BrasilAPI's CEP object (v2 adds the location, which we do not hold).
std::string brasilApiJson(const zlv::lookup::Row &row, const QString &digits, bool v2);
std::string brasilApiValidationError(const QString &typed);
std::string brasilApiNotFound();

}  // namespace zlv::server::web
