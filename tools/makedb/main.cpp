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

const char kUsage[] =
    "Usage:\n"
    "  zlve-makedb --csv DIR [--settings FILE] OUTDIR\n"
    "      Reads DIR/<TABLE>.csv (one file per table, header of column names,\n"
    "      CEPs in the clear as 8 digits) and writes OUTDIR/ZLVE.db, ZLVE.udl\n"
    "      and ZLVE.ini. The settings (pass phrase, search-key code table,\n"
    "      maker) come from FILE, else DIR/ZLVE.ini, else the sample's.\n"
    "  zlve-makedb --sample [--profile sample|national] [--seed N]\n"
    "              [--export-csv DIR] [OUTDIR]\n"
    "      Synthesises the sample address data; writes the database to OUTDIR\n"
    "      and/or the plain data as CSV files to DIR.\n"
    "Options:\n"
    "  --quiet    no progress lines\n";

using zlv::makedb::printLine;

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString csvDir, settingsFile, exportDir, outDir;
    bool sample = false, quiet = false;
    zlv::makedb::SynthOptions synth;

    auto value = [&](int &i) -> QString {
        if (i + 1 >= args.size()) {
            printLine(QStringLiteral("zlve-makedb: %1 needs a value").arg(args[i]));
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
            synth.seed = value(i).toULongLong(&ok);
            if (!ok) {
                printLine(QStringLiteral("zlve-makedb: --seed needs a whole number"));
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
            printLine(QStringLiteral("zlve-makedb: unexpected argument %1").arg(a));
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            outDir = a;
        }
    }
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
            if (settingsFile.isEmpty() && QFileInfo::exists(QDir(csvDir).filePath("ZLVE.ini"))) {
                settingsFile = QDir(csvDir).filePath("ZLVE.ini");
            }
            if (!settingsFile.isEmpty()) options.settings = zlv::Settings::load(settingsFile);
            data = zlv::makedb::readCsvDirectory(csvDir);
        }
        if (!exportDir.isEmpty()) {
            zlv::makedb::writeCsvDirectory(data, exportDir);
            if (!quiet)
                printLine(QStringLiteral("Wrote the plain data as CSV to %1").arg(exportDir));
        }
        if (!outDir.isEmpty()) zlv::makedb::writeDatabase(data, outDir, options);
    } catch (const zlv::Error &e) {
        printLine(QStringLiteral("zlve-makedb: ") + e.message());
        return 1;
    }
    return 0;
}
