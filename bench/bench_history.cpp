// The CEP history on the national-scale database:
//   history/compare_national       `zlve historico diferencas` of two national
//                                  releases as a child process, output to
//                                  /dev/null: seconds and its peak resident
//                                  set. The newer release is a copy of the
//                                  national database (never the served file)
//                                  with 1 % of the streets and 2 % of the
//                                  large users re-coded, 0.1 % of the streets
//                                  retired, 0.1 % renamed and 1,000 added.
//   history/compare_national_by_address  the same, the newer release's
//                                  streets numbered anew from another start:
//                                  matched by address (UF, locality, name)
//   history/record_year            twelve monthly releases recorded one after
//                                  the other (the first the comparison above,
//                                  the others of the same size with other
//                                  CEPs): seconds per month and the history
//                                  file's size after the year
//   history/retired_cep            a CEP retired in the last month answered
//                                  from that year's history: time per answer
//   history/cep_found/*            the batch record of a CEP the database has,
//                                  without a history file and with the year's:
//                                  the history is not read, the time is the
//                                  same
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zlvBatchRecord.h"
#include "zlvChaveCEP.h"
#include "zlvCripto.h"
#include "zlvHistory.h"
#include "zlvLookup.h"

namespace {

QString programPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../zelvaro/zlve");
}

void exec(sqlite3 *db, const QString &sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        bench::fail(QStringLiteral("%1: %2").arg(sql.left(80), QString::fromUtf8(message)));
    }
}

