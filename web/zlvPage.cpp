// The browser page: its files from the program's resources, the page itself
// with the data version at its foot, the lookup by CEP answered as plain
// HTML for a browser without scripts, the result tables' columns for the
// page's script, and a result table as a spreadsheet file (the desktop
// export's rules, zlv::output::spreadsheetCsv).
#include "zlvPage.h"

#include <QFile>

#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvOutput.h"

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
using zlv::lookup::Place;
using zlv::lookup::Row;

namespace {

// field is the key looked up in a Row, title the heading a person reads. Titles hold UTF-8 and go
// through text(); field names are plain ASCII.
struct Column {
    const char *field = nullptr;
    const char *title = nullptr;
};

// One result table: the rows of one kind, as the CEP screen's tabs show
// them, in the tabs' order; "faixa" holds the CEP ranges of every kind.
struct Group {
    // One id does several jobs: it is matched against a row's tipo, accepted as the "grupo"
    // parameter, sent to the script and used in the HTML heading's id. Changing one changes all of
    // these.
    const char *id = nullptr;
    const char *title = nullptr;
    // An initializer_list only refers to its elements. They last here because kGroups is a
    // constant of static storage; a Group built as a local and returned would point at dead
    // columns.
    std::initializer_list<Column> columns;
};

// The order of the entries is the order of the tables in the HTML and in colunas.json. A row whose
// group matches no id here appears in no table.
const Group kGroups[] = {
    {"localidade",
     "Localidade",
     {{"cep", "CEP"},
      {"localidade", "Localidade"},
      {"uf", "UF"},
      {"tipo_localidade", "Tipo"},
      {"subordinacao", "Subordinação"}}},
    {"logradouro",
     "Logradouro",
     {{"cep", "CEP"},
      {"logradouro", "Logradouro"},
      {"bairro", "Bairro"},
      {"bairro_final", "Bairro final"},
      {"localidade", "Localidade"},
      {"uf", "UF"}}},
    {"grande_usuario",
     "Grande usuário",
     {{"cep", "CEP"},
      {"nome", "Nome"},
      {"endereco", "Endereço"},
      {"bairro", "Bairro"},
      {"localidade", "Localidade"},
      {"uf", "UF"}}},
    {"unidade",
     "Unidade operacional",
     {{"cep", "CEP"},
      {"nome", "Nome"},
      {"endereco", "Endereço"},
      {"bairro", "Bairro"},
      {"localidade", "Localidade"},
      {"uf", "UF"},
      {"caixa_postal", "Caixa postal"},
      {"faixas_caixa_postal", "Faixas de caixa postal"},
      {"caixa_postal_numero", "Caixa postal nº"}}},
    {"cpc",
     "Caixa postal comunitária (CPC)",
     {{"cep", "CEP"},
      {"nome", "Nome"},
      {"endereco", "Endereço"},
      {"localidade", "Localidade"},
      {"uf", "UF"},
      {"faixas", "Faixas de caixas"}}},
    {"faixa",
     "Faixas de CEP",
     {{"tipo", "Faixa de"},
      {"uf", "UF"},
      {"localidade", "Localidade"},
      {"bairro", "Bairro"},
      {"cep_inicial", "CEP inicial"},
      {"cep_final", "CEP final"}}},
};

// Needed for the accented titles: QLatin1String would read each byte of "Subordinação" as a
// character of its own.
QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Rows of the "faixas" lookup share one table whatever their tipo, and the tipo becomes the "Faixa
// de" column. For the other lookups the row's own tipo names the table.
QString groupOf(const QString &consulta, const Row &row) {
    return consulta == QLatin1String("faixas") ? QStringLiteral("faixa") : row.tipo;
}

// "tipo" is a member of Row and not one of its named fields, so that column needs its own branch.
// rowHas must make the same exception, or the column would be hidden while it has values.
QVariant fieldOf(const Row &row, const QString &field) {
    return field == QLatin1String("tipo") ? QVariant(row.tipo) : row.get(field);
}

bool rowHas(const Row &row, const QString &field) {
    return field == QLatin1String("tipo") ? !row.tipo.isEmpty() : row.has(field);
}

// The columns of a group that at least one of its rows holds (all of them
// for no rows).
QList<Column> shownColumns(const Group &group, const QList<Row> &rows) {
    // With no rows there is nothing to judge by, so the full heading line is kept and an empty CSV
    // still has its titles.
    if (rows.isEmpty()) return QList<Column>(group.columns.begin(), group.columns.end());
    QList<Column> shown;
    // Columns are the outer loop so that the result keeps the declared order, and the break adds a
    // column once. If no street row holds "bairro_final", for instance, "logradouro" shows five of
    // its six columns.
    for (const Column &c : group.columns) {
        const QString field = QLatin1String(c.field);
        for (const Row &r : rows) {
            if (rowHas(r, field)) {
                shown << c;
                break;
            }
        }
    }
    return shown;
}

// Filters without sorting, so rows keep the order in which the lookup gave them.
QList<Row> rowsOf(const QString &consulta, const QList<Row> &rows, const QString &group) {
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
    QFile file(QStringLiteral(":/zlv/pagina/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString param(const QUrlQuery &query, const char *name) {
    // A missing parameter gives an empty string, and of a repeated one the first counts. QUrlQuery
    // decodes percent escapes but leaves "+" as a plus sign, so a space must arrive as %20.
    QString value = query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    zlv::lookup::checkText(value, QLatin1String(name));
    return value;
}

qint64 numberParam(const QUrlQuery &query, const char *name) {
    const QString value = param(query, name).trimmed();
    // Zero stands for "not given". That is why a typed "0" is refused below instead of being taken
    // for a missing number.
    if (value.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    // " 12 " gives 12 after the trim; "0", "-3", "1x" and a number too large for 64 bits all end
    // here.
    if (!ok || n <= 0)
        throw LookupError(LookupError::Invalid,
                          QStringLiteral("%1 precisa de um número positivo").arg(text(name)));
    return n;
}

// The lookups of the page's forms, by the names of its query.
QList<Row> runLookup(const QString &consulta, const QUrlQuery &query, zlv::lookup::Lookup &lookup) {
    // Returns before the place is read, so a malformed "numero" in the query does not matter to a
    // lookup by CEP.
    if (consulta == QLatin1String("cep"))
        return lookup.byCep(zlv::lookup::cepDigits(param(query, "cep")));
    // The place is read in full before the lookup is chosen, so a bad number is reported even when
    // the name of the lookup is unknown too. Parameters left out stay empty or zero.
    Place place;
    place.uf = param(query, "uf");
    place.locality = param(query, "localidade");
    place.localityNumber = numberParam(query, "numero");
    place.neighbourhood = param(query, "bairro");
    place.neighbourhoodNumber = numberParam(query, "numero-bairro");
    if (consulta == QLatin1String("logradouro"))
        return lookup.streets(place, param(query, "texto"), param(query, "tipo"));
    if (consulta == QLatin1String("bairro")) return lookup.neighbourhoodStreets(place);
    if (consulta == QLatin1String("grandes-usuarios"))
        return lookup.largeUsers(place, param(query, "nome"));
    if (consulta == QLatin1String("unidades")) return lookup.units(place, param(query, "nome"));
    if (consulta == QLatin1String("caixa-postal"))
        return lookup.poBoxUnit(place, param(query, "caixa"));
    if (consulta == QLatin1String("cpc")) return lookup.communityBoxes(place);
    if (consulta == QLatin1String("faixas")) return lookup.ranges(place);
    throw LookupError(LookupError::Invalid, QStringLiteral("consulta desconhecida"));
}

// The pointer leads into kGroups and stays valid as long as the program runs; nullptr means that
// no id is exactly equal.
const Group *findGroup(const QString &id) {
    for (const Group &g : kGroups)
        if (id == QLatin1String(g.id)) return &g;
    return nullptr;
}

// GET /pagina/tabela.csv?consulta=...&grupo=...: the table the page shows,
// as the desktop program exports a grid.
PageReply tableCsv(const QUrlQuery &query, zlv::lookup::Lookup &lookup) {
    try {
        const QString consulta = param(query, "consulta");
        const Group *group = findGroup(param(query, "grupo"));
        // Checked before the lookup runs, so an unknown group costs no search.
        if (!group) return plainError(400, QStringLiteral("grupo desconhecido"));
        // The lookup is run again from the query's own parameters; nothing is kept from the page
        // that offered the link. A known group with no rows still answers 200, with the titles
        // alone.
        const QList<Row> rows =
            rowsOf(consulta, runLookup(consulta, query, lookup), QLatin1String(group->id));
        const QList<Column> columns = shownColumns(*group, rows);
        QStringList titles;
        for (const Column &c : columns) titles << text(c.title);
        QList<QStringList> cells;
        for (const Row &r : rows) {
            QStringList line;
            // The same fieldOf and plainText calls fill the HTML cells, which keeps the file and
            // the page alike.
            for (const Column &c : columns)
                line << zlv::output::plainText(fieldOf(r, QLatin1String(c.field)));
            cells << line;
        }
        return reply(200, "text/csv; charset=utf-8", zlv::output::spreadsheetCsv(titles, cells));
    } catch (const LookupError &e) {
        // Only NotFound becomes 404; the other kinds of LookupError count as a bad request. A
        // zlv::Error is answered as 500 below.
        return plainError(e.kind() == LookupError::NotFound ? 404 : 400, e.message());
    } catch (const zlv::Error &e) {
        return plainError(500, e.message());
    }
}

// GET /pagina/colunas.json: the result tables for the page's script, so
// that its titles and the CSV's are the same.
PageReply columnsJson() {
    // Built by hand as an array of groups, each column a pair of field and title:
    // {"id":"cpc","titulo":...,"colunas":[["cep","CEP"],...]}. The comma is written before every
    // element but the first, so none trails. All columns are sent, since no rows are at hand to
    // choose by.
    QByteArray out = "[";
    bool firstGroup = true;
    for (const Group &g : kGroups) {
        if (!firstGroup) out += ',';
        firstGroup = false;
        out += "{\"id\":" + zlv::output::jsonString(text(g.id)) +
               ",\"titulo\":" + zlv::output::jsonString(text(g.title)) + ",\"colunas\":[";
        bool first = true;
        for (const Column &c : g.columns) {
            if (!first) out += ',';
            first = false;
            out += "[" + zlv::output::jsonString(text(c.field)) + ',' +
                   zlv::output::jsonString(text(c.title)) + ']';
        }
        out += "]}";
    }
    out += "]\n";
    return reply(200, "application/json; charset=utf-8", out);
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

// The tables of a lookup by CEP as HTML, the same markup the script writes.
QString cepResultHtml(const QString &typed, zlv::lookup::Lookup &lookup, int *status,
                      QString *count) {
    // The returned HTML has its values escaped already, while *count is plain text that the caller
    // must escape. *status is written only on an error, so the caller has to set it to 200 first.
    QString html;
    try {
        const QString digits = zlv::lookup::cepDigits(typed);
        const QList<Row> rows = lookup.byCep(digits);
        // "01001000" is shown as "01001-000"; digits of any other length are shown unsplit.
        const QString shown = digits.size() == 8 ? digits.left(5) + '-' + digits.mid(5) : digits;
        if (rows.isEmpty()) {
            *count = QStringLiteral("Nada encontrado para o CEP %1.").arg(shown);
        } else {
            *count = countText(rows.size()) + QStringLiteral(" para o CEP %1.").arg(shown);
        }
        for (const Group &g : kGroups) {
            // The fixed "cep" makes groupOf go by each row's tipo.
            const QList<Row> in = rowsOf(QStringLiteral("cep"), rows, QLatin1String(g.id));
            if (in.isEmpty()) continue;
            const QList<Column> columns = shownColumns(g, in);
            const QString title = text(g.title);
            // The two-argument arg() fills both %1 places and %2 in one pass and leaves %3 for the
            // row count. The heading's id must equal the table's aria-labelledby, which names the
            // table for screen readers.
            html += QStringLiteral(
                        "<section class=\"grupo\"><h3 id=\"grupo-%1\">%2 (%3)</h3><div "
                        "class=\"rolagem\"><table aria-labelledby=\"grupo-%1\"><thead><tr>")
                        .arg(QLatin1String(g.id), esc(title))
                        .arg(in.size());
            for (const Column &c : columns)
                html += QStringLiteral("<th scope=\"col\">%1</th>").arg(esc(text(c.title)));
            html += QStringLiteral("</tr></thead><tbody>");
            for (const Row &r : in) {
                html += QStringLiteral("<tr>");
                for (const Column &c : columns) {
                    const QString v = zlv::output::plainText(fieldOf(r, QLatin1String(c.field)));
                    // The cell's value goes in with the last arg() on this string, so a "%1"
                    // inside the data stays as text.
                    html += QStringLiteral("<td>%1</td>").arg(esc(v));
                }
                html += QStringLiteral("</tr>");
            }
            // The link repeats this lookup with the cleaned digits, not the typed text, and adds
            // the group: consulta=cep&cep=01001000&grupo=logradouro.
            QUrlQuery csv;
            csv.addQueryItem(QStringLiteral("consulta"), QStringLiteral("cep"));
            csv.addQueryItem(QStringLiteral("cep"), digits);
            csv.addQueryItem(QStringLiteral("grupo"), QLatin1String(g.id));
            // Both values go into one arg() call because an encoded query can hold percent signs,
            // which a second chained call could take for place markers. The query is escaped after
            // encoding, since its ampersands stand inside an HTML attribute.
            html += QStringLiteral(
                        "</tbody></table></div><p><a class=\"csv\" download=\"%1.csv\" "
                        "href=\"/pagina/tabela.csv?%2\">Baixar a tabela (CSV)</a></p></section>")
                        .arg(esc(title), esc(csv.toString(QUrl::FullyEncoded)));
        }
    } catch (const LookupError &e) {
        *status = e.kind() == LookupError::NotFound ? 404 : 400;
        *count = e.message();
    } catch (const zlv::Error &e) {
        *status = 500;
        *count = QStringLiteral("Erro no servidor: %1").arg(e.message());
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

// GET /: the page, with the data version at its foot; with ?cep= the
// answer of the lookup by CEP written in, for a browser without scripts.
PageReply page(const QUrlQuery &query, zlv::lookup::Lookup &lookup, const QString &dataVersion) {
    // Read once: the resources do not change while the program runs.
    static const QString kTemplate = QString::fromUtf8(resource(QStringLiteral("index.html")));
    const QString &html = kTemplate;
    int status = 200;
    QString typed;
    QString count;
    QString tables;
    // Tests for presence, not content: "?cep=" with an empty value still runs the lookup, while a
    // plain "/" leaves the three texts empty.
    if (query.hasQueryItem(QStringLiteral("cep"))) {
        typed = query.queryItemValue(QStringLiteral("cep"), QUrl::FullyDecoded);
        tables = cepResultHtml(typed, lookup, &status, &count);
    }
    // The tables go in unescaped because cepResultHtml has escaped their contents; the other
    // values are escaped here. What was typed is written back even when the lookup failed.
    const QList<QPair<QString, QString>> fills{
        {QStringLiteral("@@CEP@@"), esc(typed)},
        {QStringLiteral("@@CONTAGEM@@"), esc(count)},
        {QStringLiteral("@@TABELAS@@"), tables},
        {QStringLiteral("@@VERSAO@@"),
         esc(dataVersion.isEmpty() ? QStringLiteral("desconhecida") : dataVersion)},
    };
    // A failed lookup still sends the whole page, with its message in place of the count and the
    // 400, 404 or 500 as the status.
    return reply(status, "text/html; charset=utf-8", fill(html, fills).toUtf8());
}

}  // namespace

std::optional<PageReply> pageReply(const QString &path, const QUrlQuery &query,
                                   zlv::lookup::Lookup &lookup, const QString &dataVersion) {
    // Must come before any branch, since the template is read only once, on the first page
    // request. Initialising a function's static makes the registration happen once, even with
    // requests on several threads.
    static const bool registered = (initPageResources(), true);
    Q_UNUSED(registered)
    if (path == QLatin1String("/") || path == QLatin1String("/pagina/"))
        return page(query, lookup, dataVersion);
    if (path == QLatin1String("/pagina/colunas.json")) return columnsJson();
    if (path == QLatin1String("/pagina/tabela.csv")) return tableCsv(query, lookup);
    // path is what the browser asks for, name the file below the resource prefix, type the
    // Content-Type sent with it.
    struct File {
        const char *path;
        const char *name;
        const char *type;
    };
    static const File kFiles[] = {
        {"/pagina/zlv.css", "zlv.css", "text/css; charset=utf-8"},
        {"/pagina/zlv.js", "zlv.js", "text/javascript; charset=utf-8"},
        {"/pagina/icone.svg", "icone.svg", "image/svg+xml"},
    };
    for (const File &f : kFiles) {
        if (path == QLatin1String(f.path))
            return reply(200, f.type, resource(QLatin1String(f.name)));
    }
    // Stands after the exact matches, so it catches only the unknown names under "/pagina/".
    if (path.startsWith(QLatin1String("/pagina/")))
        return plainError(404, QStringLiteral("Página não encontrada"));
    // No reply means that the path is not one of the page's, which leaves the answer to the
    // caller. "/pagina" without its final slash ends here too.
    return std::nullopt;
}

}  // namespace zlv::web
