// zlve's subcommands, driven by two tables: kCommands (one row per
// subcommand: its name, arguments, help, columns, not-found text and
// handler) and kOptions (one row per option: its name, its value, the
// subcommands it serves, its line in the help). A new subcommand is one row
// and one function; a new option is one row. Every word of the command
// line, serve's included, is parsed by the one parser over kOptions, and
// the helps' lists of options are made from it.
//
// Arguments are checked before anything is searched: valid UTF-8, no
// control characters, no overlong text. Everything the user gives reaches
// the database as a bound parameter of a statement of zlv::sql, through
// zlv::lookup.
#include "zlveCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "zlvAccessCache.h"
#include "zlvAddressSearch.h"
#include "zlvBatchRecord.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvFields.h"
#include "zlvHistory.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvServe.h"
#include "zlvSettings.h"
#include "zlvStatements.h"
#include "zlvStreetIndexCache.h"
#include "zlvTexts.h"
#include "zlvWorkerPool.h"
#include "zlveBatch.h"
#include "zlveEndereco.h"

#ifndef ZLV_VERSION
#define ZLV_VERSION "0"
#endif

namespace zlve {

using zlv::lookup::Lookup;
using zlv::lookup::LookupError;
using zlv::lookup::Place;
using zlv::lookup::Row;

namespace {

struct Command;

// One command line, parsed: the subcommand's row, its arguments (after its
// name) and the options given, by name.
struct Call {
    const Command *command = nullptr;
    QStringList args;
    QHash<QString, QString> options;  // valued options given; flags are below
    QStringList given;                // their names, in the order given
    bool help = false;
    bool version = false;
    Format format = Format::Table;
    Place place;     // the UF and locality of the arguments, the numbers of the options
    QString digits;  // the CEP digits, for cep
    QString programDir;
    Io *io = nullptr;

