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
// ViaCEP's two text formats: "piped" (field:value joined by "|") and
// "querty" (a query string, values form-encoded, as a form would send
// them), the fields in the order of the others; and their not-found forms.
std::string viaCepPiped(const ViaCepAddress &a);
std::string viaCepQuerty(const ViaCepAddress &a);
inline const char kViaCepPipedError[] = "erro:true";
inline const char kViaCepQuertyError[] = "erro=true";
inline const char kViaCepError[] = "{\n  \"erro\": true\n}";
inline const char kViaCepXmlError[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlcep>\n  <erro>true</erro>\n</xmlcep>";
// ViaCEP's answer to a malformed request.
inline const char kViaCepBadRequest[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ViaCEP 400</title></head>"
    "<body><h1>Http 400</h1><h3>Verifique a sua URL (Bad Request)</h3></body></html>";

// Whether a JSONP callback name is acceptable: [A-Za-z_$][A-Za-z0-9_$.]{0,63}.
bool validCallback(const QString &name);

// What BrasilAPI's CEP routes take: eight digits, or five, a hyphen and
// three ("01001-000"); anything else is its 400, whose detail says whether
// the digits in it are fewer or more than eight, or in a wrong place.
struct BrasilApiInput {
    QString digits;       // the CEP to look up; empty when refused
    std::string refusal;  // the 400's body when refused
};
BrasilApiInput brasilApiInput(const QString &typed);

// BrasilAPI's CEP object, with its "ibge" codes of the municipality and the
// state (null when unknown); v2 gives a missing street or neighbourhood as
// null and adds the location, which we do not hold.
std::string brasilApiJson(const zlv::lookup::Row &row, const QString &digits, bool v2);
std::string brasilApiNotFound();

}  // namespace zlv::server::web
