// zlve's command line: the subcommands, their arguments and options, the
// help texts, and the exit statuses. main() is a thin shell around run(),
// so tests can run a command in the same process.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "zlvOutput.h"

namespace zlve {

// The output formats live in the data layer, shared with the HTTP service.
using zlv::output::BufferSink;
using zlv::output::displayWidth;
using zlv::output::FileSink;
using zlv::output::Format;
using zlv::output::jsonString;
using zlv::output::parseFormat;
using zlv::output::plainText;
using zlv::output::Sink;
using zlv::output::Writer;

// Exit statuses.
enum Status {
    kFound = 0,         // something was found
    kNothingFound = 1,  // nothing was found (also a place that does not exist)
    kUsage = 2,         // a usage error or bad input; nothing was searched
    kDataError = 3,     // the database or the settings could not be used
};

struct Io {
    Sink *out = nullptr;
    Sink *err = nullptr;
    bool outIsTerminal = false;  // decides the default format
    int inputFd = 0;             // standard input, for "--lote -"
};

// Runs one command line (the arguments after the program name, as the
// bytes the system gave). programDir is the directory of the executable,
// where ZLVE.udl and ZLVE.ini are looked for.
int run(const QList<QByteArray> &args, const QString &programDir, Io &io);

}  // namespace zlve
