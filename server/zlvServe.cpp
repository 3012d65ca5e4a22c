/*
 * Turns the command line into a running server in a fixed order: options, data link, connections,
 * listening socket, request loop. Each stage ends the function with its own status on failure, so
 * no later stage sees half-made input. The database connections are made one per thread on the
 * calling thread, and each is wrapped in a Router that owns it. The Server then takes all the
 * routers and runs them until its loop returns. Errors, notices and the listening line go to
 * stderr; stdout gets nothing but the help text.
 */
#include "zlvServe.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "zlvAccessCache.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvHttpServer.h"
#include "zlvLookup.h"
#include "zlvRouter.h"
#include "zlvSettings.h"

namespace zlv::server {

// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this file. Nothing ties the defaults quoted in the text to the code, so a
// changed default or option must be changed here by hand too.
const char kServeHelp[] =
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
    "  --endereco ENDEREÇO  onde escutar (padrão: 127.0.0.1; 0.0.0.0 para a rede)\n"
    "  --porta N            a porta TCP (padrão: 8080; 0: uma livre, mostrada)\n"
    "  --tarefas N          tarefas de atendimento (padrão: uma por núcleo)\n"
    "  --conexoes N         conexões abertas ao mesmo tempo; as demais são\n"
    "                       recusadas na hora com 503 (padrão: 10000)\n"
    "  --silencioso         sem a linha por pedido na saída de erros\n"
    "  --udl ARQUIVO        o vínculo de dados (padrão: o primeiro ZLVE.udl de\n"
    "                       ~/.config/zelvaro, /etc/zelvaro, a pasta do\n"
    "                       programa, o banco de exemplo); ZLVE.ini ao lado\n"
    "                       dele, ou do programa\n"
    "\n"
    "SIGTERM encerra: para de aceitar conexões, termina os pedidos em curso e\n"
    "sai com 0.\n";

namespace {

void complain(const QString &message) {
    std::fprintf(stderr, "zlve: %s\n", message.toUtf8().constData());
}

// Returns the status as well as printing, so that a failed check in the option loop can leave with
// a single return statement.
int usage(const QString &message) {
    complain(message);
    std::fprintf(stderr, "Veja: zlve serve --help\n");
    return 2;
}

// Writes *value only on success. toInt refuses empty, non-numeric and overflowing text, and both
// bounds are inclusive. The digit loop then refuses signed forms that toInt takes: "+80" converts
// to 80 and "-0" to 0, yet neither passes.
bool parseCount(const QString &text, int min, int max, int *value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    *value = v;
    return true;
}

}  // namespace

int serveCommand(const QStringList &args, const QString &programDir) {
    ServerOptions options;
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown, and zero threads would mean no
    // connection and no router.
    if (threads <= 0) threads = 1;
    QString udl;
    QStringList used;
    // Options take effect strictly from left to right, so a bad option before --help ends in a
    // usage error, while --help after good ones prints the help. An option's value is consumed
    // before it is looked at: in "--udl --help" the second word is the path.
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(kServeHelp, stdout);
            return 0;
        }
        if (arg == QLatin1String("--silencioso")) {
            options.accessLog = false;
            continue;
        }
        // Splits "--porta=8080" into name "porta" and value "8080". An argument without the
        // leading dashes gets an empty name, which is not in the list below and so ends as an
        // unknown option.
        QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : QString();
        QString value;
        const int eq = name.indexOf(QLatin1Char('='));
        // Kept apart from the value itself, so that "--udl=" counts as an empty value given and
        // does not swallow the next argument.
        bool hasValue = false;
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        static const QStringList kValued{"endereco", "porta", "tarefas", "conexoes", "udl"};
        if (!kValued.contains(name)) {
            QString shown = arg.left(60);
            // Control characters in the argument, such as a newline or an escape, would otherwise
            // act on the terminal or split the message.
            for (QChar &c : shown) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
            }
            return usage(QStringLiteral("opção desconhecida para serve: %1").arg(shown));
        }
        if (!hasValue) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("a opção --%1 precisa de um valor").arg(name));
            // Moves the loop's own index, so the value is not read again as an option.
            value = args[++i];
        }
        // Both spellings have been reduced to the bare name by now, so "--porta 80 --porta=81" is
        // refused as well.
        if (used.contains(name))
            return usage(QStringLiteral("a opção --%1 foi dada mais de uma vez").arg(name));
        used << name;
        int n = 0;
        if (name == QLatin1String("endereco")) {
            options.address = value.toStdString();
        } else if (name == QLatin1String("porta")) {
            if (!parseCount(value, 0, 65535, &n))
                return usage(QStringLiteral("--porta precisa de um número de 0 a 65535"));
            options.port = static_cast<unsigned short>(n);
        } else if (name == QLatin1String("tarefas")) {
            if (!parseCount(value, 1, 256, &n))
                return usage(QStringLiteral("--tarefas precisa de um número de 1 a 256"));
            threads = n;
        } else if (name == QLatin1String("conexoes")) {
            if (!parseCount(value, 1, 1000000, &n))
                return usage(QStringLiteral("--conexoes precisa de um número de 1 a 1000000"));
            options.maxConnections = n;
        } else {
            // Only "udl" can get here, since the list above let the name through. A name added to
            // that list without its own branch would be taken for the data link path.
            udl = value;
        }
    }

    // The data link as the program and zlve find it: --udl, the user's
    // choice, /etc/zelvaro (the unit's), beside the program, the sample.
    const zlv::DataLinkFiles files = zlv::findDataLink(zlv::dataLinkPlaces(udl, programDir));
    // These references point into files, which must live as long as the loop that opens the
    // connections.
    const QString &udlPath = files.udl;
    const QString &ini = files.settings;
    // The producer's Access file is served through its converted copy.
    zlv::Connection::setAccessOpener([](const QString &accessPath) {
        // Has to be registered before the first openAddressDatabase below, as that call may
        // already meet an Access file.
        zlv::access::CacheOptions cache;
        cache.notice = [](const QString &message) { complain(message); };
        return zlv::access::convertedCopy(accessPath, cache);
    });

    std::vector<std::unique_ptr<Router>> routers;
    try {
        // Every connection is opened here, before any worker runs: opening
        // makes the settings and the search-key table the process's own.
        for (int i = 0; i < threads; ++i) {
            auto connection = std::make_unique<zlv::Connection>();
            zlv::openAddressDatabase(*connection, udlPath, ini);
            // Checked on the first connection alone, so the notice appears once and not once a
            // thread.
            if (i == 0 && zlv::isSampleDatabase(*connection)) complain(zlv::sampleServiceNotice());
            routers.push_back(std::make_unique<Router>(std::move(connection)));
        }
    } catch (const zlv::Error &e) {
        complain(e.message());
        // The routers made before the failure are destroyed on the way out, and their connections
        // with them.
        return 3;
    }

    // The server owns the routers from here on; the local vector must not be used again.
    Server server(options, std::move(routers));
    try {
        server.listen();
    } catch (const std::exception &e) {
        complain(QString::fromUtf8(e.what()));
        return 3;
    }
    // Printed after listen has succeeded, and with server.port() in place of the requested number,
    // because with --porta 0 the real port is known only then.
    std::fprintf(stderr, "zlve serve: escutando em http://%s:%u/ (%d tarefas)\n",
                 options.address.c_str(), server.port(), threads);
    std::fflush(stderr);
    server.run();
    return 0;
}

}  // namespace zlv::server
