// zlve's subcommands. Arguments are checked before anything is searched:
// valid UTF-8, no control characters, no overlong text. Everything the user
// gives reaches the database as a bound parameter of a statement of
// zlv::sql, through zlv::lookup.
#include "zlveCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "zlvAccessCache.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvSettings.h"
#include "zlveBatch.h"

#ifndef ZLV_VERSION
#define ZLV_VERSION "0"
#endif

namespace zlve {

using zlv::lookup::LookupError;
using zlv::lookup::Place;
using zlv::lookup::Row;

namespace {

// --- help ----------------------------------------------------------------------

const char kGeneralHelp[] =
    "uso: zlve [OPÇÕES] SUBCOMANDO [ARGUMENTOS]\n"
    "\n"
    "Consultas de CEP no banco de endereços do Zelvaro, as mesmas das telas do\n"
    "programa, para scripts e máquinas sem tela.\n"
    "\n"
    "Subcomandos:\n"
    "  cep CEP                          o que o CEP identifica (8 dígitos, ou os 3\n"
    "                                   primeiros ou mais); hífen permitido\n"
    "  cep --lote ARQUIVO|-             um CEP por linha, um resultado por linha\n"
    "  logradouro UF LOCALIDADE TEXTO [--tipo TIPO]\n"
    "                                   logradouros pelo nome (e os grandes usuários\n"
    "                                   e unidades neles); localidade de CEP único\n"
    "                                   responde logo, sem TEXTO\n"
    "  bairro UF LOCALIDADE BAIRRO      logradouros de um bairro\n"
    "  grande-usuario UF LOCALIDADE [NOME]\n"
    "  unidade UF LOCALIDADE [NOME]     unidades operacionais e suas caixas postais\n"
    "  caixa-postal UF LOCALIDADE NUMERO\n"
    "                                   a unidade que tem a caixa postal\n"
    "  cpc UF LOCALIDADE                caixas postais comunitárias\n"
    "  faixa UF [LOCALIDADE [BAIRRO]]   faixas de CEP\n"
    "  ufs                              as UFs\n"
    "  localidades UF [TEXTO]           localidades da UF (com seus números)\n"
    "  bairros UF LOCALIDADE            bairros da localidade (com seus números)\n"
    "\n"
    "Localidades e bairros são escritos como o usuário escreve: maiúsculas e\n"
    "acentos não importam (\"sao paulo\" acha \"São Paulo\"). Quando um nome\n"
    "corresponde a mais de uma, a lista delas é mostrada; escolha uma com\n"
    "--numero N (localidade) ou --numero-bairro N (bairro).\n"
    "\n"
    "Opções:\n"
    "  --formato tabela|csv|json|jsonl  formato da saída; padrão: tabela num\n"
    "                                   terminal, jsonl fora dele\n"
    "  --udl ARQUIVO                    o arquivo de vínculo de dados (padrão: ZLVE.udl\n"
    "                                   ao lado do programa); ZLVE.ini é lido ao lado\n"
    "                                   dele, ou ao lado do programa\n"
    "  --numero N, --numero-bairro N    escolhem uma localidade / um bairro pelo número\n"
    "  -h, --help                       esta ajuda; zlve SUBCOMANDO --help para um\n"
    "  --version                        versão do programa e dos dados\n"
    "\n"
    "Situação de saída: 0 encontrado, 1 nada encontrado, 2 erro de uso ou entrada\n"
    "inválida, 3 erro no banco de dados ou nas configurações.\n";

struct Command {
    const char *name;
    int minArgs;
    int maxArgs;
    const char *options;  // the subcommand's own options, blank-separated
    const char *help;
};

const Command kCommands[] = {
    {"cep", 0, 1, "lote",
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
     "CEP dá um registro com \"erro\" e a leitura continua.\n"},
    {"logradouro", 2, 3, "tipo numero",
     "uso: zlve logradouro UF LOCALIDADE TEXTO [--tipo TIPO] [--numero N]\n"
     "\n"
     "Os logradouros da localidade cujo nome sem acentos contém TEXTO (uma só letra:\n"
     "o nome inteiro), no máximo 200, por nome; depois os grandes usuários e as\n"
     "unidades operacionais desses logradouros. Numa localidade de CEP único, o CEP\n"
     "dela é a resposta e TEXTO não é preciso. Em Brasília a busca cobre toda a UF;\n"
     "num distrito, os logradouros do município a que ele pertence. --tipo restringe\n"
     "ao tipo de logradouro (Rua, Avenida, ...).\n"},
    {"bairro", 3, 3, "numero numero-bairro",
     "uso: zlve bairro UF LOCALIDADE BAIRRO [--numero N] [--numero-bairro N]\n"
     "\n"
     "Os logradouros que começam ou terminam no bairro, por nome. Só localidades com\n"
     "CEP por logradouro têm bairros; um distrito usa os bairros do seu município.\n"},
    {"grande-usuario", 2, 3, "numero",
     "uso: zlve grande-usuario UF LOCALIDADE [NOME] [--numero N]\n"
     "\n"
     "Os grandes usuários da localidade, por nome, com endereço, bairro e CEP; NOME\n"
     "deixa só os que o contêm (maiúsculas e acentos não importam).\n"},
    {"unidade", 2, 3, "numero",
     "uso: zlve unidade UF LOCALIDADE [NOME] [--numero N]\n"
     "\n"
     "As unidades operacionais da localidade, por nome, com endereço, bairro, CEP e,\n"
     "para as que têm caixa postal, as faixas de números das caixas.\n"},
    {"caixa-postal", 3, 3, "numero",
     "uso: zlve caixa-postal UF LOCALIDADE NUMERO [--numero N]\n"
     "\n"
     "A unidade operacional da localidade que tem a caixa postal NUMERO (até 8\n"
     "algarismos), com endereço, bairro e CEP.\n"},
    {"cpc", 2, 2, "numero",
     "uso: zlve cpc UF LOCALIDADE [--numero N]\n"
     "\n"
     "As caixas postais comunitárias da localidade, por nome, com endereço, CEP e as\n"
     "faixas de números das caixas.\n"},
    {"faixa", 1, 3, "numero numero-bairro",
     "uso: zlve faixa UF [LOCALIDADE [BAIRRO]] [--numero N] [--numero-bairro N]\n"
     "\n"
     "As faixas de CEP da UF, ou da localidade, ou do bairro (estas na sua ordem).\n"},
    {"ufs", 0, 0, "", "uso: zlve ufs\n\nAs UFs, por sigla.\n"},
    {"localidades", 1, 2, "",
     "uso: zlve localidades UF [TEXTO]\n"
     "\n"
     "As localidades da UF, por nome, com número, tipo, município de subordinação e,\n"
     "para as de CEP único, o CEP; TEXTO deixa só as que o contêm.\n"},
    {"bairros", 2, 2, "numero",
     "uso: zlve bairros UF LOCALIDADE [--numero N]\n"
     "\n"
     "Os bairros da localidade, por nome, com seus números (para --numero-bairro).\n"},
};

const Command *findCommand(const QString &name) {
    for (const Command &c : kCommands) {
        if (name == QLatin1String(c.name)) return &c;
    }
    return nullptr;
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

void listCandidates(Io &io, const QList<Row> &candidates) {
    for (const Row &c : candidates) {
        QString line = QStringLiteral("  %1  ").arg(plainText(c.get(QStringLiteral("numero"))), 6);
        const QString nome = c.has(QStringLiteral("localidade"))
                                 ? c.get(QStringLiteral("localidade")).toString()
                                 : c.get(QStringLiteral("bairro")).toString();
        line += nome;
        QStringList extra;
        if (c.has(QStringLiteral("tipo_localidade")))
            extra << c.get(QStringLiteral("tipo_localidade")).toString();
        if (c.has(QStringLiteral("subordinacao")))
            extra << QStringLiteral("de ") + c.get(QStringLiteral("subordinacao")).toString();
        if (!extra.isEmpty()) line += QStringLiteral(" (") + extra.join(QStringLiteral(", ")) + ')';
        say(io.err, line + QLatin1Char('\n'));
    }
}

int lookupError(Io &io, const LookupError &e) {
    complain(io, e.message());
    if (!e.candidates().isEmpty()) {
        if (e.kind() == LookupError::NotFound) say(io.err, QStringLiteral("Parecidas:\n"));
        listCandidates(io, e.candidates());
    }
    return e.kind() == LookupError::NotFound ? kNothingFound : kUsage;
}

// The CSV header of each subcommand: every field its rows may have.
QStringList columnsOf(const QString &command, bool batch) {
    const QStringList place{QStringLiteral("localidade"), QStringLiteral("uf")};
    QStringList cols;
    if (command == QLatin1String("cep") || command == QLatin1String("logradouro")) {
        cols = QStringList{"tipo",   "cep",          "logradouro", "nome", "endereco",
                           "bairro", "bairro_final", "localidade", "uf",   "tipo_localidade"};
        if (command == QLatin1String("logradouro")) cols << QStringLiteral("subordinacao");
        if (batch) cols = QStringList{"linha", "entrada", "encontrados", "erro"} + cols;
    } else if (command == QLatin1String("bairro")) {
        cols = QStringList{"tipo", "cep", "logradouro", "bairro", "bairro_final", "uf"};
    } else if (command == QLatin1String("grande-usuario")) {
        cols = QStringList{"tipo", "cep", "nome", "endereco", "bairro"} + place;
    } else if (command == QLatin1String("unidade")) {
        cols = QStringList{"tipo", "cep", "nome", "endereco", "bairro"} + place +
               QStringList{"caixa_postal", "faixas_caixa_postal"};
    } else if (command == QLatin1String("caixa-postal")) {
        cols = QStringList{"tipo", "cep", "nome", "endereco", "bairro"} + place +
               QStringList{"caixa_postal_numero"};
    } else if (command == QLatin1String("cpc")) {
        cols = QStringList{"tipo", "cep", "nome", "endereco"} + place + QStringList{"faixas"};
    } else if (command == QLatin1String("faixa")) {
        cols = QStringList{"tipo", "uf", "localidade", "bairro", "cep_inicial", "cep_final"};
    } else if (command == QLatin1String("ufs")) {
        cols = QStringList{"uf", "nome"};
    } else if (command == QLatin1String("localidades")) {
        cols = QStringList{"numero", "localidade", "uf", "tipo_localidade", "subordinacao", "cep"};
    } else if (command == QLatin1String("bairros")) {
        cols = QStringList{"numero", "bairro", "uf"};
    }
    return cols;
}

QString nothingFoundText(const QString &command) {
    if (command == QLatin1String("cep"))
        return QStringLiteral("Nenhum Logradouro localizado para o CEP informado.");
    if (command == QLatin1String("logradouro"))
        return QStringLiteral("Não foi encontrado CEP, para o logradouro informado.");
    if (command == QLatin1String("bairro"))
        return QStringLiteral("Não existe logradouros, para este bairro.");
    if (command == QLatin1String("grande-usuario"))
        return QStringLiteral("Nenhum grande usuário encontrado.");
    if (command == QLatin1String("unidade"))
        return QStringLiteral("Nenhuma unidade operacional encontrada.");
    if (command == QLatin1String("cpc"))
        return QStringLiteral("Nenhuma caixa postal comunitária encontrada.");
    if (command == QLatin1String("faixa"))
        return QStringLiteral("Nenhuma faixa de CEP encontrada.");
    if (command == QLatin1String("localidades"))
        return QStringLiteral("Nenhuma localidade encontrada.");
    if (command == QLatin1String("bairros")) return QStringLiteral("Nenhum bairro encontrado.");
    return QStringLiteral("Nada encontrado.");
}

// --- the database ------------------------------------------------------------

// Settings, code table and connection, as the program opens them at
// start-up; a failure raises zlv::Error with the text the program shows.
class Database {
public:
    void open(const QString &programDir, const QString &udl) {
        QString udlPath =
            udl.isEmpty() ? QDir(programDir).filePath(QLatin1String(zlv::kUdlFileName)) : udl;
        QString ini = QDir(programDir).filePath(QLatin1String(zlv::kSettingsFileName));
        if (!udl.isEmpty()) {
            const QString beside =
                QFileInfo(udl).absoluteDir().filePath(QLatin1String(zlv::kSettingsFileName));
            if (QFileInfo::exists(beside)) ini = beside;
        }
        // The producer's Access file opens through its converted copy, the
        // one the window program keeps (made here when there is none yet).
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
        zlv::openAddressDatabase(m_connection, udlPath, ini);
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

// --- arguments -----------------------------------------------------------------

struct Arguments {
    QStringList positional;
    QString formato;
    QString udl;
    QString lote;
    QString tipo;
    QString numero;
    QString numeroBairro;
    QStringList used;  // the options given, by name
    bool formatoSet = false;
    bool udlSet = false;
    bool loteSet = false;
    bool tipoSet = false;
    bool help = false;
    bool version = false;
};

// A positive sequence number given to --numero / --numero-bairro.
bool parseNumber(const QString &text, qint64 *value) {
    if (text.isEmpty() || text.size() > 18) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    *value = text.toLongLong();
    return *value > 0;
}

// --- the batch -----------------------------------------------------------------

int runBatch(zlv::lookup::Lookup &lookup, const QString &file, Writer &writer, Io &io) {
    int fd = io.inputFd;
    bool own = false;
    if (file != QLatin1String("-")) {
        const QByteArray path = QFile::encodeName(file);
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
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
        Row record;
        record.values.reserve(5);
        record.values.append({QStringLiteral("linha"), number});
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(bytes);
        QString error;
        if (decoder.hasError()) {
            error = QStringLiteral("a linha não é texto UTF-8 válido");
        } else if (overlong) {
            error = QStringLiteral("linha longa demais");
        }
        const QString entrada = text.trimmed();
        record.values.append({QStringLiteral("entrada"), entrada});
        QList<Row> results;
        if (error.isEmpty() && !entrada.isEmpty()) {
            try {
                const QString digits = zlv::lookup::cepDigits(entrada);
                if (digits.size() != 8) {
                    error = QStringLiteral("CEP inválido: \"%1\" (um CEP tem oito dígitos)")
                                .arg(entrada);
                } else {
                    if (!read || readLines >= kLinesPerRead) {
                        read.reset();
                        read.emplace(*lookup.connection());
                        readLines = 0;
                    }
                    ++readLines;
                    results = lookup.byCep(digits);
                }
            } catch (const LookupError &e) {
                error = e.message();
            }
        }
        if (!results.isEmpty()) anyFound = true;
        record.values.append({QStringLiteral("encontrados"), static_cast<qint64>(results.size())});
        record.values.append(
            {QStringLiteral("erro"), error.isEmpty() ? QVariant() : QVariant(error)});
        record.values.append({QStringLiteral("resultados"), QVariant::fromValue(results)});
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
        const QList<Row> results = record.get(QStringLiteral("resultados")).value<QList<Row>>();
        for (const zlv::lookup::Value &v : record.values) {
            if (v.name != QLatin1String("resultados")) flat.values << v;
        }
        if (!results.isEmpty()) {
            flat.set(QStringLiteral("tipo"), results.first().tipo);
            for (const zlv::lookup::Value &v : results.first().values) flat.values << v;
        }
        m_inner->row(flat);
    }
    void flush() override { m_inner->flush(); }
    void finish() override { m_inner->finish(); }

private:
    std::unique_ptr<Writer> m_inner;
};

}  // namespace

int run(const QList<QByteArray> &rawArgs, const QString &programDir, Io &io) {
    // Every argument must be text: valid UTF-8, no control characters.
    QStringList args;
    for (int i = 0; i < rawArgs.size(); ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(rawArgs[i]);
        if (decoder.hasError())
            return usageError(io,
                              QStringLiteral("o argumento %1 não é texto UTF-8 válido").arg(i + 1));
        if (rawArgs[i].size() > 4096)
            return usageError(io, QStringLiteral("o argumento %1 é longo demais").arg(i + 1));
        args << text;
    }

    Arguments a;
    static const QStringList kValued{"formato", "udl", "lote", "tipo", "numero", "numero-bairro"};
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            a.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            a.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            a.version = true;
            continue;
        }
        QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : QString();
        QString value;
        bool hasValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        if (!kValued.contains(name)) {
            QString shown = arg.left(60);
            for (QChar &c : shown) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
            }
            return usageError(io, QStringLiteral("opção desconhecida: %1").arg(shown));
        }
        if (!hasValue) {
            if (i + 1 >= args.size())
                return usageError(io, QStringLiteral("a opção --%1 precisa de um valor").arg(name));
            value = args[++i];
        }
        if (a.used.contains(name))
            return usageError(io,
                              QStringLiteral("a opção --%1 foi dada mais de uma vez").arg(name));
        a.used << name;
        if (name == QLatin1String("formato")) {
            a.formato = value;
            a.formatoSet = true;
        } else if (name == QLatin1String("udl")) {
            a.udl = value;
            a.udlSet = true;
        } else if (name == QLatin1String("lote")) {
            a.lote = value;
            a.loteSet = true;
        } else if (name == QLatin1String("tipo")) {
            a.tipo = value;
            a.tipoSet = true;
        } else if (name == QLatin1String("numero")) {
            a.numero = value;
        } else {
            a.numeroBairro = value;
        }
    }