// A newer release: made once beside the national database, from a copy of
// it, and kept while the national database is the same file. renumbered:
// every street numbered anew from another start (the producer did not keep
// the numbers), which the comparison matches by address.
QString newerRelease(bool renumbered) {
    const QString national = bench::nationalDir();
    const QString dir = national + (renumbered ? QStringLiteral("-3") : QStringLiteral("-2"));
    const QString db = dir + QStringLiteral("/ZLVE.db");
    const QFileInfo source(national + QStringLiteral("/ZLVE.db"));
    if (QFileInfo(db).exists() && QFileInfo(db).lastModified() >= source.lastModified()) return dir;
    std::fprintf(stderr, "bench: making a newer national release in %s...\n",
                 dir.toLocal8Bit().constData());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString partial = db + QStringLiteral(".partial");
    if (!QFile::copy(source.filePath(), partial) ||
        !QFile::copy(national + QStringLiteral("/ZLVE.ini"), dir + QStringLiteral("/ZLVE.ini")) ||
        !QFile::copy(national + QStringLiteral("/ZLVE.udl"), dir + QStringLiteral("/ZLVE.udl")))
        bench::fail(QStringLiteral("cannot copy the national database to %1").arg(dir));
    const zlv::Settings settings = zlv::Settings::load(national + QStringLiteral("/ZLVE.ini"));
    zlv::MontarTabelaChave(settings.codeTable);
    zlv::CipherComponent cipher;
    cipher.setRetainKey(true);

    sqlite3 *raw = nullptr;
    if (sqlite3_open(QFile::encodeName(partial).constData(), &raw) != SQLITE_OK)
        bench::fail(QStringLiteral("cannot open %1").arg(partial));
    zlv::Connection::registerExtensions(raw);
    exec(raw, QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN"));
    // New CEPs outside every range the producer uses: 9 and 8 first.
    auto recode = [&](const char *table, const char *key, const char *where, char first) {
        sqlite3_stmt *read = nullptr;
        sqlite3_prepare_v2(raw,
                           QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                               .arg(QLatin1String(key), QLatin1String(table), QLatin1String(where))
                               .toUtf8()
                               .constData(),
                           -1, &read, nullptr);
        sqlite3_stmt *write = nullptr;
        sqlite3_prepare_v2(
            raw,
            QStringLiteral("UPDATE %1 SET CEP = ?, %2_KEY_KVO = ? WHERE %3 = ?")
                .arg(QLatin1String(table), QLatin1String(key).left(3), QLatin1String(key))
                .toUtf8()
                .constData(),
            -1, &write, nullptr);
        std::vector<qint64> numbers;
        while (sqlite3_step(read) == SQLITE_ROW) numbers.push_back(sqlite3_column_int64(read, 0));
        sqlite3_finalize(read);
        for (const qint64 n : numbers) {
            const QString digits = QLatin1Char(first) +
                                   QStringLiteral("%1").arg(n % 10000000, 7, 10, QLatin1Char('0'));
            const QByteArray stored = cipher.encrypt(settings.passPhrase, digits).toUtf8();
            const QByteArray keyText = zlv::GerarChaveCEP(digits).toUtf8();
            sqlite3_bind_text(write, 1, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(write, 2, keyText.constData(), int(keyText.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(write, 3, n);
            sqlite3_step(write);
            sqlite3_reset(write);
        }
        sqlite3_finalize(write);
    };
    recode("LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", "LOG_NU_SEQUENCIAL % 100 = 7", '9');
    recode("LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL", "GRU_NU_SEQUENCIAL % 50 = 1", '9');
    exec(raw, QStringLiteral("DELETE FROM LOG_LOGRADOURO WHERE LOG_NU_SEQUENCIAL % 1000 = 3"));
    exec(raw, QStringLiteral("UPDATE LOG_LOGRADOURO SET LOG_NOME = LOG_NOME || ' Novo', "
                             "LOG_NO = LOG_NO || ' Novo' WHERE LOG_NU_SEQUENCIAL % 1000 = 5"));
    exec(raw, QStringLiteral("INSERT INTO LOG_LOGRADOURO SELECT LOG_NU_SEQUENCIAL + 100000000, "
                             "UFE_SG, LOC_NU_SEQUENCIAL, BAI_NU_SEQUENCIAL_INI, "
                             "BAI_NU_SEQUENCIAL_FIM, LOG_NOME || ' II', LOG_TIPO_LOGRADOURO, "
                             "LOG_NO || ' II', LOG_NO_SEM_ACENTO || ' II', LOG_STATUS_TIPO_LOG, "
                             "CEP, LOG_KEY_KVO FROM LOG_LOGRADOURO WHERE LOG_NU_SEQUENCIAL "
                             "% 1000 = 11"));
    recode("LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", "LOG_NU_SEQUENCIAL > 100000000", '8');
    if (renumbered) {
        exec(raw,
             QStringLiteral("UPDATE LOG_LOGRADOURO SET LOG_NU_SEQUENCIAL = LOG_NU_SEQUENCIAL + "
                            "500000000"));
    }
    exec(raw, QStringLiteral("INSERT INTO log_controle VALUES ('Bench 2', '2099-01-31')"));
    exec(raw, QStringLiteral("COMMIT"));
    sqlite3_close(raw);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(db).constData()) != 0)
        bench::fail(QStringLiteral("cannot rename %1").arg(partial));
    return dir;
}

QString secondRelease() {
    return newerRelease(false);
}

void compareNational(benchmark::State &state, bool renumbered) {
    const QByteArray program = QFile::encodeName(programPath());
    const QByteArray older = QFile::encodeName(bench::nationalDir());
    const QByteArray newer = QFile::encodeName(newerRelease(renumbered));
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(program.constData(), program.constData(), "historico", "diferencas",
                    older.constData(), newer.constData(), "--formato", "jsonl",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("zlve historico diferencas failed");
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["peak_rss_mb"] = benchmark::Counter(double(peakKb) / 1024.0);
}

// The year's history, recorded by record_year and read by the others.
QTemporaryDir *g_year = nullptr;
zlv::history::Comparison g_first;
QString g_retired;

QString yearFile() {
    return g_year->filePath(QStringLiteral("historico.db"));
}

// Month m's releases: the first comparison with every CEP moved by m, so
// that each month's changes are others.
zlv::history::Comparison month(int m) {
    zlv::history::Comparison c = g_first;
    c.older = {QStringLiteral("Mês %1").arg(m),
               QStringLiteral("2100-%1-01").arg(m, 2, 10, QLatin1Char('0'))};
    c.newer = {QStringLiteral("Mês %1").arg(m + 1),
               QStringLiteral("2100-%1-01").arg(m + 1, 2, 10, QLatin1Char('0'))};
    if (m == 0) return g_first;
    auto shift = [m](QString &cep) {
        if (!cep.isEmpty())
            cep = QStringLiteral("%1").arg((cep.toLongLong() + 7919LL * m) % 100000000LL, 8, 10,
                                           QLatin1Char('0'));
    };
    for (zlv::history::Change &ch : c.changes) {
        shift(ch.cep);
        shift(ch.cepNovo);
    }
    return c;
}

void recordYear(benchmark::State &state) {
    if (g_first.changes.isEmpty()) {
        bench::openShared();
        g_first = zlv::history::compare(bench::nationalDir(), secondRelease());
    }
    for (auto _ : state) {
        delete g_year;
        g_year = new QTemporaryDir;
        for (int m = 0; m < 12; ++m) zlv::history::record(month(m), yearFile());
    }
    for (const zlv::history::Change &ch : month(11).changes) {
        if (ch.mudanca == QLatin1String(zlv::history::kRetired)) {
            g_retired = ch.cep;
            break;
        }
    }
    state.counters["changes_per_month"] = benchmark::Counter(double(g_first.changes.size()));
    state.counters["history_mb"] =
        benchmark::Counter(double(QFileInfo(yearFile()).size()) / (1024.0 * 1024.0));
}

void retiredCep(benchmark::State &state) {
    if (!g_year) {
        state.SkipWithError("no history (history/record_year did not run)");
        return;
    }
    const QString producer = zlv::settings().makerName;
    qint64 answers = 0;
    for (auto _ : state) {
        const QList<zlv::history::Answer> a = zlv::history::lookUp(g_retired, yearFile(), producer);
        answers += a.size();
    }
    if (answers == 0) state.SkipWithError("the retired CEP was not answered");
}

// A CEP of the database, as zlve's batch looks it up: the history is read
// only for a CEP the database lacks.
void cepFound(benchmark::State &state, bool withHistory) {
    bench::openShared();
    if (withHistory && !g_year) {
        state.SkipWithError("no history (history/record_year did not run)");
        return;
    }
    zlv::history::setSource(
        withHistory ? yearFile() : QDir::temp().filePath(QStringLiteral("nenhum.db")), {});
    const QString cep = zlv::FormatarCEP(zlv::CipherComponent().decrypt(
        zlv::settings().passPhrase, bench::scalar(bench::openRaw(),
                                                  "SELECT CEP FROM LOG_LOGRADOURO LIMIT 1 "
                                                  "OFFSET 500000")
                                        .toString()));
    zlv::lookup::Lookup lookup;
    const QByteArray line = cep.toUtf8();
    for (auto _ : state) {
        const zlv::lookup::Row r = zlv::lookup::batchRecord(lookup, 1, line, false);
        benchmark::DoNotOptimize(r);
    }
    zlv::history::setSource({}, {});
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The child process first, so that nothing of this one is in its figures.
    benchmark::RegisterBenchmark("history/compare_national", compareNational, false)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("history/compare_national_by_address", compareNational, true)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("history/record_year", recordYear)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("history/retired_cep", retiredCep)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("history/cep_found/without_history", cepFound, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("history/cep_found/with_history", cepFound, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    delete g_year;
    benchmark::Shutdown();
    return 0;
}
