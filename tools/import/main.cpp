// zlve-import: the producer's Access database in, a standalone address
// database (ZLVE.db with its ZLVE.udl) out, checked as the producer checks.
// The steps, in order: the arguments, the settings, the conversion (with the
// CEP and key checks, then the reference checks on the finished copy before
// it takes its name), the data link and the settings beside it.
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>
#include <optional>

#include "zlvAccessCheck.h"
#include "zlvAccessImport.h"
#include "zlvChaveCEP.h"
#include "zlvError.h"
#include "zlvFiles.h"
#include "zlvMunicipios.h"
#include "zlvSettings.h"
#include "zlvUdl.h"

namespace {

const char kUsage[] =
    "Uso:\n"
    "  zlve-import [--settings ARQUIVO] [opções] ENTRADA.mdb PASTA\n"
    "      Converte o banco de dados Access ENTRADA.mdb (Jet 3, Jet 4 ou ACE) em\n"
    "      PASTA/ZLVE.db com seu ZLVE.udl (e o ZLVE.ini, quando há configurações),\n"
    "      com os valores inalterados, e o confere: todo CEP se decifra em 8\n"
    "      dígitos com a senha das configurações, toda chave de busca é a do seu\n"
    "      CEP e toda referência corresponde a uma linha. As configurações vêm\n"
    "      de ARQUIVO, senão do ZLVE.ini ao lado de ENTRADA.mdb; sem nenhum, só as\n"
    "      referências são conferidas.\n"
    "  zlve-import --check-only [--settings ARQUIVO] [opções] ENTRADA.mdb\n"
    "      A mesma conversão e as mesmas conferências, sem gravar nada.\n"
    "Opções:\n"
    "  --no-reference-check  não confere as referências\n"
    "  --quiet               sem linhas de progresso\n"
    "Um logradouro cujo bairro falta é um aviso, com a contagem, e não uma recusa:\n"
    "o programa o mostra com o bairro vazio.\n"
    "Situação de saída: 0 banco conferido, 1 recusado (o motivo é escrito),\n"
    "2 erro de uso.\n";

struct Arguments {
    QString in;
    QString outDir;  // empty with --check-only
    QString settingsFile;
    bool checkOnly = false;
    bool quiet = false;
    bool references = true;
};

// Standard error as it was at the start: libmdb's own complaints are
// gathered apart while it reads (see LibraryMessages), ours go here.
std::FILE *g_err = stderr;

void say(const QString &text) {
    std::fprintf(g_err, "%s\n", text.toLocal8Bit().constData());
    std::fflush(g_err);
}

// The arguments, or the exit status of a usage error (or of --help).
std::optional<int> parseArguments(const QStringList &args, Arguments &a) {
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--settings")) {
            if (i + 1 >= args.size()) {
                say(QStringLiteral("zlve-import: a opção --settings precisa de um valor"));
                return 2;
            }
            a.settingsFile = args[++i];
        } else if (arg == QLatin1String("--check-only")) {
            a.checkOnly = true;
        } else if (arg == QLatin1String("--no-reference-check")) {
            a.references = false;
        } else if (arg == QLatin1String("--quiet")) {
            a.quiet = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg.startsWith(QLatin1String("--"))) {
            say(QStringLiteral("zlve-import: opção desconhecida: %1").arg(arg.left(60)));
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            positional << arg;
        }
    }
    if (positional.size() != (a.checkOnly ? 1 : 2)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    a.in = positional[0];
    if (!a.checkOnly) a.outDir = positional[1];
    return std::nullopt;
}