    const Command *command = nullptr;
    if (!a.positional.isEmpty()) {
        command = findCommand(a.positional.first());
        if (!command) {
            QString shown = a.positional.first().left(40);
            for (QChar &c : shown) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
            }
            return usageError(io, QStringLiteral("subcomando desconhecido: %1").arg(shown));
        }
        a.positional.removeFirst();
    }
    if (a.help) {
        say(io.out, QString::fromUtf8(command ? command->help : kGeneralHelp));
        return 0;
    }

    Format format = io.outIsTerminal ? Format::Table : Format::Jsonl;
    if (a.formatoSet && !parseFormat(a.formato, &format)) {
        return usageError(io,
                          QStringLiteral("formato desconhecido: %1 (tabela, csv, json ou jsonl)")
                              .arg(a.formato.left(40)),
                          command);
    }
    try {
        if (a.udlSet) zlv::lookup::checkText(a.udl, QStringLiteral("--udl"), 4096);
    } catch (const LookupError &e) {
        return lookupError(io, e);
    }

    Database db;
    if (a.version) {
        say(io.out, QStringLiteral("zlve (Zelvaro) %1\n").arg(QLatin1String(ZLV_VERSION)));
        try {
            db.open(programDir, a.udl);
            zlv::lookup::Lookup lookup(db.connection());
            const QString versao = lookup.dataVersion();
            // The about window's version line: its design text without data.
            say(io.out,
                QStringLiteral("Versão: 2015 ") +
                    (versao.isEmpty() ? QStringLiteral("0701") : QStringLiteral("- ") + versao) +
                    QLatin1Char('\n'));
        } catch (const zlv::Error &e) {
            complain(io, e.message());
            return kDataError;
        }
        return 0;
    }
    if (!command) return usageError(io, QStringLiteral("falta o subcomando"));

