// zlve: the lookups of Zelvaro on the command line, for scripts, offices
// and machines without a display. See zlveCommand.h and docs/zlve.1.
#include <sqlite3.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <cstdio>
#include <exception>

#include "zlvOutput.h"
#include "zlv_Global.h"
#include "zlveCommand.h"

int main(int argc, char **argv) {
    // No memory statistics: they take a lock on every allocation SQLite
    // makes, and a batch makes many.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The program's directory, where ZLVE.udl and ZLVE.ini are looked for.
    QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (self.isEmpty() && argc > 0) self = QFileInfo(QFile::decodeName(argv[0])).absoluteFilePath();
    setDirAplicacao(ExtrairDiretorio(self));

    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i) args << QByteArray(argv[i]);
    zlve::FileSink out(stdout);
    zlve::FileSink err(stderr, false);
    zlve::Io io;
    io.out = &out;
    io.err = &err;
    io.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    io.inputFd = STDIN_FILENO;
    int status;
    try {
        status = zlve::run(args, DirAplicacao(), io);
        out.flush();
    } catch (const zlv::output::WriteError &) {
        status = zlve::kDataError;  // told below
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zlve: %s\n", e.what());
        status = zlve::kDataError;
    }
    // Output that did not reach its reader is a failure, whatever was found.
    if (out.failed()) {
        std::fprintf(stderr, "zlve: %s\n", out.errorText().toUtf8().constData());
        status = zlve::kDataError;
    }
    return status;
}