    QString arg(int i) const { return i < args.size() ? args[i] : QString(); }
    bool has(const char *option) const { return options.contains(QLatin1String(option)); }
    QString option(const char *name) const { return options.value(QLatin1String(name)); }
};

// What a subcommand does. A lookup gives its rows (the common run writes
// them, or the not-found text); a command with a run of its own does all
// of it and returns the exit status.
using RowsHandler = QList<Row> (*)(Lookup &, const Call &);
using RunHandler = int (*)(Call &);
// Input a subcommand checks before the database is opened; raises
// LookupError(Invalid) with the reason.
using CheckHandler = void (*)(Call &);

// A field's name, as zlvFields.h gives it.
using FieldName = QString (*)();

struct Command {
    const char *name = nullptr;
    int minArgs = 0;
    int maxArgs = 0;
    const char *options = nullptr;   // the options it takes, blank-separated, in its help's order
    const char *synopsis = nullptr;  // its lines in the general help
    const char *help = nullptr;      // zlve NAME --help
    // The CSV header: every field its rows may have, in order.
    std::initializer_list<FieldName> columns;
    QString (*notFound)() = nullptr;  // standard error's line when no row was found
    RowsHandler rows = nullptr;       // a lookup's rows, or nullptr
    RunHandler run = nullptr;         // nullptr: the common lookup run over `rows`
    CheckHandler check = nullptr;     // nullptr: nothing to check beyond the common checks
    // After its name, only its own options are taken (serve's are the
    // service's: zlve's lookup options are unknown there). "@OPCOES@" in
    // its help is replaced by the list of its options.
    bool ownOptions = false;
};

// An option; which subcommands take it is each subcommand's row's to say
// (Command::options), help and version aside, which every one takes.
struct Option {
    const char *name;  // --name (and -h for help)
    bool takesValue;   // --name VALUE or --name=VALUE; the value may not be empty
    bool generalHelp;  // listed in zlve --help (else in its commands' helps)
    const char
        *noArguments;  // set: the option replaces the arguments; the message when some are given
    // Its entry in the lists of options: the left column ("--porta N") and
    // the text, wrapped to the terminal's 79 columns; no label: named with
    // the row before it.
    const char *label;
    const char *help;
};

const Option kOptions[] = {
    {"formato", true, true, nullptr, "--formato tabela|csv|json|jsonl",
     "formato da saída; padrão: tabela num terminal, jsonl fora dele"},
    {"udl", true, true, nullptr, "--udl ARQUIVO",
     "o arquivo de vínculo de dados; sem ele, o primeiro ZLVE.udl de: ~/.config/zelvaro (a "
     "escolha de zlve configurar), /etc/zelvaro, a pasta do programa, o banco de exemplo; "
     "ZLVE.ini é lido ao lado dele, ou ao lado do programa"},
    {"numero", true, true, nullptr, "--numero N, --numero-bairro N",
     "escolhem uma localidade / um bairro pelo número"},
    {"numero-bairro", true, true, nullptr, nullptr, nullptr},
    {"help", false, true, nullptr, "-h, --help", "esta ajuda; zlve SUBCOMANDO --help para um"},
    {"version", false, true, nullptr, "--version", "versão do programa e dos dados"},
    {"lote", true, false, "com --lote, não informe um CEP nem um endereço", nullptr, nullptr},
    {"uf", true, false, nullptr, nullptr, nullptr},
    {"limite", true, false, nullptr, nullptr, nullptr},
    {"formato-entrada", true, false, nullptr, nullptr, nullptr},
    {"tipo", true, false, nullptr, nullptr, nullptr},
    {"destino", true, false, nullptr, nullptr, nullptr},
    {"endereco", true, false, nullptr, "--endereco ENDEREÇO",
     "onde escutar (padrão: 127.0.0.1; 0.0.0.0 para a rede)"},
    {"porta", true, false, nullptr, "--porta N",
     "a porta TCP (padrão: 8080; 0: uma livre, mostrada)"},
    {"tarefas", true, false, nullptr, "--tarefas N",
     "tarefas de atendimento (padrão: uma por núcleo)"},
    {"conexoes", true, false, nullptr, "--conexoes N",
     "conexões abertas ao mesmo tempo; as demais são recusadas na hora com 503 (padrão: 10000)"},
    {"silencioso", false, false, nullptr, "--silencioso",
     "sem a linha por pedido na saída de erros"},
    {"historico", true, false, nullptr, nullptr, nullptr},
    {"sem-codigo", false, false, nullptr, nullptr, nullptr},
};

const Option *findOption(const QString &name) {
    for (const Option &o : kOptions) {
        if (name == QLatin1String(o.name)) return &o;
    }
    return nullptr;
}

QStringList optionsOf(const Command &command) {
    return QString::fromLatin1(command.options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool serves(const Option &option, const Command &command) {
    const QLatin1String name(option.name);
    return name == QLatin1String("help") || name == QLatin1String("version") ||
           optionsOf(command).contains(name);
}

// --- the handlers ----------------------------------------------------------------

int runCep(Call &call);
int runLookup(Call &call);
int runConfigurar(Call &call);
int runServe(Call &call);
int runEndereco(Call &call);
int runHistorico(Call &call);
void complain(Io &io, const QString &message);

void checkCep(Call &call) {
    if (!call.has("lote")) call.digits = zlv::lookup::cepDigits(call.arg(0));
}
void checkBoxNumber(Call &call) {
    zlv::lookup::boxNumber(call.arg(2));
}

// A whole CEP the database lacks is looked up in the CEP history: a CEP a
// later release re-coded or retired gives one row of kind "alterado".
QList<Row> cepRows(Lookup &lookup, const Call &call) {
    return zlv::history::rowsOrHistory(lookup, call.digits);
}
// On a database without our trigram table, a street text the address
// search's index answers is searched in it: made once per database (with a
// progress line on a terminal) and kept in the user's cache. Without a cache
// folder to write, or when it cannot be made, the streets are walked as
// without it (the failure said on standard error).
void offerAddressIndex(Lookup &lookup, const Call &call) {
    zlv::Connection *connection = lookup.connection();
    if (!connection || !zlv::sql::usesStreetTrigrams(call.arg(2)) ||
        connection->hasStreetTrigrams())
        return;
    try {
        zlv::access::offerStreetIndex(addressIndexOf(*connection, false));
    } catch (const zlv::Cancelled &) {
        // no cache folder to keep it in
    } catch (const zlv::Error &e) {
        complain(*call.io, e.message());
    }
}
QList<Row> streetRows(Lookup &lookup, const Call &call) {
    offerAddressIndex(lookup, call);
    return lookup.streets(call.place, call.arg(2), call.option("tipo"));
}
QList<Row> neighbourhoodStreetRows(Lookup &lookup, const Call &call) {
    Place place = call.place;
    place.neighbourhood = call.arg(2);
    return lookup.neighbourhoodStreets(place);
}
QList<Row> largeUserRows(Lookup &lookup, const Call &call) {
    return lookup.largeUsers(call.place, call.arg(2));
}
QList<Row> unitRows(Lookup &lookup, const Call &call) {
    return lookup.units(call.place, call.arg(2));
}
QList<Row> poBoxRows(Lookup &lookup, const Call &call) {
    return lookup.poBoxUnit(call.place, call.arg(2));
}
QList<Row> communityBoxRows(Lookup &lookup, const Call &call) {
    return lookup.communityBoxes(call.place);
}
QList<Row> rangeRows(Lookup &lookup, const Call &call) {
    Place place = call.place;
    place.neighbourhood = call.arg(2);
    return lookup.ranges(place);
}
QList<Row> ufRows(Lookup &lookup, const Call &) {
    return lookup.ufs();
}
QList<Row> localityRows(Lookup &lookup, const Call &call) {
    QList<Row> rows = lookup.localities(call.arg(0), call.arg(1));
    // --sem-codigo: only those the municipality codes left without any.
    if (call.has("sem-codigo"))
        rows.removeIf([](const Row &r) { return !r.get(zlv::field::ibge()).toString().isEmpty(); });
    return rows;
}
QList<Row> neighbourhoodRows(Lookup &lookup, const Call &call) {
    return lookup.neighbourhoods(call.place);
}

// --- the commands ----------------------------------------------------------------

namespace field = zlv::field;

// The municipality codes of a row that has a locality.
#define ZLVE_CODE_COLUMNS field::ibge, field::ddd, field::siafi
// The fields of an address row, as cep and logradouro give them.
#define ZLVE_ADDRESS_COLUMNS                                                                 \
    field::tipo, field::cep, field::logradouro, field::nome, field::endereco, field::bairro, \
        field::bairroFinal, field::localidade, field::uf, field::tipoLocalidade, ZLVE_CODE_COLUMNS
// The batch record's own fields, before the first result's.
const std::initializer_list<FieldName> kBatchColumns = {field::linha, field::entrada,
                                                        field::encontrados, field::erro};

const Command kCommands[] = {
    {"cep",
     1,
     1,
     "formato udl lote historico",
     "  cep CEP                          o que o CEP identifica (8 dígitos, ou os 3\n"
     "                                   primeiros ou mais); hífen permitido\n"
     "  cep --lote ARQUIVO|-             um CEP por linha, um resultado por linha\n",
     "uso: zlve cep CEP\n"
     "     zlve cep --lote ARQUIVO|-\n"
     "\n"
     "O que o CEP identifica: localidades, logradouros, grandes usuários, unidades\n"
     "operacionais e caixas postais comunitárias, nesta ordem, como as abas da tela\n"
     "de consulta por CEP. O CEP tem 8 dígitos (01001000 ou 01001-000); com 3 a 7\n"
     "dígitos, acha todos os CEPs que começam por eles.\n"
     "\n"
     "--lote ARQUIVO lê um CEP de 8 dígitos por linha (- é a entrada padrão; linhas\n"
     "em branco e hífens permitidos) e escreve um registro por linha lida, na ordem,\n"
     "à medida que lê: linha, entrada, encontrados, erro e o primeiro resultado (em\n"
     "json e jsonl, todos os resultados em \"resultados\"). Uma linha que não é um\n"
     "CEP dá um registro com \"erro\" e a leitura continua.\n"
     "\n"
     "Um CEP de 8 dígitos que o banco não tem, mas que o histórico de CEPs conhece\n"
     "(zlve historico), é respondido com um registro de tipo \"alterado\": cep,\n"
     "cep_novo (vazio quando o CEP foi extinto), o endereço novo e as versões; a\n"
     "situação de saída é 0 quando há CEP novo, 1 quando foi extinto. --historico\n"
     "ARQUIVO lê outro histórico.\n",
     {field::tipo, field::cep, field::logradouro, field::nome, field::endereco, field::bairro,
      field::bairroFinal, field::localidade, field::uf, field::tipoLocalidade, field::cepNovo,
      field::objeto, field::mudanca, field::versaoAntiga, field::versaoNova, field::mensagem,
      ZLVE_CODE_COLUMNS},
     zlv::text::cepNothingFound,
     cepRows,
     runCep,
     checkCep},
    {"endereco",
     1,
     60,
     "formato udl uf limite lote formato-entrada tarefas",
     "  endereco TEXTO [--uf UF] [--limite N]\n"
     "                                   o CEP de um endereço escrito como se escreve\n"
     "                                   (abreviado, sem acentos, com erros)\n"
     "  endereco --lote ARQUIVO|- [--formato-entrada csv] [--tarefas N]\n"
     "                                   um endereço por linha, o melhor resultado\n",
     "uso: zlve endereco TEXTO [--uf UF] [--limite N]\n"
     "     zlve endereco --lote ARQUIVO|- [--formato-entrada csv] [--tarefas N]\n"
     "\n"
     "Acha o CEP de um endereço escrito como as pessoas escrevem: \"Av. Paulista,\n"
     "1578 - Bela Vista, São Paulo/SP\", \"r cap epitacio teixeira 45 acrelandia\".\n"
     "Aceita abreviações de tipos e títulos, falta de acentos, um erro de digitação\n"
     "por palavra (dois nas palavras de 9 letras ou mais), número da casa, bairro,\n"
     "UF pela sigla ou pelo nome, em qualquer ordem. Acha logradouros, localidades\n"
     "de CEP único, grandes usuários, unidades operacionais e caixas postais\n"
     "comunitárias. Cada resultado traz sua pontuação (0 a 1), o que foi corrigido\n"
     "e a situação da consulta: exato, aproximado, ambiguo ou nenhum.\n"
     "\n"
     "--uf UF       só nesta UF\n"
     "--limite N    no máximo N resultados (padrão 10, máximo 50)\n"
     "--lote ARQUIVO  um endereço por linha (- é a entrada padrão); um registro por\n"
     "              linha lida com o melhor resultado, sua pontuação e a situação\n"
     "--formato-entrada csv  o lote é um CSV cuja primeira linha nomeia as colunas:\n"
     "              endereco, e opcionalmente cep; cada registro diz se o CEP\n"
     "              informado confere com o endereço (confere: true|false); campos\n"
     "              entre aspas podem ter vírgulas, aspas dobradas e quebras de linha\n"
     "--tarefas N   o lote procura em N tarefas ao mesmo tempo (padrão: uma por\n"
     "              núcleo, no máximo 16; até 32); os registros saem na ordem\n"
     "              das linhas\n"
     "\n"
     "Na primeira consulta a um banco de dados, o índice de endereços é preparado\n"
     "uma vez e guardado na pasta de cache do usuário.\n",
     {},
     zlv::text::nothingFound,
     nullptr,
     runEndereco,
     nullptr},
    {"logradouro",
     2,
     3,
     "formato udl tipo numero",
     "  logradouro UF LOCALIDADE TEXTO [--tipo TIPO]\n"
     "                                   logradouros pelo nome (e os grandes usuários\n"
     "                                   e unidades neles); localidade de CEP único\n"
     "                                   responde logo, sem TEXTO\n",
     "uso: zlve logradouro UF LOCALIDADE TEXTO [--tipo TIPO] [--numero N]\n"
     "\n"
     "Os logradouros da localidade cujo nome sem acentos contém TEXTO (uma só letra:\n"
     "o nome inteiro), no máximo 200, por nome; depois os grandes usuários e as\n"
     "unidades operacionais desses logradouros. Numa localidade de CEP único, o CEP\n"
     "dela é a resposta e TEXTO não é preciso. Em Brasília a busca cobre toda a UF;\n"
     "num distrito, os logradouros do município a que ele pertence. --tipo restringe\n"
     "ao tipo de logradouro (Rua, Avenida, ...).\n",
     {ZLVE_ADDRESS_COLUMNS, field::subordinacao},
     zlv::text::streetNothingFound,
     streetRows,
     nullptr,
     nullptr},
    {"bairro",
     3,
     3,
     "formato udl numero numero-bairro",
     "  bairro UF LOCALIDADE BAIRRO      logradouros de um bairro\n",
     "uso: zlve bairro UF LOCALIDADE BAIRRO [--numero N] [--numero-bairro N]\n"
     "\n"
     "Os logradouros que começam ou terminam no bairro, por nome. Só localidades com\n"
     "CEP por logradouro têm bairros; um distrito usa os bairros do seu município.\n",
     {field::tipo, field::cep, field::logradouro, field::bairro, field::bairroFinal, field::uf,
      ZLVE_CODE_COLUMNS},
     zlv::text::neighbourhoodNothingFound,
     neighbourhoodStreetRows,
     nullptr,
     nullptr},
    {"grande-usuario",
     2,
     3,
     "formato udl numero",
     "  grande-usuario UF LOCALIDADE [NOME]\n",
     "uso: zlve grande-usuario UF LOCALIDADE [NOME] [--numero N]\n"
     "\n"
     "Os grandes usuários da localidade, por nome, com endereço, bairro e CEP; NOME\n"
     "deixa só os que o contêm (maiúsculas e acentos não importam).\n",
     {field::tipo, field::cep, field::nome, field::endereco, field::bairro, field::localidade,
      field::uf, ZLVE_CODE_COLUMNS},
     zlv::text::largeUsersNothingFound,
     largeUserRows,
     nullptr,
     nullptr},
    {"unidade",
     2,
     3,
     "formato udl numero",
     "  unidade UF LOCALIDADE [NOME]     unidades operacionais e suas caixas postais\n",
     "uso: zlve unidade UF LOCALIDADE [NOME] [--numero N]\n"
     "\n"
     "As unidades operacionais da localidade, por nome, com endereço, bairro, CEP e,\n"
     "para as que têm caixa postal, as faixas de números das caixas.\n",
     {field::tipo, field::cep, field::nome, field::endereco, field::bairro, field::localidade,
      field::uf, ZLVE_CODE_COLUMNS, field::caixaPostal, field::faixasCaixaPostal},
     zlv::text::unitsNothingFound,
     unitRows,
     nullptr,
     nullptr},
    {"caixa-postal",
     3,
     3,
     "formato udl numero",
     "  caixa-postal UF LOCALIDADE NUMERO\n"
     "                                   a unidade que tem a caixa postal\n",
     "uso: zlve caixa-postal UF LOCALIDADE NUMERO [--numero N]\n"
     "\n"
     "A unidade operacional da localidade que tem a caixa postal NUMERO (até 8\n"
     "algarismos), com endereço, bairro e CEP.\n",
     {field::tipo, field::cep, field::nome, field::endereco, field::bairro, field::localidade,
      field::uf, ZLVE_CODE_COLUMNS, field::caixaPostalNumero},
     zlv::text::nothingFound,
     poBoxRows,
     nullptr,
     checkBoxNumber},
    {"cpc",
     2,
     2,
     "formato udl numero",
     "  cpc UF LOCALIDADE                caixas postais comunitárias\n",
     "uso: zlve cpc UF LOCALIDADE [--numero N]\n"
     "\n"
     "As caixas postais comunitárias da localidade, por nome, com endereço, CEP e as\n"
     "faixas de números das caixas.\n",
     {field::tipo, field::cep, field::nome, field::endereco, field::localidade, field::uf,
      ZLVE_CODE_COLUMNS, field::faixas},
     zlv::text::communityBoxesNothingFound,
     communityBoxRows,
     nullptr,
     nullptr},
    {"faixa",
     1,
     3,
     "formato udl numero numero-bairro",
     "  faixa UF [LOCALIDADE [BAIRRO]]   faixas de CEP\n",
     "uso: zlve faixa UF [LOCALIDADE [BAIRRO]] [--numero N] [--numero-bairro N]\n"
     "\n"
     "As faixas de CEP da UF, ou da localidade, ou do bairro (estas na sua ordem).\n",
     {field::tipo, field::uf, field::localidade, field::bairro, field::cepInicial, field::cepFinal,
      ZLVE_CODE_COLUMNS},
     zlv::text::rangesNothingFound,
     rangeRows,
     nullptr,
     nullptr},
    {"ufs",
     0,
     0,
     "formato udl",
     "  ufs                              as UFs\n",
     "uso: zlve ufs\n\nAs UFs, por sigla.\n",
     {field::uf, field::nome},
     zlv::text::nothingFound,
     ufRows,
     nullptr,
     nullptr},
    {"localidades",
     1,
     2,
     "formato udl sem-codigo",
     "  localidades UF [TEXTO] [--sem-codigo]\n"
     "                                   localidades da UF (com seus números)\n",
     "uso: zlve localidades UF [TEXTO] [--sem-codigo]\n"
     "\n"
     "As localidades da UF, por nome, com número, tipo, município de subordinação,\n"
     "para as de CEP único o CEP, e os códigos do município (IBGE, DDD, SIAFI);\n"
     "TEXTO deixa só as que o contêm. --sem-codigo deixa só as que ficaram sem\n"
     "município: um município cujo nome não está na tabela pública, um distrito sem\n"
     "município de subordinação ou subordinado a um deles.\n",
     {field::numero, field::localidade, field::uf, field::tipoLocalidade, field::subordinacao,
      field::cep, ZLVE_CODE_COLUMNS},
     zlv::text::localitiesNothingFound,
     localityRows,
     nullptr,
     nullptr},
    {"bairros",
     2,
     2,
     "formato udl numero",
     "  bairros UF LOCALIDADE            bairros da localidade (com seus números)\n",
     "uso: zlve bairros UF LOCALIDADE [--numero N]\n"
     "\n"
     "Os bairros da localidade, por nome, com seus números (para --numero-bairro).\n",
     {field::numero, field::bairro, field::uf},
     zlv::text::neighbourhoodsNothingFound,
     neighbourhoodRows,
     nullptr,
     nullptr},
    {"configurar",
     1,
     1,
     "formato udl destino historico",
     "  configurar CAMINHO [--destino PASTA]\n"
     "                                   escolhe o banco de endereços: a pasta do\n"
     "                                   fabricante, o ZLVE.udl, o .mdb ou o .db\n",
     "uso: zlve configurar CAMINHO [--destino PASTA]\n"
     "\n"
     "Escolhe o banco de endereços que o programa e o zlve usam: CAMINHO é a pasta\n"
     "que o fabricante enviou, o seu ZLVE.udl, o arquivo .mdb (Access) ou o .db; o\n"
     "ZLVE.ini do fabricante deve estar ao lado. A escolha é conferida antes de ser\n"
     "gravada (configurações, senha dos CEPs, tabelas); um banco Access é convertido\n"
     "agora, uma vez. Grava ZLVE.udl e ZLVE.ini em ~/.config/zelvaro (ou em\n"
     "$XDG_CONFIG_HOME/zelvaro); --destino /etc/zelvaro, como root, grava a escolha\n"
     "da máquina. Uma escolha recusada diz o motivo e deixa a anterior como estava.\n"
     "\n"
     "Quando a escolha substitui um banco por uma versão mais nova, o banco antigo é\n"
     "lido antes de ser deixado e o que mudou vai para o histórico de CEPs: o do\n"
     "usuário, ou com --destino /etc/zelvaro o da máquina\n"
     "(/var/lib/zelvaro/historico.db), ou o de --historico ARQUIVO.\n",
     {},
     nullptr,
     nullptr,
     runConfigurar,
     nullptr},
    {"historico",
     3,
     3,
     "formato udl historico",
     "  historico registrar ANTIGO NOVO  guarda no histórico de CEPs o que mudou\n"
     "  historico diferencas ANTIGO NOVO o que mudou de uma versão para a outra\n",
     "uso: zlve historico registrar ANTIGO NOVO [--historico ARQUIVO]\n"
     "     zlve historico diferencas ANTIGO NOVO [--formato F]\n"
     "\n"
     "Compara duas versões do banco de endereços (cada uma a pasta do fabricante, o\n"
     "ZLVE.udl, o .mdb ou o .db, com o seu ZLVE.ini ao lado; as senhas podem\n"
     "diferir) pelos números dos logradouros, grandes usuários, unidades, caixas\n"
     "postais comunitárias e localidades; onde os números não foram mantidos (a maior\n"
     "parte mudou de endereço), compara pelo endereço (UF, localidade, nome) e diz.\n"
     "Cada alteração é recodificado, extinto, renomeado ou novo.\n"
     "\n"
     "registrar acrescenta as alterações ao histórico de CEPs do usuário\n"
     "(~/.local/share/zelvaro/historico.db, ou $XDG_DATA_HOME/zelvaro), ou a\n"
     "--historico ARQUIVO (/var/lib/zelvaro/historico.db é o da máquina, lido pelo\n"
     "zlve serve); o mesmo par duas vezes não acrescenta nada, e uma versão mais\n"
     "antiga que uma já registrada é recusada. Com o histórico, zlve cep responde um\n"
     "CEP que não existe mais com o que o substituiu.\n"
     "\n"
     "diferencas escreve as alterações (em qualquer --formato) sem gravar nada; as\n"
     "contagens por tipo e alteração vão para a saída de erros.\n",
     {},
     nullptr,
     nullptr,
     runHistorico,
     nullptr},
    {"serve",
     0,
     0,
     "endereco porta tarefas conexoes silencioso udl",
     "  serve [--endereco E] [--porta N] [--tarefas N] [--conexoes N] [--silencioso]\n"
     "                                   as consultas por HTTP, com a página de\n"
     "                                   consulta; zlve serve --help para as opções\n",
     "uso: zlve serve [--endereco 127.0.0.1] [--porta 8080] [--tarefas N]\n"
     "                [--conexoes 10000] [--silencioso] [--udl ARQUIVO]\n"
     "\n"
     "Responde às consultas por HTTP/1.1, nos formatos do ViaCEP (/ws/CEP/json/),\n"
     "do BrasilAPI (/api/cep/v1/CEP) e no próprio (/v1/..., o mesmo JSON de\n"
     "zlve --formato json), com a página de consulta em / e /saude para\n"
     "balanceadores. Cada tarefa tem sua conexão só de leitura ao banco, lida de\n"
     "novo a cada pedido: um arquivo trocado por outro (rename) vale a partir do\n"
     "pedido seguinte. TLS fica com o proxy na frente.\n"
     "\n"
     "@OPCOES@"
     "\n"
     "SIGTERM encerra: para de aceitar conexões, termina os pedidos em curso e\n"
     "sai com 0.\n",
     {},
     nullptr,
     nullptr,
     runServe,
     nullptr,
     true},
};

#undef ZLVE_ADDRESS_COLUMNS
#undef ZLVE_CODE_COLUMNS

const Command *findCommand(const QString &name) {
    for (const Command &c : kCommands) {
        if (name == QLatin1String(c.name)) return &c;
    }
    return nullptr;
}

// The names of the fields, in order: a writer's columns.
QStringList names(std::initializer_list<FieldName> fields) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(fields.size()));
    for (const FieldName name : fields) list << name();
    return list;
}

// --- help ----------------------------------------------------------------------

const char kHelpHead[] =
    "uso: zlve [OPÇÕES] SUBCOMANDO [ARGUMENTOS]\n"
    "\n"
    "Consultas de CEP no banco de endereços do Zelvaro, as mesmas das telas do\n"
    "programa, para scripts e máquinas sem tela.\n"
    "\n"
    "Subcomandos:\n";

const char kHelpTail[] =
    "\n"
    "Localidades e bairros são escritos como o usuário escreve: maiúsculas e\n"
    "acentos não importam (\"sao paulo\" acha \"São Paulo\"). Quando um nome\n"
    "corresponde a mais de uma, a lista delas é mostrada; escolha uma com\n"
    "--numero N (localidade) ou --numero-bairro N (bairro).\n"
    "\n"
    "Opções:\n"
    "@OPCOES@"
    "\n"
    "Situação de saída: 0 encontrado, 1 nada encontrado, 2 erro de uso ou entrada\n"
    "inválida, 3 erro no banco de dados ou nas configurações.\n";

// A list of options as the helps show it: each label in one column, its
// text beside it, wrapped at 79 columns.
QString optionList(const QList<const Option *> &options) {
    qsizetype labelWidth = 0;
    for (const Option *o : options) {
        if (o->label) labelWidth = std::max(labelWidth, QString::fromUtf8(o->label).size());
    }
    const qsizetype column = 2 + labelWidth + 2;
    constexpr qsizetype kWidth = 79;
    QString out;
    for (const Option *o : options) {
        if (!o->label) continue;
        QString line = QStringLiteral("  ") + QString::fromUtf8(o->label);
        line = line.leftJustified(column, QLatin1Char(' '));
        bool first = true;
        for (const QString &word : QString::fromUtf8(o->help).split(QLatin1Char(' '))) {
            if (!first && line.size() + 1 + word.size() > kWidth) {
                out += line + QLatin1Char('\n');
                line = QString(column, QLatin1Char(' ')) + word;
            } else {
                line += (first ? QString() : QStringLiteral(" ")) + word;
            }
            first = false;
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

// The general help: its head, each command row's lines, its tail with the
// options every command takes.
QString generalHelp() {
    QString text = QString::fromUtf8(kHelpHead);
    for (const Command &c : kCommands) text += QString::fromUtf8(c.synopsis);
    QList<const Option *> general;
    for (const Option &o : kOptions) {
        if (o.generalHelp) general << &o;
    }
    return text +
           QString::fromUtf8(kHelpTail).replace(QLatin1String("@OPCOES@"), optionList(general));
}

// A subcommand's help, with the list of its options where it has one.
QString commandHelp(const Command &command) {
    QList<const Option *> own;
    for (const QString &name : optionsOf(command)) own << findOption(name);
    return QString::fromUtf8(command.help).replace(QLatin1String("@OPCOES@"), optionList(own));
}

// --- output helpers ----------------------------------------------------------

void say(Sink *sink, const QString &text) {
    sink->write(text.toUtf8());
    sink->flush();
}

// A message for standard error, "zlve: " first.
void complain(Io &io, const QString &message) {
    say(io.err, QStringLiteral("zlve: ") + message + QLatin1Char('\n'));
}

int usageError(Io &io, const QString &message, const Command *command = nullptr) {
    complain(io, message);
    say(io.err, command ? QStringLiteral("Veja: zlve %1 --help\n").arg(QLatin1String(command->name))
                        : QStringLiteral("Veja: zlve --help\n"));
    return kUsage;
}

// Text the user gave, safe to show: cut, control characters as "?".
QString shown(const QString &text, int length) {
    QString s = text.left(length);
    for (QChar &c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
    }
    return s;
}

void listCandidates(Io &io, const QList<Row> &candidates) {
    for (const Row &c : candidates) {
        QString line = QStringLiteral("  %1  ").arg(plainText(c.get(zlv::field::numero())), 6);
        const QString nome = c.has(zlv::field::localidade())
                                 ? c.get(zlv::field::localidade()).toString()
                                 : c.get(zlv::field::bairro()).toString();
        line += nome;
        QStringList extra;
        if (c.has(zlv::field::tipoLocalidade()))
            extra << c.get(zlv::field::tipoLocalidade()).toString();
        if (c.has(zlv::field::subordinacao()))
            extra << QStringLiteral("de ") + c.get(zlv::field::subordinacao()).toString();
        if (!extra.isEmpty()) line += QStringLiteral(" (") + extra.join(QStringLiteral(", ")) + ')';
        say(io.err, line + QLatin1Char('\n'));
    }
}

// The lookup's message, with the option that picks one of an ambiguous
// name's rows.
QString messageOf(const LookupError &e) {
    const char *option = e.pick() == LookupError::Pick::LocalityNumber        ? "--numero"
                         : e.pick() == LookupError::Pick::NeighbourhoodNumber ? "--numero-bairro"
                                                                              : nullptr;
    QString message = e.message();
    if (!option) return message;
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    return message + QStringLiteral(" (%1).").arg(QLatin1String(option));
}

int lookupError(Io &io, const LookupError &e) {
    complain(io, messageOf(e));
    if (!e.candidates().isEmpty()) {
        if (e.kind() == LookupError::NotFound) say(io.err, QStringLiteral("Parecidas:\n"));
        listCandidates(io, e.candidates());
    }
    return e.kind() == LookupError::NotFound ? kNothingFound : kUsage;
}

// --- the database ------------------------------------------------------------

// The producer's Access file opens through its converted copy, the one the
// window program keeps (made here when there is none yet).
void installAccessOpener() {
    zlv::Connection::setAccessOpener([](const QString &accessPath) {
        zlv::access::CacheOptions options;
        const bool tty = isatty(fileno(stderr)) != 0;
        bool shown = false;
        options.progress = [tty, &shown](const zlv::access::ConversionProgress &p) {
            static bool told = false;  // a wait for another process, said once
            if (!p.message.isEmpty()) {
                if (!told) std::fprintf(stderr, "%s\n", p.message.toUtf8().constData());
                told = true;
            } else if (tty) {
                std::fprintf(stderr, "\rPreparando o banco de dados… %lld de %lld linhas",
                             static_cast<long long>(p.rowsDone),
                             static_cast<long long>(p.rowsTotal));
                shown = true;
            }
            return true;
        };
        options.notice = [](const QString &message) {
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        };
        struct EndLine {
            bool &shown;
            ~EndLine() {
                if (shown) std::fputc('\n', stderr);
            }
        } endLine{shown};
        return zlv::access::convertedCopy(accessPath, options);
    });
}

// Settings, code table and connection, as the program opens them at
// start-up; a failure raises zlv::Error with the text the program shows.
class Database {
public:
    // The data link the places give (--udl, the user's, the machine's,
    // beside the program, the installed sample) and its settings.
    void open(const QString &programDir, const QString &udl) {
        const zlv::DataLinkFiles files = zlv::findDataLink(zlv::dataLinkPlaces(udl, programDir));
        installAccessOpener();
        zlv::openAddressDatabase(m_connection, files.udl, files.settings);
        zlv::setDataLinkInUse(files);
        // One command is one run: the handle stays open for all its lookups
        // (a batch makes millions), and each statement still looks whether
        // the file was replaced since the last one.
        m_hold = m_connection.use();
        m_previous = zlv::sharedConnection();
        zlv::setSharedConnection(&m_connection);
        m_shared = true;
    }
    ~Database() {
        if (m_shared && zlv::sharedConnection() == &m_connection)
            zlv::setSharedConnection(m_previous);
    }
    zlv::Connection *connection() { return &m_connection; }

private:
    zlv::Connection m_connection;
    zlv::Connection::Use m_hold;
    zlv::Connection *m_previous = nullptr;
    bool m_shared = false;
};

// --- the batch -----------------------------------------------------------------

int runBatch(Lookup &lookup, const QString &file, Writer &writer, Io &io) {
    int fd = io.inputFd;
    bool own = false;
    if (file != QLatin1String("-")) {
        const QByteArray path = QFile::encodeName(file);
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        // A directory opens but cannot be read: the same usage error as a
        // file that is not there.
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0) {
            complain(io, QStringLiteral("Não foi possível abrir o arquivo %1: %2")
                             .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
            return kUsage;
        }
        own = true;
    }
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, own};

    // The lines read in one go share one read transaction, up to a
    // thousand of them: one lock and one look at the file for all, instead
    // of one per statement. It ends before the reader waits for input, so
    // a line typed later, or past the thousandth, sees the file as it is
    // then (replaced, say).
    constexpr int kLinesPerRead = 1000;
    std::optional<zlv::Connection::ReadTransaction> read;
    int readLines = 0;
    LineReader reader(fd);
    reader.setBeforeWait([&writer, &read] {
        writer.flush();
        read.reset();
    });
    QByteArray bytes;
    bool overlong = false;
    qint64 number = 0;
    bool anyFound = false;
    while (reader.next(bytes, &overlong)) {
        ++number;
        if (!read || readLines >= kLinesPerRead) {
            read.reset();
            read.emplace(*lookup.connection());
            readLines = 0;
        }
        ++readLines;
        const Row record = zlv::lookup::batchRecord(lookup, number, bytes, overlong);
        if (record.get(zlv::field::encontrados()).toLongLong() > 0) anyFound = true;
        for (const Row &r : record.get(zlv::field::resultados()).value<QList<Row>>()) {
            if (!r.get(zlv::field::cepNovo()).isNull()) anyFound = true;
        }
        writer.row(record);
    }
    writer.finish();
    return anyFound ? kFound : kNothingFound;
}

// The batch record as CSV and the table take it: the first result's fields
// beside the record's own, no nested list.
class FlatteningWriter : public Writer {
public:
    explicit FlatteningWriter(std::unique_ptr<Writer> inner) : m_inner(std::move(inner)) {}
    void row(const Row &record) override {
        Row flat;
        const QList<Row> results = record.get(zlv::field::resultados()).value<QList<Row>>();
        for (const zlv::lookup::Value &v : record.values) {
            if (v.name != zlv::field::resultados()) flat.values << v;
        }
        if (!results.isEmpty()) {
            flat.set(zlv::field::tipo(), results.first().tipo);
            for (const zlv::lookup::Value &v : results.first().values) flat.values << v;
        }
        m_inner->row(flat);
    }
    void flush() override { m_inner->flush(); }
    void finish() override { m_inner->finish(); }

private:
    std::unique_ptr<Writer> m_inner;
};

// --- the run -------------------------------------------------------------------

// Opens the database the options name; a failure is reported and gives
// the data error status.
bool openDatabase(Database &db, Call &call) {
    try {
        db.open(call.programDir, call.option("udl"));
        // Invented streets and CEPs must not pass for real ones: one line
        // on standard error, the answers on standard output as ever.
        if (zlv::isSampleDatabase(*db.connection()))
            complain(*call.io, zlv::sampleCommandLineWarning());
        return true;
    } catch (const zlv::Error &e) {
        complain(*call.io, e.message());
        return false;
    }
}

// Writes the rows of one lookup, or the command's not-found text.
int writeRows(Call &call, Lookup &lookup, Writer &writer) {
    const QList<Row> rows = call.command->rows(lookup, call);
    for (const Row &row : rows) writer.row(row);
    writer.finish();
    if (rows.isEmpty()) {
        complain(*call.io, call.command->notFound());
        return kNothingFound;
    }
    // Only the history's answers: found when one of them has a new CEP.
    bool altered = true, replaced = false;
    for (const Row &row : rows) {
        if (row.tipo != zlv::kind::alterado()) altered = false;
        if (row.get(zlv::field::cepNovo()).isValid() && !row.get(zlv::field::cepNovo()).isNull())
            replaced = true;
    }
    if (altered) return replaced ? kFound : kNothingFound;
    return kFound;
}

// The common run of a lookup: the database, a writer with the command's
// columns, its rows. batch: the cep batch over the --lote file instead.
int runRows(Call &call, bool batch) {
    Database db;
    if (!openDatabase(db, call)) return kDataError;
    QStringList columns = names(call.command->columns);
    if (batch) columns = names(kBatchColumns) + columns;
    std::unique_ptr<Writer> writer = Writer::create(call.format, *call.io->out, columns);
    if (batch && (call.format == Format::Csv || call.format == Format::Table))
        writer = std::make_unique<FlatteningWriter>(std::move(writer));
    try {
        Lookup lookup(db.connection());
        if (batch) return runBatch(lookup, call.option("lote"), *writer, *call.io);
        return writeRows(call, lookup, *writer);
    } catch (const LookupError &e) {
        writer->finish();
        return lookupError(*call.io, e);
    } catch (const zlv::Error &e) {
        writer->flush();
        complain(*call.io, e.message());
        return kDataError;
    }
}

int runLookup(Call &call) {
    return runRows(call, false);
}

// The CEP history is read from --historico's file, else the user's or the
// machine's; why one is refused is said once, on standard error.
void setHistorySource(Call &call) {
    Io *io = call.io;
    zlv::history::setSource(call.option("historico"),
                            [io](const QString &message) { complain(*io, message); });
}
struct HistorySourceReset {
    ~HistorySourceReset() { zlv::history::setSource({}, {}); }
};

int runCep(Call &call) {
    setHistorySource(call);
    HistorySourceReset reset;
    return runRows(call, call.has("lote"));
}

// historico registrar|diferencas ANTIGO NOVO: the two releases compared;
// the changes recorded in the history file, or written as a report.
int runHistorico(Call &call) {
    const QString action = call.arg(0);
    const bool recording = action == QLatin1String("registrar");
    if (!recording && action != QLatin1String("diferencas") &&
        action != QStringLiteral("diferenças")) {
        return usageError(*call.io,
                          QStringLiteral("ação desconhecida: %1 (registrar ou diferencas)")
                              .arg(shown(action, 40)),
                          call.command);
    }
    if (!recording && call.has("historico")) {
        return usageError(*call.io, QStringLiteral("diferencas não grava: não use --historico"),
                          call.command);
    }
    Io &io = *call.io;
    try {
        installAccessOpener();
        const zlv::history::Comparison comparison = zlv::history::compare(
            call.arg(1), call.arg(2), [&io](const QString &message) { complain(io, message); });
        if (!recording) {
            std::unique_ptr<Writer> writer =
                Writer::create(call.format, *io.out, zlv::history::changeColumns());
            for (const zlv::history::Change &c : comparison.changes)
                writer->row(zlv::history::changeRow(c));
            writer->finish();
            say(io.err, QStringLiteral("De %1 para %2:\n")
                            .arg(comparison.older.shown(), comparison.newer.shown()));
            for (const QString &line : zlv::history::summary(comparison))
                say(io.err, QStringLiteral("  ") + line + QLatin1Char('\n'));
            return comparison.changes.isEmpty() ? kNothingFound : kFound;
        }
        QString path = call.option("historico");
        if (path.isEmpty()) path = zlv::history::userHistoryPath();
        if (path.isEmpty()) {
            complain(io, QStringLiteral("sem pasta para o histórico: defina HOME ou use "
                                        "--historico ARQUIVO"));
            return kDataError;
        }
        const zlv::history::Recorded recorded = zlv::history::record(comparison, path);
        if (recorded.alreadyThere) {
            say(io.out, QStringLiteral("De %1 para %2: já registrado em %3; nada foi "
                                       "acrescentado\n")
                            .arg(comparison.older.shown(), comparison.newer.shown(), path));
            return kFound;
        }
        for (const QString &line : zlv::history::summary(comparison))
            say(io.err, QStringLiteral("  ") + line + QLatin1Char('\n'));
        say(io.out, QStringLiteral("Histórico de CEPs %1: %2 alterações de %3 para %4 "
                                   "registradas\n")
                        .arg(path)
                        .arg(recorded.added)
                        .arg(comparison.older.shown(), comparison.newer.shown()));
    } catch (const zlv::Error &e) {
        complain(io, e.message());
        return kDataError;
    }
    return kFound;
}

// configurar: the user's (or --destino's) data link, checked and written
// by the data layer.
int runConfigurar(Call &call) {
    QString target = call.option("destino");
    if (target.isEmpty()) target = zlv::userDataLinkDir(zlv::dataLinkPlaces({}, call.programDir));
    if (target.isEmpty()) {
        complain(*call.io, QStringLiteral("sem pasta de configuração: defina HOME ou use "
                                          "--destino PASTA"));
        return kDataError;
    }
    Io &io = *call.io;
    const auto notice = [&io](const QString &message) { complain(io, message); };
    try {
        installAccessOpener();
        // The database this choice replaces is read before it is let go:
        // what the newer release changed goes into the CEP history.
        const QString current = QDir(target).filePath(QLatin1String(zlv::kUdlFileName));
        const std::optional<zlv::history::Comparison> changes =
            zlv::history::beforeReplacing(current, call.arg(0), notice);
        const QString written = zlv::configureDataLink(call.arg(0), target);
        say(io.out, QStringLiteral("Banco de endereços configurado: %1\n").arg(written));
        if (changes) {
            // The user's history, or for the machine's choice the machine's.
            QString history = call.option("historico");
            if (history.isEmpty()) {
                const bool machine = QFileInfo(target).absoluteFilePath() ==
                                     QFileInfo(zlv::dataLinkPlaces({}, call.programDir).systemDir)
                                         .absoluteFilePath();
                history =
                    machine ? zlv::history::machineHistoryPath() : zlv::history::userHistoryPath();
            }
            try {
                const zlv::history::Recorded r = zlv::history::record(*changes, history);
                say(io.out,
                    QStringLiteral("Histórico de CEPs %1: %2 alterações de %3 para %4%5\n")
                        .arg(history)
                        .arg(r.added)
                        .arg(changes->older.shown(), changes->newer.shown(),
                             r.alreadyThere ? QStringLiteral(" (já registradas)") : QString()));
            } catch (const zlv::Error &e) {
                notice(
                    QStringLiteral("O histórico de CEPs não foi registrado: %1").arg(e.message()));
            }
        }
    } catch (const zlv::Error &e) {
        complain(io, e.message());
        return kDataError;
    }
    return kFound;
}

// A count given to one of serve's options, within its bounds.
std::optional<int> countOption(const Call &call, const char *name, int min, int max) {
    const QString text = call.option(name);
    bool ok = false;
    const int v = text.toInt(&ok);
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!ok || !digits || v < min || v > max) {
        usageError(*call.io,
                   QStringLiteral("--%1 precisa de um número de %2 a %3")
                       .arg(QLatin1String(name))
                       .arg(min)
                       .arg(max),
                   call.command);
        return std::nullopt;
    }
    return v;
}

// serve: the HTTP service, until it is stopped.
int runServe(Call &call) {
    zlv::server::ServeOptions options;
    options.udl = call.option("udl");
    options.server.accessLog = !call.has("silencioso");
    if (call.has("endereco")) options.server.address = call.option("endereco").toStdString();
    struct Count {
        const char *name;
        int min, max;
        int *value;
    };
    int port = options.server.port;
    for (const Count &c :
         {Count{"porta", 0, 65535, &port}, Count{"tarefas", 1, 256, &options.threads},
          Count{"conexoes", 1, 1000000, &options.server.maxConnections}}) {
        if (!call.has(c.name)) continue;
        const std::optional<int> n = countOption(call, c.name, c.min, c.max);
        if (!n) return kUsage;
        *c.value = *n;
    }
    options.server.port = static_cast<unsigned short>(port);
    call.io->out->flush();
    call.io->err->flush();
    return zlv::server::serve(options, call.programDir);
}

// endereco: the address search over the text of the arguments (several
// words are one text), or the batch of --lote.
int runEndereco(Call &call) {
    AddressRequest request;
    request.format = call.format;
    request.batchFile = call.option("lote");
    request.uf = call.option("uf");
    if (!call.has("lote")) {
        request.text = call.args.join(QLatin1Char(' '));
        try {
            zlv::address::checkQuery(request.text);
        } catch (const LookupError &e) {
            return usageError(*call.io, e.message(), call.command);
        }
    }
    if (call.has("formato-entrada")) {
        if (call.option("formato-entrada") != QLatin1String("csv") || !call.has("lote"))
            return usageError(*call.io,
                              QStringLiteral("--formato-entrada só aceita csv, com --lote"),
                              call.command);
        request.csvInput = true;
    }
    if (call.has("limite")) {
        const std::optional<int> n = countOption(call, "limite", 1, zlv::address::kMaxLimit);
        if (!n) return kUsage;
        request.limit = *n;
    }
    if (call.has("tarefas")) {
        if (!call.has("lote"))
            return usageError(*call.io, QStringLiteral("--tarefas só vale com --lote"),
                              call.command);
        const std::optional<int> n = countOption(call, "tarefas", 1, zlv::kMaxWorkerThreads);
        if (!n) return kUsage;
        request.threads = *n;
    }
    if (!request.uf.isEmpty() &&
        (request.uf.size() != 2 || !request.uf[0].isLetter() || !request.uf[1].isLetter()))
        return usageError(*call.io, QStringLiteral("--uf precisa da sigla de uma UF (SP, RJ, ...)"),
                          call.command);
    Database db;
    if (!openDatabase(db, call)) return kDataError;
    return runAddress(*db.connection(), request, *call.io);
}

// --version: the program's version, and the data's as the about window
// shows it.
int runVersion(Call &call) {
    say(call.io->out, QStringLiteral("zlve (Zelvaro) %1\n").arg(QLatin1String(ZLV_VERSION)));
    Database db;
    if (!openDatabase(db, call)) return kDataError;
    try {
        Lookup lookup(db.connection());
        // The about window's version line.
        say(call.io->out, zlv::text::versionLine(lookup.dataVersion()) + QLatin1Char('\n'));
        const zlv::DataLinkFiles &inUse = zlv::dataLinkInUse();
        say(call.io->out,
            QStringLiteral("Dados: %1 (%2)\n")
                .arg(QFileInfo(inUse.udl).absoluteFilePath(), zlv::describeOrigin(inUse.origin)));
    } catch (const zlv::Error &e) {
        complain(*call.io, e.message());
        return kDataError;
    }
    return 0;
}

// Every argument must be text: valid UTF-8, no control characters, not
// overlong. Returns false after reporting the first that is not.
bool decodeArguments(const QList<QByteArray> &rawArgs, QStringList &args, Io &io) {
    for (int i = 0; i < rawArgs.size(); ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(rawArgs[i]);
        if (decoder.hasError()) {
            usageError(io, QStringLiteral("o argumento %1 não é texto UTF-8 válido").arg(i + 1));
            return false;
        }
        if (rawArgs[i].size() > 4096) {
            usageError(io, QStringLiteral("o argumento %1 é longo demais").arg(i + 1));
            return false;
        }
        args << text;
    }
    return true;
}

// Splits the words into options (by kOptions) and positional words.
// After the name of a subcommand that takes only its own options, any
// other option is unknown there. Returns false after reporting a usage
// error.
bool parseOptions(const QStringList &words, Call &call, QStringList &positional) {
    bool optionsEnded = false;
    const Command *strict = nullptr;
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            const Command *command = positional.isEmpty() ? findCommand(word) : nullptr;
            if (command && command->ownOptions) strict = command;
            positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = word == QLatin1String("-h")            ? QStringLiteral("help")
                       : word.startsWith(QLatin1String("--")) ? word.mid(2)
                                                              : QString();
        QString value;
        bool hasValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        const Option *option = findOption(name);
        if (!option || (!option->takesValue && hasValue) || (strict && !serves(*option, *strict))) {
            usageError(*call.io,
                       strict ? QStringLiteral("opção desconhecida para %1: %2")
                                    .arg(QLatin1String(strict->name), shown(word, 60))
                              : QStringLiteral("opção desconhecida: %1").arg(shown(word, 60)));
            return false;
        }
        if (!option->takesValue) {
            // A flag: given once or more, it is given.
            if (!call.options.contains(name)) {
                call.options.insert(name, QString());
                call.given << name;
            }
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= words.size()) {
                usageError(*call.io, QStringLiteral("a opção --%1 precisa de um valor").arg(name));
                return false;
            }
            value = words[++i];
        }
        if (call.options.contains(name)) {
            usageError(*call.io, QStringLiteral("a opção --%1 foi dada mais de uma vez").arg(name));
            return false;
        }
        // An empty value is never meant: it would silently search without
        // the option.
        if (value.isEmpty()) {
            usageError(*call.io, QStringLiteral("a opção --%1 precisa de um valor").arg(name));
            return false;
        }
        call.options.insert(name, value);
        call.given << name;
    }
    call.help = call.has("help");
    call.version = call.has("version");
    return true;
}

// The subcommand's options, argument count and numbers. Returns false
// after reporting a usage error.
bool checkUsage(Call &call) {
    const Command &command = *call.command;
    Io &io = *call.io;
    bool argumentsReplaced = false;
    for (const QString &name : call.given) {
        const Option &option = *findOption(name);
        if (!serves(option, command)) {
            usageError(io,
                       QStringLiteral("a opção --%1 não serve para %2")
                           .arg(name, QLatin1String(command.name)),
                       &command);
            return false;
        }
        if (option.noArguments) {
            if (!call.args.isEmpty()) {
                usageError(io, QString::fromUtf8(option.noArguments), &command);
                return false;
            }
            argumentsReplaced = true;
        }
    }
    const int count = static_cast<int>(call.args.size());
    if (!argumentsReplaced && (count < command.minArgs || count > command.maxArgs)) {
        usageError(io,
                   count < command.minArgs ? QStringLiteral("faltam argumentos")
                                           : QStringLiteral("argumentos demais"),
                   &command);
        return false;
    }
    // The sequence numbers that pick one of several places of a name.
    struct Number {
        const char *option;
        qint64 *value;
    };
    for (const Number &n : {Number{"numero", &call.place.localityNumber},
                            Number{"numero-bairro", &call.place.neighbourhoodNumber}}) {
        if (!call.has(n.option)) continue;
        const std::optional<qint64> v = zlv::lookup::parseSequenceNumber(call.option(n.option));
        if (!v) {
            usageError(
                io, zlv::text::positiveNumberNeeded(QStringLiteral("--") + QLatin1String(n.option)),
                &command);
            return false;
        }
        *n.value = *v;
    }
    call.place.uf = call.arg(0);
    call.place.locality = call.arg(1);
    return true;
}

// Input that can be checked without the database is checked first, so a
// bad CEP is a usage error even where there is no database.
void checkInput(Call &call) {
    // A path (configurar's) may be long; the words of a lookup may not.
    const int longest = call.command->run == runConfigurar || call.command->run == runHistorico
                            ? 4096
                        : call.command->run == runEndereco ? zlv::address::kMaxQueryLength
                                                           : zlv::lookup::kMaxTextLength;
    for (const QString &x : call.args)
        zlv::lookup::checkText(x, QStringLiteral("Argumento"), longest);
    if (call.command->check) call.command->check(call);
    if (call.has("tipo")) zlv::lookup::checkText(call.option("tipo"), QStringLiteral("Tipo"), 40);
}

}  // namespace