    // Options and argument counts of the subcommand.
    const QStringList own =
        QString::fromLatin1(command->options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &name : a.used) {
        if (name == QLatin1String("formato") || name == QLatin1String("udl")) continue;
        if (!own.contains(name))
            return usageError(io,
                              QStringLiteral("a opção --%1 não serve para %2")
                                  .arg(name, QLatin1String(command->name)),
                              command);
    }
    const bool batch = a.loteSet;
    const int count = a.positional.size();
    if (batch && count > 0)
        return usageError(io, QStringLiteral("com --lote, não informe um CEP"), command);
    if (!batch && (count < std::max(command->minArgs,
                                    QLatin1String(command->name) == QLatin1String("cep") ? 1 : 0) ||
                   count > command->maxArgs)) {
        return usageError(io,
                          count < command->minArgs || count == 0
                              ? QStringLiteral("faltam argumentos")
                              : QStringLiteral("argumentos demais"),
                          command);
    }
    Place place;
    if (!a.numero.isEmpty() && !parseNumber(a.numero, &place.localityNumber))
        return usageError(io, QStringLiteral("--numero precisa de um número positivo"), command);
    if (!a.numeroBairro.isEmpty() && !parseNumber(a.numeroBairro, &place.neighbourhoodNumber))
        return usageError(io, QStringLiteral("--numero-bairro precisa de um número positivo"),
                          command);

