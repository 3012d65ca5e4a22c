// Sample data synthesiser (being written).
#include "zlvSynth.h"

#include <QFile>

#include "zlvCsv.h"
#include "zlvError.h"

namespace zlv::makedb {

namespace {
QList<QStringList> resourceCsv(const QString &name)
{
    QFile f(QStringLiteral(":/sample/") + name);
    if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Missing sample list %1").arg(name));
    return parseCsvText(QString::fromUtf8(f.readAll()), name);
}
}  // namespace

Table realUfs()
{
    Table t;
    t.columns = QStringList{"UFE_SG",       "UFE_NO",       "UFE_RAD1_INI", "UFE_SUF1_INI",
                            "UFE_RAD1_FIM", "UFE_SUF1_FIM", "UFE_RAD2_INI", "UFE_SUF2_INI",
                            "UFE_RAD2_FIM", "UFE_SUF2_FIM"};
    const QList<QStringList> records = resourceCsv(QStringLiteral("ufs.csv"));
    for (int i = 1; i < records.size(); ++i) {
        const QStringList &r = records[i];
        QVariantList row{r[0], r[1]};
        for (int c = 2; c <= 5; ++c) {
            if (r.value(c).isEmpty()) {
                row << QVariant() << QVariant();
            } else {
                row << r[c].left(5) << r[c].mid(5, 3);
            }
        }
        t.rows << row;
    }
    return t;
}

PlainData synthesise(const SynthOptions &)
{
    throw Error(QStringLiteral("The sample synthesiser is not built yet"));
}

}  // namespace zlv::makedb