// The settings from --settings, else ZLVE.ini beside the Access file.
std::unique_ptr<zlv::Settings> loadSettings(const Arguments &a) {
    QString file = a.settingsFile;
    if (file.isEmpty()) {
        const QString beside = zlv::settingsBeside(a.in);
        if (QFileInfo::exists(beside) || QFileInfo(beside).isSymLink()) file = beside;
    }
    if (file.isEmpty()) {
        if (!a.quiet) {
            say(
                QStringLiteral("Sem configurações (--settings): os CEPs e as chaves de busca não "
                               "são conferidos"));
        }
        return nullptr;
    }
    auto settings = std::make_unique<zlv::Settings>(zlv::Settings::load(file));
    zlv::MontarTabelaChave(settings->codeTable);
    return settings;
}

// Progress: one line rewritten in place on a terminal; elsewhere (a log, a
// pipe) one line per step: each table, then the indexes once.
std::function<bool(const zlv::access::ConversionProgress &)> progressLines(bool tty) {
    struct State {
        QString step;
    };
    auto state = std::make_shared<State>();
    return [tty, state](const zlv::access::ConversionProgress &p) {
        const QString step = p.table.isEmpty() ? QStringLiteral("índices") : p.table;
        if (tty) {
            const QString text =
                p.table.isEmpty()
                    ? QStringLiteral("%1 linhas copiadas; criando os índices").arg(p.rowsDone)
                    : QStringLiteral("%1: %2 de %3 linhas")
                          .arg(p.table)
                          .arg(p.rowsDone)
                          .arg(p.rowsTotal);
            std::fprintf(g_err, "\r%-70s", text.toLocal8Bit().constData());
            std::fflush(g_err);
        } else if (step != state->step) {
            say(p.table.isEmpty()
                    ? QStringLiteral("%1 linhas copiadas; criando os índices").arg(p.rowsDone)
                    : QStringLiteral("Copiando %1 (%2 de %3 linhas feitas)")
                          .arg(p.table)
                          .arg(p.rowsDone)
                          .arg(p.rowsTotal));
        }
        state->step = step;
        return true;
    };
}

// libmdb writes its own complaints ("Unable to read page 1550") on standard
// error as it reads. They are gathered while the file is read and folded
// into our message when the conversion fails; after a sound one they are
// shown as warnings.
class LibraryMessages {
public:
    LibraryMessages() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        if (m_saved < 0 || !m_file) return;
        g_err = ::fdopen(::dup(m_saved), "w");
        if (!g_err) g_err = stderr;
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~LibraryMessages() { restore(); }
    // Restores standard error and gives what libmdb wrote, a line each.
    QStringList restore() {
        if (m_saved < 0 || !m_file) return {};
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        if (g_err != stderr) std::fclose(g_err);
        g_err = stderr;
        QFile f;
        QStringList lines;
        std::rewind(m_file);
        if (f.open(m_file, QIODevice::ReadOnly)) {
            const QStringList all = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
            for (const QString &l : all) {
                if (!l.trimmed().isEmpty() && !lines.contains(l.trimmed())) lines << l.trimmed();
            }
        }
        std::fclose(m_file);
        m_file = nullptr;
        return lines;
    }

private:
    int m_saved = -1;
    std::FILE *m_file = nullptr;
};

