// The 27 federative units compiled in, against the public table of the
// IBGE's state codes kept beside the municipality codes
// (resources/codigos/estados-codigos.csv): every code, name and region.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>

#include "zlvStates.h"

TEST(States, EveryUnitHasThePublicNameAndRegion) {
    QFile file(qEnvironmentVariable("ZLV_SOURCE_DIR") + "/resources/codigos/estados-codigos.csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
    const QStringList header = QString::fromUtf8(file.readLine()).trimmed().split(',');
    const int uf = header.indexOf("uf"), name = header.indexOf("nome"),
              region = header.indexOf("regiao");
    ASSERT_TRUE(uf >= 0 && name >= 0 && region >= 0) << header.join(',').toStdString();
    QSet<QString> seen;
    while (!file.atEnd()) {
        const QStringList row = QString::fromUtf8(file.readLine()).trimmed().split(',');
        if (row.size() != header.size()) continue;
        SCOPED_TRACE(row[uf].toStdString());
        const zlv::StateInfo *state = zlv::stateByCode(row[uf]);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(QString::fromUtf8(state->name), row[name]);
        EXPECT_EQ(QString::fromUtf8(state->region), row[region]);
        // Any case finds the same unit.
        EXPECT_EQ(zlv::stateByCode(row[uf].toLower()), state);
        seen.insert(row[uf]);
    }
    EXPECT_EQ(seen.size(), 27);
    for (const char *none : {"", "S", "SPX", "XX", "BR"})
        EXPECT_EQ(zlv::stateByCode(none), nullptr) << none;
}
