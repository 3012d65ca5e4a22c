// The command line's fixture: a few places of DF, SP and PI chosen so that
// every rule the lookups apply shows (see cli_fixture.cpp), and helpers to
// run zlve in the test's process or as a program.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "zlvTestSupport.h"

namespace clifixture {

// Builds the fixture once per test program (the shared connection and
// settings point at it).
zlv::test::Fixture &fixture();
QString udlPath();

struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// zlve with these arguments (and --udl of the fixture), in this process.
Result run(const QList<QByteArray> &args, bool terminal = false);
Result run(const QStringList &args, bool terminal = false);

// The built program, as a process; stdin is given at once and closed.
Result spawn(const QStringList &args, const QByteArray &input = {});
QString programPath();

}  // namespace clifixture
