// Finding the data link, writing the user's choice, and telling the sample.
#include "zlvDataLink.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvFiles.h"
#include "zlvSchemaTables.h"
#include "zlvSettings.h"
#include "zlvUdl.h"

namespace zlv {

namespace {

// The data link this process runs with, default-made until setDataLinkInUse stores one.
// dataLinkInUse hands out a reference to this object, so a caller that keeps the reference sees
// later changes. No lock guards it.
DataLinkFiles g_inUse;

QString udlName() {
    return QLatin1String(kUdlFileName);
}
QString iniName() {
    return QLatin1String(kSettingsFileName);
}

// Something at the path, a dangling link or a FIFO included: that place is
// the one meant, and reading it says what is wrong with it.
bool somethingAt(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Goes by the last suffix alone and never looks into the file: "base.2.MDB" counts as Access, and
// whatever has another suffix is treated as SQLite by resolveDatabaseFile.
bool isAccessFile(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mdb") || suffix == QLatin1String("accdb");
}

// A path as an init-string value: quoted when it holds the separator.
QString initValue(const QString &path) {
    // For example /dados/a;b.db becomes "/dados/a;b.db" with the quotes, while /dados/ab.db stays
    // bare. A quote without a semicolon passes unchanged; a path with both is refused, because no
    // escape for the inner quote is written here.
    if (!path.contains(QLatin1Char(';'))) return path;
    if (path.contains(QLatin1Char('"'))) {
        throw Error(QStringLiteral("O caminho %1 tem ; e aspas: mude o nome da pasta ou do arquivo")
                        .arg(path));
    }
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString jetInitString(const QString &path) {
    return QStringLiteral(
               "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security "
               "Info=False")
        .arg(initValue(path));
}

QString sqliteInitString(const QString &path) {
    return QStringLiteral("Provider=SQLite;Data Source=%1").arg(initValue(path));
}

// What a choice comes to: the database to check and name in the data link
// to write (by its absolute path), and the settings file that goes with it.
ResolvedDataLink resolveDatabaseFile(const QString &path) {
    ResolvedDataLink r;
    r.database = QFileInfo(path).absoluteFilePath();
    r.kind =
        isAccessFile(r.database) ? ResolvedDataLink::Kind::Access : ResolvedDataLink::Kind::Sqlite;
    r.settings = settingsBeside(r.database);
    return r;
}

QString initStringOf(const ResolvedDataLink &r) {
    const QString database = QFileInfo(r.database).absoluteFilePath();
    return r.kind == ResolvedDataLink::Kind::Access ? jetInitString(database)
                                                    : sqliteInitString(database);
}

// The producer's folder: its ZLVE.udl, else its one database file.
ResolvedDataLink resolveFolder(const QString &path) {
    const QDir dir(path);
    if (somethingAt(dir.filePath(udlName()))) return resolveDataLink(dir.filePath(udlName()));
    const QStringList access = dir.entryList({QStringLiteral("*.mdb"), QStringLiteral("*.accdb"),
                                              QStringLiteral("*.MDB"), QStringLiteral("*.ACCDB")},
                                             QDir::Files);
    const QStringList sqlite = dir.entryList({QStringLiteral("*.db"), QStringLiteral("*.sqlite"),
                                              QStringLiteral("*.sqlite3"), QStringLiteral("*.DB")},
                                             QDir::Files);
    const QStringList found = access.isEmpty() ? sqlite : access;
    if (found.size() == 1) return resolveDatabaseFile(dir.filePath(found.first()));
    if (found.isEmpty()) {
        throw Error(QStringLiteral("A pasta %1 não tem %2 nem um banco de dados (.mdb ou .db)")
                        .arg(path, udlName()));
    }
    throw Error(QStringLiteral("A pasta %1 tem mais de um banco de dados (%2); escolha o arquivo")
                    .arg(path, found.join(QStringLiteral(", "))));
}

ResolvedDataLink resolveChoice(const QString &chosen) {
    const QFileInfo info(chosen);
    if (chosen.trimmed().isEmpty()) throw Error(QStringLiteral("Nenhum arquivo escolhido"));
    if (!info.exists())
        throw Error(QStringLiteral("Arquivo ou pasta não encontrado: %1").arg(chosen));
    if (info.isDir()) return resolveFolder(info.absoluteFilePath());
    if (info.suffix().compare(QLatin1String("udl"), Qt::CaseInsensitive) == 0)
        return resolveDataLink(info.absoluteFilePath());
    return resolveDatabaseFile(info.absoluteFilePath());
}

}  // namespace

DataLinkPlaces dataLinkPlaces(const QString &udlOption, const QString &programDir) {
    DataLinkPlaces p;
    p.udlOption = udlOption;
    p.programDir = programDir;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead. With neither usable,
    // configHome stays empty; userDataLinkDir then returns an empty string and findDataLink skips
    // the user's place.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        p.configHome = xdg;
    } else {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.isEmpty()) p.configHome = QDir(home).filePath(QStringLiteral(".config"));
    }
    p.systemDir = QStringLiteral("/etc/zelvaro");
    return p;
}

QString userDataLinkDir(const DataLinkPlaces &places) {
    if (places.configHome.isEmpty()) return QString();
    return QDir(places.configHome).filePath(QStringLiteral("zelvaro"));
}

DataLinkFiles findDataLink(const DataLinkPlaces &places) {
    using Origin = DataLinkFiles::Origin;
    const QDir programDir(places.programDir);
    DataLinkFiles f;
    // A place that holds anything under the name is the one used: a broken
    // data link there (a dangling link, a FIFO, a folder) is an error that
    // names it, not a reason to go on to the next place.
    auto candidate = [&](const QString &dir, Origin origin) {
        if (dir.isEmpty() || !somethingAt(QDir(dir).filePath(udlName()))) return false;
        f.udl = QDir(dir).filePath(udlName());
        f.origin = origin;
        return true;
    };
    if (!places.udlOption.isEmpty()) {
        f.udl = places.udlOption;
        f.origin = Origin::Option;
    } else if (!candidate(userDataLinkDir(places), Origin::User) &&
               !candidate(places.systemDir, Origin::System) &&
               !candidate(places.programDir, Origin::Program) &&
               !candidate(QDir::cleanPath(
                              programDir.filePath(QStringLiteral("../../share/zelvaro/exemplo"))),
                          Origin::Sample)) {
        f.udl = programDir.filePath(udlName());
        f.origin = Origin::None;
    }
    const QString beside = settingsBeside(f.udl);
    f.settings = somethingAt(beside) ? beside : programDir.filePath(iniName());
    return f;
}

QString describeOrigin(DataLinkFiles::Origin origin) {
    switch (origin) {
        case DataLinkFiles::Origin::Option:
            return QStringLiteral("indicado com --udl");
        case DataLinkFiles::Origin::User:
            return QStringLiteral("escolha do usuário");
        case DataLinkFiles::Origin::System:
            return QStringLiteral("configuração da máquina");
        case DataLinkFiles::Origin::Program:
            return QStringLiteral("ao lado do programa");
        case DataLinkFiles::Origin::Sample:
            return QStringLiteral("banco de exemplo instalado com o programa");
        case DataLinkFiles::Origin::None:
            break;
    }
    return QStringLiteral("nenhum encontrado");
}

const DataLinkFiles &dataLinkInUse() {
    return g_inUse;
}
void setDataLinkInUse(const DataLinkFiles &files) {
    g_inUse = files;
}

namespace {

// A choice opened on `connection` and checked: the settings file beside it
// found and valid, the database opened with them (an Access file converted
// under them, the process's own settings restored afterwards), its tables
// present with their columns, the pass phrase fitting its CEPs.
struct Choice {
    ResolvedDataLink link;
    QByteArray settingsBytes;  // the bytes checked, to be written as they are
    Settings settings;
};

Choice openChoice(Connection &connection, const QString &chosenPath) {
    Choice c;
    c.link = resolveChoice(chosenPath);
    if (!somethingAt(c.link.settings)) {
        throw Error(QStringLiteral("Arquivo de configurações não encontrado: %1. O %2 que veio "
                                   "com o banco de dados deve estar na mesma pasta")
                        .arg(c.link.settings, iniName()));
    }
    c.settingsBytes = readSettingsFile(c.link.settings);
    c.settings = Settings::fromBytes(c.settingsBytes, c.link.settings);
    const bool had = hasSettings();
    const Settings previous = had ? zlv::settings() : Settings();
    // The choice's own code table too: an Access file's search keys are
    // checked against it while it is converted, and the table of the
    // database in use (or none, in a process that has opened none) would
    // refuse a database whose keys are right.
    MontarTabelaChave(c.settings.codeTable);
    setSettings(c.settings);
    struct Restore {
        bool had;
        const Settings &previous;
        ~Restore() {
            if (!had) return;
            setSettings(previous);
            try {
                MontarTabelaChave(previous.codeTable);
            } catch (const Error &) {
                // The table in use was mounted from these settings once;
                // a table that no longer mounts leaves the choice's.
            }
        }
    } restore{had, previous};
    connection.setPassPhrase(c.settings.passPhrase);
    connection.open(c.link);
    const SchemaReport report = checkSchema(connection.handle());
    QString refusal;
    if (!report.missing.isEmpty()) {
        refusal = QStringLiteral("O banco de dados %1 não tem as tabelas: %2")
                      .arg(connection.fileName(), report.missing.join(QStringLiteral(", ")));
    } else if (!report.problems.isEmpty()) {
        refusal = QStringLiteral("O banco de dados %1 não tem a forma esperada: %2")
                      .arg(connection.fileName(), report.problems.join(QStringLiteral("; ")));
    }
    if (!refusal.isEmpty()) {
        connection.close();
        throw Error(refusal);
    }
    return c;
}

}  // namespace

QString configureDataLink(const QString &chosenPath, const QString &targetDir) {
    if (!QDir().mkpath(targetDir)) {
        throw Error(QStringLiteral("Não foi possível criar a pasta %1").arg(targetDir));
    }
    files::requirePrivateFolder(targetDir);
    // The choice is opened and checked before anything in targetDir is
    // touched; nothing is written there but the two files, each through an
    // exclusive temporary renamed over its name.
    Choice c;
    {
        Connection connection;
        c = openChoice(connection, chosenPath);
        connection.close();
    }
    QString udl = QDir(targetDir).filePath(udlName());
    files::writeFileReplacing(QDir(targetDir).filePath(iniName()), c.settingsBytes);
    files::writeFileReplacing(udl, makeDataLink(initStringOf(c.link)));
    return udl;
}

Settings openChosenDatabase(Connection &connection, const QString &chosenPath) {
    return openChoice(connection, chosenPath).settings;
}

bool isSampleDatabase(Connection &connection) {
    sqlite3 *db = connection.isOpen() ? connection.handle() : nullptr;
    if (!db) return false;
    sqlite3_stmt *st = nullptr;
    QString newest;
    if (sqlite3_prepare_v2(db, "SELECT versao FROM log_controle ORDER BY data", -1, &st, nullptr) ==
        SQLITE_OK) {
        // Rows come in ascending order of data and each overwrites the last, so newest ends as the
        // version of the latest row. With no rows or no such table it stays empty.
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            newest = QString::fromUtf8(v ? v : "");
        }
    }
    sqlite3_finalize(st);
    return newest == QString::fromUtf8(kSampleVersionLabel);
}

QString sampleNotice() {
    return QStringLiteral(
        "Banco de exemplo: endereços fictícios. Escolha o banco de "
        "endereços em Arquivo > Banco de endereços…");
}

QString sampleCommandLineWarning() {
    return QStringLiteral(
        "aviso: banco de exemplo, endereços fictícios; escolha o banco de "
        "endereços com: zlve configurar CAMINHO");
}

QString sampleServiceNotice() {
    // The machine's data link is written by root, for the system service (a
    // service of systemd's has INVOCATION_ID); a user who runs zlve serve
    // himself chooses his own, which it reads first.
    if (::geteuid() == 0 || !qEnvironmentVariableIsEmpty("INVOCATION_ID")) {
        return QStringLiteral(
            "banco de exemplo: endereços fictícios; escolha o banco de endereços "
            "com, como root: zlve configurar --destino /etc/zelvaro CAMINHO");
    }
    return QStringLiteral(
        "banco de exemplo: endereços fictícios; escolha o banco de endereços "
        "com: zlve configurar CAMINHO");
}

}  // namespace zlv
