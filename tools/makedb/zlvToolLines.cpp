// The producer tools' lines on standard error and their problem lists.
#include "zlvToolLines.h"

#include <cstdio>

namespace zlv::makedb {

void printLine(const QString &text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString problemLines(const QStringList &problems, int most) {
    QStringList shown = problems.mid(0, most);
    if (problems.size() > most)
        shown << QStringLiteral("... e mais %1").arg(problems.size() - most);
    return shown.join(QLatin1Char('\n'));
}

}  // namespace zlv::makedb
