// zlve-import: the producer's Access database in, a standalone address
// database (ZLVE.db with its ZLVE.udl) out, checked as the producer checks.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "zlvAccessImport.h"
#include "zlvError.h"
#include "zlvImportCheck.h"
#include "zlvSettings.h"
#include "zlvToolLines.h"
#include "zlvUdl.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "  zlve-import [--settings FILE] [options] IN.mdb OUTDIR\n"
    "      Converts the Access database IN.mdb (Jet 3, Jet 4 or ACE) into\n"
    "      OUTDIR/ZLVE.db with its ZLVE.udl (and ZLVE.ini when settings are\n"
    "      given), values unchanged, then checks it: every reference resolves,\n"
    "      every CEP decrypts to 8 digits under the settings' pass phrase and\n"
    "      every search key matches its CEP. The settings come from FILE, else\n"
    "      ZLVE.ini beside IN.mdb; without any, only the references are checked.\n"
    "  zlve-import --check-only [--settings FILE] [options] IN.mdb\n"
    "      The same conversion and checks, writing nothing.\n"
    "Options:\n"
    "  --no-reference-check  accept rows whose references resolve to nothing\n"
    "                        (a unit on no street, a street whose neighbourhood\n"
    "                        is missing); the program lists what it can\n"
    "  --quiet               no progress lines\n"
    "Exit status: 0 sound, 1 refused (the reason is printed), 2 usage.\n";

using zlv::makedb::printLine;

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString settingsFile;
    QStringList positional;
    bool checkOnly = false, quiet = false, references = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--settings")) {
            if (i + 1 >= args.size()) {
                printLine(QStringLiteral("zlve-import: --settings needs a value"));
                return 2;
            }
            settingsFile = args[++i];
        } else if (a == QLatin1String("--check-only")) {
            checkOnly = true;
        } else if (a == QLatin1String("--no-reference-check")) {
            references = false;
        } else if (a == QLatin1String("--quiet")) {
            quiet = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            printLine(QStringLiteral("zlve-import: unexpected argument %1").arg(a));
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            positional << a;
        }
    }
    if (positional.size() != (checkOnly ? 1 : 2)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString in = positional[0];
    const QString outDir = checkOnly ? QString() : positional[1];

    const bool tty = !quiet && isatty(fileno(stderr));
    QStringList temps;
    try {
        std::unique_ptr<zlv::Settings> settings;
        if (settingsFile.isEmpty()) {
            const QString beside =
                QFileInfo(in).absoluteDir().filePath(QLatin1String(zlv::kSettingsFileName));
            if (QFileInfo::exists(beside)) settingsFile = beside;
        }
        if (!settingsFile.isEmpty()) {
            settings = std::make_unique<zlv::Settings>(zlv::Settings::load(settingsFile));
        } else if (!quiet) {
            printLine(
                QStringLiteral("No settings (--settings): the CEPs and search keys are not "
                               "checked"));
        }

        QTemporaryDir scratch;
        QString work;
        if (checkOnly) {
            if (!scratch.isValid())
                throw zlv::Error(QStringLiteral("Cannot create a temporary folder"));
            work = scratch.filePath(QStringLiteral("ZLVE.db"));
        } else {
            if (!QDir().mkpath(outDir))
                throw zlv::Error(QStringLiteral("Cannot create %1").arg(outDir));
            work = QDir(outDir).filePath(
                QStringLiteral(".ZLVE.db.checking-%1").arg(QCoreApplication::applicationPid()));
            temps << work;
        }

        zlv::access::ConversionOptions options;
        int lastPercent = -1;
        if (!quiet) {
            options.progress = [&](const zlv::access::ConversionProgress &p) {
                const int percent = p.rowsTotal > 0 ? int(p.rowsDone * 100 / p.rowsTotal) : 100;
                const QString text =
                    p.table.isEmpty()
                        ? QStringLiteral("%1 rows copied; building indexes").arg(p.rowsDone)
                        : QStringLiteral("%1: %2 of %3 rows (%4%)")
                              .arg(p.table)
                              .arg(p.rowsDone)
                              .arg(p.rowsTotal)
                              .arg(percent);
                if (tty) {
                    std::fprintf(stderr, "\r%-70s", text.toLocal8Bit().constData());
                } else if (percent / 10 != lastPercent / 10 || p.table.isEmpty()) {
                    printLine(text);
                }
                lastPercent = percent;
                return true;
            };
        }
        const zlv::access::ConversionResult result =
            zlv::access::convertAccessDatabase(in, work, options);
        if (tty) std::fputs("\n", stderr);
        if (!quiet) {
            printLine(QStringLiteral("Converted %1 (%2): %3 rows in %4 tables")
                          .arg(in, result.format)
                          .arg(result.totalRows)
                          .arg(result.rows.size()));
        }

        const QStringList problems = zlv::import::checkDatabase(work, settings.get(), references);
        if (!problems.isEmpty()) {
            throw zlv::Error(QStringLiteral("%1 did not pass the checks:\n").arg(in) +
                             zlv::makedb::problemLines(problems));
        }
        if (!quiet) printLine(QStringLiteral("Checked: references, CEPs and search keys sound"));
        if (checkOnly) return 0;

        const QDir dir(outDir);
        const QString suffix =
            QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
        const QString udlTemp = dir.filePath(QLatin1String(zlv::kUdlFileName)) + suffix;
        const QString iniTemp = dir.filePath(QLatin1String(zlv::kSettingsFileName)) + suffix;
        temps << udlTemp << iniTemp;
        QFile udl(udlTemp);
        const QByteArray udlBytes = zlv::makeSqliteDataLink(QStringLiteral("ZLVE.db"));
        if (!udl.open(QIODevice::WriteOnly) || udl.write(udlBytes) != udlBytes.size() ||
            !udl.flush()) {
            throw zlv::Error(QStringLiteral("Cannot write %1").arg(udlTemp));
        }
        udl.close();
        if (settings) settings->save(iniTemp);
        // The database first, then the files that name it.
        const QList<QPair<QString, QString>> moves{
            {work, dir.filePath(QStringLiteral("ZLVE.db"))},
            {udlTemp, dir.filePath(QLatin1String(zlv::kUdlFileName))},
            {iniTemp, dir.filePath(QLatin1String(zlv::kSettingsFileName))}};
        for (const auto &m : moves) {
            if (!QFileInfo::exists(m.first)) continue;
            if (std::rename(QFile::encodeName(m.first).constData(),
                            QFile::encodeName(m.second).constData()) != 0) {
                throw zlv::Error(QStringLiteral("Cannot rename %1 to %2").arg(m.first, m.second));
            }
        }
        if (!quiet)
            printLine(QStringLiteral("Wrote %1").arg(dir.filePath(QStringLiteral("ZLVE.db"))));
    } catch (const zlv::Error &e) {
        if (tty) std::fputs("\n", stderr);
        for (const QString &t : temps) QFile::remove(t);
        printLine(QStringLiteral("zlve-import: ") + e.message());
        return 1;
    }
    return 0;
}