int run(const QList<QByteArray> &rawArgs, const QString &programDir, Io &io) {
    Call call;
    call.io = &io;
    call.programDir = programDir;
    QStringList words;
    if (!decodeArguments(rawArgs, words, io)) return kUsage;
    if (!parseOptions(words, call, call.args)) return kUsage;

    if (!call.args.isEmpty()) {
        call.command = findCommand(call.args.first());
        if (!call.command)
            return usageError(
                io,
                QStringLiteral("subcomando desconhecido: %1").arg(shown(call.args.first(), 40)));
        call.args.removeFirst();
    }
    if (call.help) {
        say(io.out, call.command ? commandHelp(*call.command) : generalHelp());
        return 0;
    }

    call.format = io.outIsTerminal ? Format::Table : Format::Jsonl;
    if (call.has("formato") && !parseFormat(call.option("formato"), &call.format)) {
        return usageError(io,
                          QStringLiteral("formato desconhecido: %1 (tabela, csv, json ou jsonl)")
                              .arg(call.option("formato").left(40)),
                          call.command);
    }
    try {
        if (call.has("udl"))
            zlv::lookup::checkText(call.option("udl"), QStringLiteral("--udl"), 4096);
        if (call.has("destino"))
            zlv::lookup::checkText(call.option("destino"), QStringLiteral("--destino"), 4096);
        if (call.has("historico"))
            zlv::lookup::checkText(call.option("historico"), QStringLiteral("--historico"), 4096);
    } catch (const LookupError &e) {
        return lookupError(io, e);
    }
    if (call.version) return runVersion(call);
    if (!call.command) return usageError(io, QStringLiteral("falta o subcomando"));

    if (!checkUsage(call)) return kUsage;
    try {
        checkInput(call);
    } catch (const LookupError &e) {
        return lookupError(io, e);
    }
    return call.command->run ? call.command->run(call) : runLookup(call);
}

}  // namespace zlve
