// zlve-makedb: writes the address database, ZLVE.udl and ZLVE.ini from plain
// CSV files or from the sample synthesiser.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "zlvError.h"
#include "zlvMakeDb.h"
#include "zlvSynth.h"
#include "zlvToolLines.h"

namespace {

// Turns the command line into one run of the producer. Plain data comes either from a CSV folder
// or from the synthesiser, and then goes to a CSV export, to the database writer, or to both.
// Settings start from the defaults and may be replaced by a file in a CSV run. The exit code is 0
// for success or help, 1 for a zlv::Error raised while working, and 2 for a command line that
// cannot be used.
const char kUsage[] =
    "Uso:\n"
    "  zlve-makedb --csv PASTA [--settings ARQUIVO] PASTA_SAIDA\n"
    "      Lê PASTA/<TABELA>.csv (um arquivo por tabela, cabeçalho com os nomes\n"
    "      das colunas, CEPs às claras com 8 dígitos) e grava PASTA_SAIDA/ZLVE.db,\n"
    "      ZLVE.udl e ZLVE.ini. As configurações (senha, tabela de códigos da\n"
    "      chave de busca, fabricante) vêm de ARQUIVO, ou de PASTA/ZLVE.ini, ou\n"
    "      as do exemplo.\n"
    "  zlve-makedb --sample [--profile sample|national] [--seed N]\n"
    "              [--export-csv PASTA] [PASTA_SAIDA]\n"
    "      Gera os dados de endereços de exemplo; grava o banco de dados em\n"
    "      PASTA_SAIDA e/ou os dados às claras como arquivos CSV em PASTA.\n"
    "Opções:\n"
    "  --quiet    sem linhas de progresso\n";

using zlv::makedb::printLine;

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString csvDir, settingsFile, exportDir, outDir;
    bool sample = false, quiet = false;
    zlv::makedb::SynthOptions synth;

    // Takes the argument after option i and moves the loop's own index past it, so the value is
    // not read again as an option or as the output folder. An option in last place ends the
    // program with code 2.
    auto value = [&](int &i) -> QString {
        if (i + 1 >= args.size()) {
            printLine(QStringLiteral("zlve-makedb: %1 precisa de um valor").arg(args[i]));
            std::exit(2);
        }
        return args[++i];
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--csv")) {
            csvDir = value(i);
        } else if (a == QLatin1String("--settings")) {
            settingsFile = value(i);
        } else if (a == QLatin1String("--sample")) {
            sample = true;
        } else if (a == QLatin1String("--profile")) {
            synth.profile = value(i);
        } else if (a == QLatin1String("--seed")) {
            bool ok = false;
            // Without the ok flag, text that is no number would quietly become seed 0.
            synth.seed = value(i).toULongLong(&ok);
            if (!ok) {
                printLine(QStringLiteral("zlve-makedb: --seed precisa de um número inteiro"));
                return 2;
            }
        } else if (a == QLatin1String("--export-csv")) {
            exportDir = value(i);
        } else if (a == QLatin1String("--quiet")) {
            quiet = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.startsWith(QLatin1String("--")) || !outDir.isEmpty()) {
            printLine(QStringLiteral("zlve-makedb: argumento inesperado: %1").arg(a));
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            outDir = a;
        }
    }
    // The first test is true when both sources are given or neither is: sample and "no CSV folder"
    // must differ. The others ask for somewhere to write, and a CSV run needs the output folder
    // itself, so --csv with just --export-csv is refused while --sample with it is enough.
    if (sample == !csvDir.isEmpty() || (outDir.isEmpty() && exportDir.isEmpty()) ||
        (!csvDir.isEmpty() && outDir.isEmpty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    try {
        zlv::makedb::Options options;
        options.settings = zlv::makedb::defaultSettings();
        if (!quiet) options.progress = printLine;
        zlv::makedb::PlainData data;
        if (sample) {
            if (!quiet) synth.progress = printLine;
            data = zlv::makedb::synthesise(synth);
        } else {
            // An explicit --settings wins; the folder's own ZLVE.ini is looked for when none was
            // named, and without either the defaults stay.
            if (settingsFile.isEmpty() && QFileInfo::exists(QDir(csvDir).filePath("ZLVE.ini"))) {
                settingsFile = QDir(csvDir).filePath("ZLVE.ini");
            }
            if (!settingsFile.isEmpty()) options.settings = zlv::Settings::load(settingsFile);
            data = zlv::makedb::readCsvDirectory(csvDir);
        }
        // The export comes before writeDatabase, so the CSV files are there to look at even when
        // that call then refuses the data.
        if (!exportDir.isEmpty()) {
            zlv::makedb::writeCsvDirectory(data, exportDir);
            if (!quiet)
                printLine(QStringLiteral("Dados às claras gravados como CSV em %1").arg(exportDir));
        }
        if (!outDir.isEmpty()) zlv::makedb::writeDatabase(data, outDir, options);
    } catch (const zlv::Error &e) {
        printLine(QStringLiteral("zlve-makedb: ") + e.message());
        return 1;
    }
    return 0;
}