    const QString name = QLatin1String(command->name);
    const QStringList &p = a.positional;
    auto arg = [&p](int i) { return i < p.size() ? p[i] : QString(); };

    // Input that can be checked without the database is checked first, so
    // a bad CEP is a usage error even where there is no database.
    QString digits;
    try {
        for (const QString &x : p) zlv::lookup::checkText(x, QStringLiteral("Argumento"));
        if (name == QLatin1String("cep") && !batch) digits = zlv::lookup::cepDigits(arg(0));
        if (name == QLatin1String("caixa-postal")) zlv::lookup::boxNumber(arg(2));
        if (a.tipoSet) zlv::lookup::checkText(a.tipo, QStringLiteral("Tipo"), 40);
    } catch (const LookupError &e) {
        return lookupError(io, e);
    }

    try {
        db.open(programDir, a.udl);
    } catch (const zlv::Error &e) {
        complain(io, e.message());
        return kDataError;
    }

    std::unique_ptr<Writer> writer = Writer::create(format, *io.out, columnsOf(name, batch));
    if (batch && (format == Format::Csv || format == Format::Table))
        writer = std::make_unique<FlatteningWriter>(std::move(writer));

    try {
        zlv::lookup::Lookup lookup(db.connection());
        if (batch) return runBatch(lookup, a.lote, *writer, io);

        place.uf = arg(0);
        place.locality = arg(1);
        QList<Row> rows;
        if (name == QLatin1String("cep")) {
            rows = lookup.byCep(digits);
        } else if (name == QLatin1String("logradouro")) {
            rows = lookup.streets(place, arg(2), a.tipo);
        } else if (name == QLatin1String("bairro")) {
            place.neighbourhood = arg(2);
            rows = lookup.neighbourhoodStreets(place);
        } else if (name == QLatin1String("grande-usuario")) {
            rows = lookup.largeUsers(place, arg(2));
        } else if (name == QLatin1String("unidade")) {
            rows = lookup.units(place, arg(2));
        } else if (name == QLatin1String("caixa-postal")) {
            rows = lookup.poBoxUnit(place, arg(2));
        } else if (name == QLatin1String("cpc")) {
            rows = lookup.communityBoxes(place);
        } else if (name == QLatin1String("faixa")) {
            place.neighbourhood = arg(2);
            rows = lookup.ranges(place);
        } else if (name == QLatin1String("ufs")) {
            rows = lookup.ufs();
        } else if (name == QLatin1String("localidades")) {
            rows = lookup.localities(arg(0), arg(1));
        } else if (name == QLatin1String("bairros")) {
            rows = lookup.neighbourhoods(place);
        }
        for (const Row &row : rows) writer->row(row);
        writer->finish();
        if (rows.isEmpty()) {
            complain(io, nothingFoundText(name));
            return kNothingFound;
        }
        return kFound;
    } catch (const LookupError &e) {
        writer->finish();
        return lookupError(io, e);
    } catch (const zlv::Error &e) {
        writer->flush();
        complain(io, e.message());
        return kDataError;
    }
}

}  // namespace zlve
