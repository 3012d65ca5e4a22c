// The browser page: its files from the program's resources, the page itself
// with the data version at its foot, the lookup by CEP answered as plain
// HTML for a browser without scripts, the result tables' columns for the
// page's script, and a result table as a spreadsheet file (the desktop
// export's rules, zlv::output::spreadsheetCsv).
#include "zlvPage.h"

#include <QFile>
#include <QPair>
#include <QStringView>
#include <QUrlQuery>

#include "zlvAddressSearch.h"
#include "zlvError.h"
#include "zlvFields.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvTexts.h"

// The resources live in a static library: registered once, by name.
static void initPageResources() {
    // Q_INIT_RESOURCE declares a function of the global namespace, so it must be expanded outside
    // any namespace; that is why this wrapper stands above zlv::web. Without the call the linker
    // may drop the resource object from the static library, and the ":/zlv/pagina/" paths would
    // not open.
    Q_INIT_RESOURCE(zlv_page);
}

namespace zlv::web {

using zlv::lookup::LookupError;
using zlv::lookup::Row;

namespace {

namespace field = zlv::field;
using FieldName = QString (*)();

struct Column {
    FieldName field = nullptr;
    QStringView title;
};

// One result table: the rows of one kind, as the CEP screen's tabs show
// them, in the tabs' order; "faixa" holds the CEP ranges of every kind.
struct Group {
    FieldName id = nullptr;  // the kind of its rows
    QStringView title;
    // An initializer_list only refers to its elements. They last here because kGroups is a
    // constant of static storage; a Group built as a local and returned would point at dead
    // columns.
    std::initializer_list<Column> columns;
};

QString rangeGroup() {
    return QStringLiteral("faixa");
}

const Group kGroups[] = {
    {zlv::kind::localidade,
     u"Localidade",
     {{field::cep, u"CEP"},
      {field::localidade, u"Localidade"},
      {field::uf, u"UF"},
      {field::tipoLocalidade, u"Tipo"},
      {field::subordinacao, u"Subordinação"}}},
    {zlv::kind::logradouro,
     u"Logradouro",
     {{field::cep, u"CEP"},
      {field::logradouro, u"Logradouro"},
      {field::bairro, u"Bairro"},
      {field::bairroFinal, u"Bairro final"},
      {field::localidade, u"Localidade"},
      {field::uf, u"UF"}}},
    {zlv::kind::grandeUsuario,
     u"Grande usuário",
     {{field::cep, u"CEP"},
      {field::nome, u"Nome"},
      {field::endereco, u"Endereço"},
      {field::bairro, u"Bairro"},
      {field::localidade, u"Localidade"},
      {field::uf, u"UF"}}},
    {zlv::kind::unidade,
     u"Unidade operacional",
     {{field::cep, u"CEP"},
      {field::nome, u"Nome"},
      {field::endereco, u"Endereço"},
      {field::bairro, u"Bairro"},
      {field::localidade, u"Localidade"},
      {field::uf, u"UF"},
      {field::caixaPostal, u"Caixa postal"},
      {field::faixasCaixaPostal, u"Faixas de caixa postal"},
      {field::caixaPostalNumero, u"Caixa postal nº"}}},
    {zlv::kind::cpc,
     u"Caixa postal comunitária (CPC)",
     {{field::cep, u"CEP"},
      {field::nome, u"Nome"},
      {field::endereco, u"Endereço"},
      {field::localidade, u"Localidade"},
      {field::uf, u"UF"},
      {field::faixas, u"Faixas de caixas"}}},
    {rangeGroup,
     u"Faixas de CEP",
     {{field::tipo, u"Faixa de"},
      {field::uf, u"UF"},
      {field::localidade, u"Localidade"},
      {field::bairro, u"Bairro"},
      {field::cepInicial, u"CEP inicial"},
      {field::cepFinal, u"CEP final"}}},
};

// The lookup of the CEP form, by its name in the page's queries.
QString cepLookup() {
    return QStringLiteral("cep");
}

// The group a row of a lookup goes to: its kind, or for the range lookup
// the range table.
QString groupOf(const QString &consulta, const Row &row) {
    return consulta == QLatin1String("faixas") ? rangeGroup() : row.tipo;
}

QVariant fieldOf(const Row &row, const QString &name) {
    return name == field::tipo() ? QVariant(row.tipo) : row.get(name);
}

bool rowHas(const Row &row, const QString &name) {
    return name == field::tipo() ? !row.tipo.isEmpty() : row.has(name);
}

// The columns of a group that at least one of its rows holds (all of them
// for no rows).
QList<Column> shownColumns(const Group &group, const QList<Row> &rows) {
    if (rows.isEmpty()) return QList<Column>(group.columns.begin(), group.columns.end());
    QList<Column> shown;
    for (const Column &c : group.columns) {
        const QString name = c.field();
        for (const Row &r : rows) {
            if (rowHas(r, name)) {
                shown << c;
                break;
            }
        }
    }
    return shown;
}

QList<Row> rowsOfGroup(const QString &consulta, const QList<Row> &rows, const QString &group) {
    QList<Row> out;
    for (const Row &r : rows)
        if (groupOf(consulta, r) == group) out << r;
    return out;
}

PageReply reply(int status, const char *type, QByteArray body) {
    PageReply r;
    r.status = status;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

PageReply plainError(int status, const QString &message) {
    return reply(status, "text/plain; charset=utf-8", (message + QLatin1Char('\n')).toUtf8());
}

QByteArray resource(const QString &name) {
    static const bool registered = (initPageResources(), true);
    Q_UNUSED(registered)
    QFile file(QStringLiteral(":/zlv/pagina/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

const Group *findGroup(const QString &id) {
    for (const Group &g : kGroups)
        if (id == g.id()) return &g;
    return nullptr;
}

int statusOf(const LookupError &e) {
    return e.kind() == LookupError::NotFound ? 404 : 400;
}

// toHtmlEscaped covers the angle brackets, the ampersand and the double quote, but not the single
// quote. Attributes filled with its result must therefore stay in double quotes, as they are in
// the markup below.
QString esc(const QString &s) {
    return s.toHtmlEscaped();
}

QString countText(qsizetype n) {
    return n == 1 ? QStringLiteral("1 resultado encontrado")
                  : QStringLiteral("%1 resultados encontrados").arg(n);
}

// The municipality's IBGE code and area code under a table, as the
// script writes them: one line when its rows share a municipality, else the
// first few, each with its place; "" when no row has a code.
QString codesLineHtml(const QList<Row> &rows) {
    QList<const Row *> seen;
    QStringList codes;
    for (const Row &r : rows) {
        const QString ibge = zlv::output::plainText(r.get(zlv::field::ibge()));
        if (ibge.isEmpty() || codes.contains(ibge)) continue;
        codes << ibge;
        seen << &r;
    }
    if (seen.isEmpty()) return QString();
    auto text = [](const Row &r) {
        const QString ddd = zlv::output::plainText(r.get(zlv::field::ddd()));
        return QStringLiteral("IBGE %1 · DDD %2")
            .arg(zlv::output::plainText(r.get(zlv::field::ibge())),
                 ddd.isEmpty() ? QStringLiteral("—") : ddd);
    };
    QString line;
    if (seen.size() == 1) {
        line = QStringLiteral("Código do município: ") + text(*seen.first());
    } else {
        constexpr int kMost = 10;
        QStringList parts;
        for (qsizetype i = 0; i < seen.size() && i < kMost; ++i) {
            QStringList place;
            for (const QString &f : {zlv::field::localidade(), zlv::field::uf()}) {
                const QString v = zlv::output::plainText(seen[i]->get(f));
                if (!v.isEmpty()) place << v;
            }
            parts << place.join(QLatin1Char('/')) + QStringLiteral(": ") + text(*seen[i]);
        }
        if (seen.size() > kMost) parts << QStringLiteral("e mais %1").arg(seen.size() - kMost);
        line = QStringLiteral("Códigos dos municípios: ") + parts.join(QStringLiteral("; "));
    }
    return QStringLiteral("<p class=\"codigos\">%1</p>").arg(esc(line));
}

// The tables of a lookup by CEP as HTML, the same markup the script writes.
QString cepResultHtml(const QString &typed, const RunLookup &run, int *status, QString *count) {
    QString html;
    try {
        const QString digits = zlv::lookup::cepDigits(typed);
        const QList<Row> rows = run(cepLookup());
        const QString shown = digits.size() == 8 ? digits.left(5) + '-' + digits.mid(5) : digits;
        if (rows.isEmpty()) {
            *count = QStringLiteral("Nada encontrado para o CEP %1.").arg(shown);
        } else {
            *count = countText(rows.size()) + QStringLiteral(" para o CEP %1.").arg(shown);
        }
        for (const Group &g : kGroups) {
            const QString id = g.id();
            const QList<Row> in = rowsOfGroup(cepLookup(), rows, id);
            if (in.isEmpty()) continue;
            const QList<Column> columns = shownColumns(g, in);
            const QString title = g.title.toString();
            html += QStringLiteral(
                        "<section class=\"grupo\"><h3 id=\"grupo-%1\">%2 (%3)</h3><div "
                        "class=\"rolagem\"><table aria-labelledby=\"grupo-%1\"><thead><tr>")
                        .arg(id, esc(title))
                        .arg(in.size());
            for (const Column &c : columns)
                html += QStringLiteral("<th scope=\"col\">%1</th>").arg(esc(c.title.toString()));
            html += QStringLiteral("</tr></thead><tbody>");
            for (const Row &r : in) {
                html += QStringLiteral("<tr>");
                for (const Column &c : columns) {
                    const QString v = zlv::output::plainText(fieldOf(r, c.field()));
                    html += QStringLiteral("<td>%1</td>").arg(esc(v));
                }
                html += QStringLiteral("</tr>");
            }
            QUrlQuery csv;
            csv.addQueryItem(QStringLiteral("consulta"), cepLookup());
            csv.addQueryItem(QStringLiteral("cep"), digits);
            csv.addQueryItem(QStringLiteral("grupo"), id);
            html += QStringLiteral("</tbody></table></div>") + codesLineHtml(in);
            html += QStringLiteral(
                        "<p><a class=\"csv\" download=\"%1.csv\" "
                        "href=\"/pagina/tabela.csv?%2\">Baixar a tabela (CSV)</a></p></section>")
                        .arg(esc(title), esc(csv.toString(QUrl::FullyEncoded)));
        }
    } catch (const LookupError &e) {
        *status = statusOf(e);
        *count = e.message();
    } catch (const zlv::Error &) {
        *status = 503;
        *count = zlv::text::databaseUnavailable();
    }
    return html;
}

// The template with its markers replaced in one pass, so that nothing
// filled in is read as a marker again.
QString fill(const QString &source, const QList<QPair<QString, QString>> &fills) {
    // "at" marks the first character not yet copied. For "<p>@@CEP@@</p>" the marker is found at
    // 3, "<p>" and the value are appended, "at" becomes 3 + 7 = 10, and the tail "</p>" is copied
    // after the loop.
    QString out;
    out.reserve(source.size());
    qsizetype at = 0;
    while (at < source.size()) {
        const qsizetype next = source.indexOf(QLatin1String("@@"), at);
        if (next < 0) break;
        bool replaced = false;
        for (const auto &f : fills) {
            if (QStringView(source).mid(next).startsWith(f.first)) {
                out += QStringView(source).mid(at, next - at);
                out += f.second;
                at = next + f.first.size();
                replaced = true;
                break;
            }
        }
        // An "@@" that begins no known marker is copied as it stands. Stepping past both
        // characters guarantees that the loop moves on.
        if (!replaced) {
            out += QStringView(source).mid(at, next + 2 - at);
            at = next + 2;
        }
    }
    out += QStringView(source).mid(at);
    return out;
}

}  // namespace

PageReply tableCsv(const QString &consulta, const QString &group, const RunLookup &run) {
    try {
        const Group *g = findGroup(group);
        if (!g) return plainError(400, zlv::text::unknownTable());
        const QList<Row> rows = rowsOfGroup(consulta, run(consulta), g->id());
        const QList<Column> columns = shownColumns(*g, rows);
        QStringList titles;
        for (const Column &c : columns) titles << c.title.toString();
        QList<QStringList> cells;
        for (const Row &r : rows) {
            QStringList line;
            for (const Column &c : columns) line << zlv::output::plainText(fieldOf(r, c.field()));
            cells << line;
        }
        return reply(200, "text/csv; charset=utf-8", zlv::output::spreadsheetCsv(titles, cells));
    } catch (const LookupError &e) {
        return plainError(statusOf(e), e.message());
    } catch (const zlv::Error &) {
        return plainError(503, zlv::text::databaseUnavailable());
    }
}

PageReply columnsJson() {
    QByteArray out = "[";
    for (const Group &g : kGroups) {
        if (out.size() > 1) out += ',';
        QByteArray columns = "[";
        for (const Column &c : g.columns) {
            if (columns.size() > 1) columns += ',';
            columns += '[' + zlv::output::jsonString(c.field()) + ',' +
                       zlv::output::jsonString(c.title.toString()) + ']';
        }
        zlv::output::JsonObject o;
        o.add(QStringLiteral("id"), g.id());
        o.add(QStringLiteral("titulo"), g.title.toString());
        o.addJson(QStringLiteral("colunas"), columns + ']');
        out += o.text();
    }
    out += "]\n";
    return reply(200, "application/json; charset=utf-8", out);
}

namespace {

// The template filled: the CEP and address typed, the count line, the
// tables, the address search's correction, the data version.
PageReply filledPage(int status, const QString &cep, const QString &address, const QString &count,
                     const QString &tables, const QString &correction, const QString &dataVersion) {
    // Read once: the resources do not change while the program runs.
    static const QString kTemplate = QString::fromUtf8(resource(QStringLiteral("index.html")));
    const QList<QPair<QString, QString>> fills{
        {QStringLiteral("@@CEP@@"), esc(cep)},
        {QStringLiteral("@@ENDERECO_ROTULO@@"), esc(zlv::address::searchLabel())},
        {QStringLiteral("@@ENDERECO_AJUDA@@"), esc(zlv::address::searchHint())},
        {QStringLiteral("@@ENDERECO_CORRECAO@@"), esc(correction)},
        {QStringLiteral("@@ENDERECO@@"), esc(address)},
        {QStringLiteral("@@CONTAGEM@@"), esc(count)},
        {QStringLiteral("@@TABELAS@@"), tables},
        {QStringLiteral("@@VERSAO@@"),
         esc(dataVersion.isEmpty() ? QStringLiteral("desconhecida") : dataVersion)},
    };
    return reply(status, "text/html; charset=utf-8", fill(kTemplate, fills).toUtf8());
}

}  // namespace

PageReply page(const std::optional<QString> &typedCep, const RunLookup &run,
               const QString &dataVersion) {
    int status = 200;
    QString count;
    QString tables;
    if (typedCep) tables = cepResultHtml(*typedCep, run, &status, &count);
    return filledPage(status, typedCep.value_or(QString()), QString(), count, tables, QString(),
                      dataVersion);
}

PageReply addressPage(const QString &typed, const RunAddressSearch &search,
                      const QString &dataVersion) {
    int status = 200;
    QString count, tables, correction;
    try {
        const zlv::address::Result r = search(typed);
        correction = zlv::address::didYouMean(r);
        count = zlv::address::resultCountText(r);
        if (!r.candidates.isEmpty()) {
            tables =
                QStringLiteral(
                    "<section class=\"grupo\"><h3 id=\"grupo-enderecos\">Endereços (%1)</h3><div "
                    "class=\"rolagem\"><table aria-labelledby=\"grupo-enderecos\"><thead><tr>")
                    .arg(r.candidates.size());
            static const char *const kFields[] = {"cep",       "logradouro", "nome",
                                                  "bairro",    "localidade", "uf",
                                                  "pontuacao", "correcoes"};
            for (const char *f : kFields)
                tables += QStringLiteral("<th scope=\"col\">%1</th>")
                              .arg(esc(zlv::address::columnTitle(QLatin1String(f))));
            tables += QStringLiteral("</tr></thead><tbody>");
            for (const zlv::address::Candidate &c : r.candidates) {
                const Row row = zlv::address::row(c);
                tables += QStringLiteral("<tr>");
                for (const char *f : kFields) {
                    QString v = zlv::output::plainText(row.get(QLatin1String(f)));
                    if (QLatin1String(f) == QLatin1String("cep") && v.isEmpty()) v = c.faixa;
                    tables += QStringLiteral("<td>%1</td>").arg(esc(v));
                }
                tables += QStringLiteral("</tr>");
            }
            tables += QStringLiteral("</tbody></table></div></section>");
        }
    } catch (const LookupError &e) {
        status = statusOf(e);
        count = e.message();
    } catch (const zlv::Error &e) {
        status = 503;
        count = e.message();
    }
    return filledPage(status, QString(), typed, count, tables, correction, dataVersion);
}

PageReply file(const QString &name) {
    struct File {
        const char *name;
        const char *type;
    };
    static const File kFiles[] = {
        {"zlv.css", "text/css; charset=utf-8"},
        {"zlv.js", "text/javascript; charset=utf-8"},
        {"icone.svg", "image/svg+xml"},
    };
    for (const File &f : kFiles) {
        if (name == QLatin1String(f.name)) return reply(200, f.type, resource(name));
    }
    return plainError(404, zlv::text::pageNotFound());
}

}  // namespace zlv::web
