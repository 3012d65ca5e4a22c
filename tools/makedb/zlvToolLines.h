// What the producer tools (zlve-makedb, zlve-import) print: progress and
// refusal lines on standard error, and a refusal's list of problems cut to a
// length a terminal shows.
#pragma once

#include <QString>
#include <QStringList>

namespace zlv::makedb {

// One line on standard error, flushed at once so that progress shows while
// the work goes on.
void printLine(const QString &text);

// The first `most` problems, one a line, and a last line saying how many
// more there are when there are.
QString problemLines(const QStringList &problems, int most = 20);

}  // namespace zlv::makedb
