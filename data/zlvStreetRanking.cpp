#include "zlvStreetRanking.h"

#include <array>

namespace zlv::lookup {

QList<Row> rankStreets(const QList<Row> &rows, const QString &texto, int limit) {
    const QString wanted = nameKey(texto);
    // exact, start, contains (or anything else the lookup matched), others
    std::array<QList<Row>, 4> groups;
    for (const Row &row : rows) {
        if (row.tipo != QLatin1String("logradouro")) {
            groups[3] << row;
            continue;
        }
        // The row names the street with its type ("Praça da Sé"); the text
        // may name it with or without.
        const QString name = nameKey(row.get(QStringLiteral("logradouro")).toString());
        const int blank = name.indexOf(QLatin1Char(' '));
        const QString untyped = blank > 0 ? name.mid(blank + 1) : name;
        if (name == wanted || untyped == wanted) {
            groups[0] << row;
        } else if (name.startsWith(wanted) || untyped.startsWith(wanted)) {
            groups[1] << row;
        } else {
            groups[2] << row;
        }
    }
    QList<Row> ranked;
    for (const QList<Row> &group : groups) {
        for (const Row &row : group) {
            if (ranked.size() >= limit) return ranked;
            ranked << row;
        }
    }
    return ranked;
}

}  // namespace zlv::lookup
