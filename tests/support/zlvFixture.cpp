// Fixture databases: a few plain rows given in a test, written by the
// producer into a temporary directory and opened the way the program opens
// its database at start-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <ostream>

#include "zlvChaveCEP.h"
#include "zlvError.h"
#include "zlvSettings.h"
#include "zlvSynth.h"
#include "zlvTestSupport.h"

namespace zlv::test {

Fixture::Fixture() {
    m_options.settings = zlv::makedb::defaultSettings();
}

Fixture::~Fixture() {
    if (m_connection && zlv::sharedConnection() == m_connection.get()) {
        zlv::setSharedConnection(nullptr);
    }
}

// Rows for a table already given are appended; columns it lacks are added,
// and the rows that did not give them read null there.
Fixture &Fixture::add(const QString &table, const QStringList &columns,
                      const QList<QVariantList> &rows) {
    zlv::makedb::Table &t = m_data[table];
    QList<int> target;
    for (const QString &c : columns) {
        int at = -1;
        for (int i = 0; i < t.columns.size(); ++i) {
            if (t.columns[i].compare(c, Qt::CaseInsensitive) == 0) at = i;
        }
        if (at < 0) {
            at = int(t.columns.size());
            t.columns << c;
        }
        target << at;
    }
    for (const QVariantList &row : rows) {
        if (row.size() > columns.size()) {
            throw zlv::Error(
                QStringLiteral("Fixture: a row of %1 has more values than columns").arg(table));
        }
        QVariantList r;
        for (int i = 0; i < t.columns.size(); ++i) r << QVariant();
        for (int i = 0; i < row.size(); ++i) r[target[i]] = row[i];
        t.rows << r;
    }
    for (QVariantList &r : t.rows) {
        while (r.size() < t.columns.size()) r << QVariant();
    }
    return *this;
}

void Fixture::build() {
    if (m_connection) {
        if (zlv::sharedConnection() == m_connection.get()) zlv::setSharedConnection(nullptr);
        m_connection.reset();
    }
    zlv::makedb::writeDatabase(m_data, m_dir.path(), m_options);
    auto connection = std::make_unique<zlv::Connection>();
    connection->openDataLink(QDir(m_dir.path()).filePath(QLatin1String(zlv::kUdlFileName)));
    m_connection = std::move(connection);
    zlv::setSharedConnection(m_connection.get());
    zlv::setSettings(
        zlv::Settings::load(QDir(m_dir.path()).filePath(QLatin1String(zlv::kSettingsFileName))));
    zlv::MontarTabelaChave();
}

QString Fixture::databasePath() const {
    return QDir(m_dir.path()).filePath(m_options.databaseFileName);
}

void addAllUfs(Fixture &fixture) {
    const zlv::makedb::Table ufs = zlv::makedb::realUfs();
    fixture.add(QStringLiteral("LOG_FAIXA_UF"), ufs.columns, ufs.rows);
}

bool anotherProcessCanWrite(const QString &db) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    EXPECT_FALSE(shell.isEmpty()) << "the sqlite3 shell is part of the test dependencies";
    QProcess p;
    p.start(shell, {db});
    p.write("BEGIN EXCLUSIVE;\nROLLBACK;\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(10000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.isEmpty()) {
        EXPECT_TRUE(err.contains(QStringLiteral("locked"))) << err.toStdString();
    }
    return err.isEmpty() && p.exitCode() == 0;
}

}  // namespace zlv::test

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}
