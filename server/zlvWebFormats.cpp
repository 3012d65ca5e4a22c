#include "zlvWebFormats.h"

#include "zlvFields.h"
#include "zlvMunicipios.h"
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

// The quotes come with the result, which is why callers append it bare after the colon. The size
// is passed on explicitly, so the copy does not depend on a terminator.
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

// The order here is the order of the output. The entries point into the address, so the table must
// not outlive it, and a temporary must not be passed if the result is kept.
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
    // Written into one buffer made large enough at once, then copied once.
    const QByteArray pad(indent, ' ');
    QByteArray out;
    out.reserve(1024);
    out += pad;
    out += "{\n";
    const std::vector<Fields> fields = fieldsOf(a);
    for (size_t i = 0; i < fields.size(); ++i) {
        out += pad;
        out += "  \"";
        out += fields[i].first;
        out += "\": ";
        zlv::output::appendJsonString(out, *fields[i].second);
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    out += pad;
    out += '}';
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

std::string viaCepJsonList(const QList<ViaCepAddress> &list) {
    // Gives the empty list in its compact form; the code below would put a line break between the
    // brackets.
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

// Shared by the single and the list form, which differ only in the padding. The names are literals
// from the table and go out unescaped; only the values need it.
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

// An empty list needs no special case: the enderecos element is then written with no children.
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

std::string viaCepPiped(const ViaCepAddress &a) {
    std::string out;
    for (const Fields &f : fieldsOf(a)) {
        if (!out.empty()) out += '|';
        out += f.first;
        out += ':';
        const QByteArray value = f.second->toUtf8();
        out.append(value.constData(), static_cast<size_t>(value.size()));
    }
    return out;
}

namespace {

// application/x-www-form-urlencoded: UTF-8, the unreserved characters as
// they are, a blank as "+", everything else %XX.
void appendFormEncoded(std::string &out, const QString &text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '*') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
}

}  // namespace

std::string viaCepQuerty(const ViaCepAddress &a) {
    std::string out;
    for (const Fields &f : fieldsOf(a)) {
        if (!out.empty()) out += '&';
        out += f.first;
        out += '=';
        appendFormEncoded(out, *f.second);
    }
    return out;
}

// Digits and dots are accepted only after the first position: "cb1.done" passes, "1cb" fails at i
// = 0. Letters outside ASCII, spaces, quotes and parentheses are refused, so an accepted name
// cannot carry a call or a string into the script.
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

namespace {

constexpr int kCepDigits = 8;

std::string brasilApiRefusal(const char *detail) {
    return std::string(
               "{\"name\":\"CepPromiseError\",\"message\":\"CEP deve conter exatamente 8 "
               "caracteres.\",\"type\":\"validation_error\",\"errors\":[{\"message\":\"") +
           detail + "\",\"service\":\"cep_validation\"}]}";
}

bool asciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

BrasilApiInput brasilApiInput(const QString &typed) {
    BrasilApiInput in;
    QString digits;
    for (const QChar c : typed) {
        if (asciiDigit(c)) digits += c;
    }
    // /^\d{8}$/ or /^\d{5}-\d{3}$/, as BrasilAPI checks it.
    const bool plain = typed.size() == kCepDigits && digits.size() == kCepDigits;
    const bool hyphenated =
        typed.size() == kCepDigits + 1 && typed.at(5) == QLatin1Char('-') && digits.size() == 8;
    if (plain || hyphenated) {
        in.digits = digits;
        return in;
    }
    in.refusal = brasilApiRefusal(
        digits.size() < kCepDigits   ? "CEP informado possui menos do que 8 caracteres."
        : digits.size() > kCepDigits ? "CEP informado possui mais do que 8 caracteres."
                                     : "CEP informado deve conter apenas números ou seguir o "
                                       "formato 00000-000.");
    return in;
}

std::string brasilApiJson(const Row &row, const QString &digits, bool v2) {
    const ViaCepAddress a = viaCepAddress(row);
    // v2 gives a missing street or neighbourhood as null.
    auto text = [v2](const QString &value) { return v2 && value.isEmpty() ? "null" : str(value); };
    const QString state = zlv::municipios::ibgeStateCode(a.uf);
    std::string out = "{\"cep\":" + str(digits) + ",\"state\":" + str(a.uf) +
                      ",\"city\":" + str(a.localidade) + ",\"neighborhood\":" + text(a.bairro) +
                      ",\"street\":" + text(a.logradouro) + ",\"service\":\"zelvaro\"" +
                      ",\"ibge\":{\"city\":" + (a.ibge.isEmpty() ? "null" : str(a.ibge)) +
                      ",\"state\":" + (state.isEmpty() ? "null" : str(state)) + "}";
    if (v2) out += ",\"location\":{\"type\":\"Point\",\"coordinates\":{}}";
    out += "}";
    return out;
}

std::string brasilApiNotFound() {
    return "{\"name\":\"CepPromiseError\",\"message\":\"Todos os serviços de CEP retornaram "
           "erro.\",\"type\":\"service_error\",\"errors\":[{\"name\":\"ServiceError\","
           "\"message\":\"CEP NAO ENCONTRADO\",\"service\":\"zelvaro\"}]}";
}

}  // namespace zlv::server::web