// The conversion into `target`, the reference checks on the finished copy
// (warnings said, problems refuse it), and a summary.
void convertAndCheck(const Arguments &a, const zlv::Settings *settings, const QString &target,
                     bool tty) {
    zlv::access::ConversionOptions options;
    if (!a.quiet) options.progress = progressLines(tty);
    options.settings = settings;
    QStringList warnings;
    QString codesLine;  // every locality has its municipality's codes
    options.check = [&](sqlite3 *db) {
        // The program's own conversion checks the same (one home).
        warnings = zlv::access::refuseDamagedCopy(db, a.in, a.references);
        if (a.references) {
            const zlv::municipios::LocalityCodes codes =
                zlv::municipios::LocalityCodes::match(zlv::municipios::readLocalities(db));
            (codes.unmatched().isEmpty() ? codesLine : warnings.emplace_back()) =
                zlv::municipios::unmatchedLine(codes);
        }
    };
    zlv::access::ConversionResult result;
    {
        LibraryMessages library;
        try {
            result = zlv::access::convertAccessDatabase(a.in, target, options);
        } catch (const zlv::Error &e) {
            const QStringList said = library.restore();
            if (said.isEmpty() || dynamic_cast<const zlv::Cancelled *>(&e)) throw;
            throw zlv::Error(e.message() + QStringLiteral("\n(o mdbtools disse: %1)")
                                               .arg(said.mid(0, 5).join(QStringLiteral("; "))));
        }
        for (const QString &line : library.restore())
            say(QStringLiteral("Aviso do mdbtools: ") + line);
    }
    if (tty) std::fputs("\n", g_err);
    for (const QString &w : warnings) say(QStringLiteral("Aviso: ") + w);
    if (a.quiet) return;
    say(QStringLiteral("Convertido %1 (%2): %3 linhas em %4 tabelas")
            .arg(a.in, result.format)
            .arg(result.totalRows)
            .arg(result.rows.size()));
    QStringList checked;
    if (settings) checked << QStringLiteral("CEPs e chaves de busca");
    if (a.references) checked << QStringLiteral("referências");
    if (!checked.isEmpty()) {
        say(QStringLiteral("Conferido: %1%2")
                .arg(checked.join(QStringLiteral(" e ")),
                     warnings.isEmpty() ? QString()
                                        : QStringLiteral(" (com %1 avisos)").arg(warnings.size())));
    }
    if (!codesLine.isEmpty()) say(codesLine);
}

// Writes a file beside the database, readable by this user only, as every
// file of ours is written: no link planted under its name is followed.
void writeFile(const QString &path, const QByteArray &bytes) {
    zlv::files::writeFileReplacing(path, bytes, 0600);
}

// ZLVE.udl naming ZLVE.db, and ZLVE.ini when there are settings.
void writeCompanions(const QString &outDir, const zlv::Settings *settings) {
    const QDir dir(outDir);
    writeFile(dir.filePath(QLatin1String(zlv::kUdlFileName)),
              zlv::makeSqliteDataLink(QStringLiteral("ZLVE.db")));
    if (!settings) return;
    // Settings::save writes a path: into a private folder first.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw zlv::Error(QStringLiteral("Não foi possível criar uma pasta temporária"));
    const QString ini = scratch.filePath(QLatin1String(zlv::kSettingsFileName));
    settings->save(ini);
    QFile saved(ini);
    if (!saved.open(QIODevice::ReadOnly))
        throw zlv::Error(QStringLiteral("Não foi possível ler %1").arg(ini));
    writeFile(dir.filePath(QLatin1String(zlv::kSettingsFileName)), saved.readAll());
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Arguments a;
    if (const std::optional<int> status = parseArguments(app.arguments().mid(1), a)) return *status;
    const bool tty = !a.quiet && isatty(fileno(stderr));
    try {
        const std::unique_ptr<zlv::Settings> settings = loadSettings(a);
        QTemporaryDir scratch;
        QString target;
        if (a.checkOnly) {
            if (!scratch.isValid())
                throw zlv::Error(QStringLiteral("Não foi possível criar uma pasta temporária"));
            target = scratch.filePath(QStringLiteral("ZLVE.db"));
        } else {
            if (!QDir().mkpath(a.outDir))
                throw zlv::Error(QStringLiteral("Não foi possível criar a pasta %1").arg(a.outDir));
            target = QDir(a.outDir).filePath(QStringLiteral("ZLVE.db"));
        }
        // The database first (renamed into place only when sound), then the
        // files that name it.
        convertAndCheck(a, settings.get(), target, tty);
        if (a.checkOnly) return 0;
        writeCompanions(a.outDir, settings.get());
        if (!a.quiet) say(QStringLiteral("Gravado %1").arg(target));
    } catch (const zlv::Error &e) {
        if (tty) std::fputs("\n", stderr);
        say(QStringLiteral("zlve-import: ") + e.message());
        return 1;
    }
    return 0;
}
