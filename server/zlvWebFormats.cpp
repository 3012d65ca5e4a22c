#include "zlvWebFormats.h"

#include "zlvFields.h"
#include "zlvOutput.h"
#include "zlvStates.h"

namespace zlv::server::web {

using zlv::lookup::Row;

namespace {

// A row's field, by its name in zlvFields.h; "" when it has none.
QString field(const Row &row, QString (*name)()) {
    const QVariant v = row.get(name());
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

std::string str(const QString &s) {
    const QByteArray u = zlv::output::jsonString(s);
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

// XML text: the five markup characters escaped, a carriage return as a
// reference (a parser would make a line feed of it), and what XML 1.0
// cannot carry at all (the other control characters below U+0020, U+FFFE
// and U+FFFF) left out.
void xmlEscape(std::string &out, const QString &text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        kept += c;
    }
    const QByteArray u = kept.toUtf8();
    for (const char c : u) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
}

using Fields = std::pair<const char *, const QString *>;

std::vector<Fields> fieldsOf(const ViaCepAddress &a) {
    return {{"cep", &a.cep},
            {"logradouro", &a.logradouro},
            {"complemento", &a.complemento},
            {"unidade", &a.unidade},
            {"bairro", &a.bairro},
            {"localidade", &a.localidade},
            {"uf", &a.uf},
            {"estado", &a.estado},
            {"regiao", &a.regiao},
            {"ibge", &a.ibge},
            {"gia", &a.gia},
            {"ddd", &a.ddd},
            {"siafi", &a.siafi}};
}

}  // namespace

ViaCepAddress viaCepAddress(const Row &row) {
    ViaCepAddress a;
    a.cep = field(row, zlv::field::cep);
    a.uf = field(row, zlv::field::uf);
    a.localidade = field(row, zlv::field::localidade);
    if (row.tipo == zlv::kind::logradouro()) {
        a.logradouro = field(row, zlv::field::logradouro);
        a.bairro = field(row, zlv::field::bairro);
    } else if (row.tipo != zlv::kind::localidade()) {
        // A large user, a unit or a community box: its name, and the
        // address it gives.
        a.unidade = field(row, zlv::field::nome);
        a.logradouro = field(row, zlv::field::endereco);
        a.bairro = field(row, zlv::field::bairro);
    }
    // The municipality's codes, as every row with a locality carries them;
    // "gia" (São Paulo's tax code) has no public source and stays "".
    a.ibge = field(row, zlv::field::ibge);
    a.ddd = field(row, zlv::field::ddd);
    a.siafi = field(row, zlv::field::siafi);
    if (const zlv::StateInfo *s = zlv::stateByCode(a.uf)) {
        a.estado = QString::fromUtf8(s->name);
        a.regiao = QString::fromUtf8(s->region);
    }
    return a;
}

std::string viaCepJson(const ViaCepAddress &a, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    std::string out = pad + "{\n";
    const std::vector<Fields> fields = fieldsOf(a);
    for (size_t i = 0; i < fields.size(); ++i) {
        out += pad + "  \"";
        out += fields[i].first;
        out += "\": ";
        out += str(*fields[i].second);
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    out += pad + "}";
    return out;
}

std::string viaCepJsonList(const QList<ViaCepAddress> &list) {
    if (list.isEmpty()) return "[]";
    std::string out = "[\n";
    for (int i = 0; i < list.size(); ++i) {
        out += viaCepJson(list[i], 2);
        out += i + 1 < list.size() ? ",\n" : "\n";
    }
    out += "]";
    return out;
}

namespace {

void appendXmlFields(std::string &out, const ViaCepAddress &a, const std::string &pad) {
    for (const Fields &f : fieldsOf(a)) {
        out += pad + "<" + f.first + ">";
        xmlEscape(out, *f.second);
        out += std::string("</") + f.first + ">\n";
    }
}

}  // namespace

std::string viaCepXml(const ViaCepAddress &a) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlcep>\n";
    appendXmlFields(out, a, "  ");
    out += "</xmlcep>";
    return out;
}

std::string viaCepXmlList(const QList<ViaCepAddress> &list) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlcep>\n  <enderecos>\n";
    for (const ViaCepAddress &a : list) {
        out += "    <endereco>\n";
        appendXmlFields(out, a, "      ");
        out += "    </endereco>\n";
    }
    out += "  </enderecos>\n</xmlcep>";
    return out;
}

bool validCallback(const QString &name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (int i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && (digit || c == '.')))) return false;
    }
    return true;
}

std::string brasilApiJson(const Row &row, const QString &digits, bool v2) {
    const ViaCepAddress a = viaCepAddress(row);
    zlv::output::JsonObject o;
    o.add(QStringLiteral("cep"), digits)
        .add(QStringLiteral("state"), a.uf)
        .add(QStringLiteral("city"), a.localidade)
        .add(QStringLiteral("neighborhood"), a.bairro)
        .add(QStringLiteral("street"), a.logradouro)
        .add(QStringLiteral("service"), QStringLiteral("zelvaro"));
    if (v2) {
        zlv::output::JsonObject location;
        location.add(QStringLiteral("type"), QStringLiteral("Point"))
            .addJson(QStringLiteral("coordinates"), "{}");
        o.addJson(QStringLiteral("location"), location.text());
    }
    return o.text().toStdString();
}

std::string brasilApiValidationError(const QString &typed) {
    const char *detail = typed.size() > 8 ? "CEP informado possui mais do que 8 caracteres."
                                          : "CEP informado possui menos do que 8 caracteres.";
    return std::string(
               "{\"name\":\"CepPromiseError\",\"message\":\"CEP deve conter exatamente 8 "
               "caracteres.\",\"type\":\"validation_error\",\"errors\":[{\"message\":\"") +
           detail + "\",\"service\":\"cep_validation\"}]}";
}

std::string brasilApiNotFound() {
    return "{\"name\":\"CepPromiseError\",\"message\":\"Todos os serviços de CEP retornaram "
           "erro.\",\"type\":\"service_error\",\"errors\":[{\"name\":\"ServiceError\","
           "\"message\":\"CEP NAO ENCONTRADO\",\"service\":\"zelvaro\"}]}";
}

}  // namespace zlv::server::web
