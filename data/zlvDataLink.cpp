// Finding the data link, writing the user's choice, and telling the sample.
#include "zlvDataLink.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvSchema.h"
#include "zlvSettings.h"
#include "zlvUdl.h"

namespace zlv {

namespace {

DataLinkFiles g_inUse;

QString udlName() {
    return QLatin1String(kUdlFileName);
}
QString iniName() {
    return QLatin1String(kSettingsFileName);
}

bool isFile(const QString &path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The tables every address database has: the schema's own list.
QStringList schemaTables() {
    static const QStringList tables = [] {
        QStringList names;
        static const QRegularExpression create(QStringLiteral(R"(CREATE\s+TABLE\s+(\w+))"),
                                               QRegularExpression::CaseInsensitiveOption);
        auto it = create.globalMatch(QString::fromUtf8(schemaSql()));
        while (it.hasNext()) names << it.next().captured(1);
        return names;
    }();
    return tables;
}

// The schema's tables the open database lacks.
QStringList missingTables(Connection &connection) {
    sqlite3 *db = connection.handle();
    QSet<QString> present;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            present.insert(QString::fromUtf8(name ? name : "").toLower());
        }
    }
    sqlite3_finalize(st);
    QStringList missing;
    for (const QString &t : schemaTables()) {
        if (!present.contains(t.toLower())) missing << t;
    }
    return missing;
}

bool isAccessFile(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mdb") || suffix == QLatin1String("accdb");
}

// A path as an init-string value: quoted when it holds the separator.
QString initValue(const QString &path) {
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

// What a choice comes to: the init string of the data link to write (the
// database by its absolute path) and the settings file that goes with it.
struct Resolved {
    QString initString;
    QString settings;
};

Resolved resolveDatabaseFile(const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Resolved r;
    r.initString = isAccessFile(absolute) ? jetInitString(absolute) : sqliteInitString(absolute);
    r.settings = QFileInfo(absolute).absoluteDir().filePath(iniName());
    return r;
}

Resolved resolveDataLinkFile(const QString &path) {
    const DataLink link = readDataLink(path);
    QString source = link.dataSource.trimmed();
    if (source.isEmpty()) {
        throw Error(
            QStringLiteral(
                "O arquivo de vínculo de dados %1 não informa o banco de dados (Data Source)")
                .arg(path));
    }
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QDir dir = QFileInfo(path).absoluteDir();
    // A path written on another machine (a Windows drive or share) or one
    // that is not here: the file of that name beside the data link, as the
    // connection itself does.
    const bool foreign = (source.size() >= 2 && source[1] == QLatin1Char(':')) ||
                         source.startsWith(QLatin1String("//"));
    QString database = foreign ? QString() : dir.absoluteFilePath(source);
    if (database.isEmpty() || !QFileInfo::exists(database)) {
        const QString beside = dir.filePath(source.section(QLatin1Char('/'), -1));
        if (QFileInfo::exists(beside)) database = beside;
    }
    if (database.isEmpty() || !QFileInfo::exists(database)) {
        throw Error(QStringLiteral("Banco de dados não encontrado: %1 (indicado em %2)")
                        .arg(link.dataSource.trimmed(), path));
    }
    const QString provider = link.provider.trimmed();
    Resolved r;
    if (provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive) ||
        provider.startsWith(QLatin1String("Microsoft.ACE.OLEDB"), Qt::CaseInsensitive)) {
        r.initString = jetInitString(QFileInfo(database).absoluteFilePath());
    } else if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        r.initString = sqliteInitString(QFileInfo(database).absoluteFilePath());
    } else {
        throw Error(QStringLiteral("Provedor de dados não suportado em %1: %2")
                        .arg(path, provider.isEmpty() ? QStringLiteral("(nenhum)") : provider));
    }
    r.settings = dir.filePath(iniName());
    return r;
}

// The producer's folder: its ZLVE.udl, else its one database file.
Resolved resolveFolder(const QString &path) {
    const QDir dir(path);
    if (isFile(dir.filePath(udlName()))) return resolveDataLinkFile(dir.filePath(udlName()));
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

Resolved resolveChoice(const QString &chosen) {
    const QFileInfo info(chosen);
    if (chosen.trimmed().isEmpty()) throw Error(QStringLiteral("Nenhum arquivo escolhido"));
    if (!info.exists())
        throw Error(QStringLiteral("Arquivo ou pasta não encontrado: %1").arg(chosen));
    if (info.isDir()) return resolveFolder(info.absoluteFilePath());
    if (info.suffix().compare(QLatin1String("udl"), Qt::CaseInsensitive) == 0)
        return resolveDataLinkFile(info.absoluteFilePath());
    return resolveDatabaseFile(info.absoluteFilePath());
}

void writeWhole(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw Error(QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString()));
    }
}

}  // namespace

DataLinkPlaces dataLinkPlaces(const QString &udlOption, const QString &programDir) {
    DataLinkPlaces p;
    p.udlOption = udlOption;
    p.programDir = programDir;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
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
    auto candidate = [&](const QString &dir, Origin origin) {
        if (dir.isEmpty() || !isFile(QDir(dir).filePath(udlName()))) return false;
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
    const QString beside = QFileInfo(f.udl).absoluteDir().filePath(iniName());
    f.settings = isFile(beside) ? beside : programDir.filePath(iniName());
    return f;
}

QString describeOrigin(DataLinkFiles::Origin origin) {
    switch (origin) {
        case DataLinkFiles::Origin::Option:
            return QStringLiteral("indicado com --udl");
        case DataLinkFiles::Origin::User:
            return QString::fromUtf8("escolha do usuário");
        case DataLinkFiles::Origin::System:
            return QString::fromUtf8("configuração da máquina");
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

QString configureDataLink(const QString &chosenPath, const QString &targetDir) {
    const Resolved r = resolveChoice(chosenPath);
    if (!isFile(r.settings)) {
        throw Error(QStringLiteral("Arquivo de configurações não encontrado: %1. O %2 que veio "
                                   "com o banco de dados deve estar na mesma pasta")
                        .arg(r.settings, iniName()));
    }
    const Settings settings = Settings::load(r.settings);
    QFile settingsFile(r.settings);
    if (!settingsFile.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configurações %1: %2")
                        .arg(r.settings, settingsFile.errorString()));
    }
    const QByteArray settingsBytes = settingsFile.readAll();
    settingsFile.close();

    if (!QDir().mkpath(targetDir)) {
        throw Error(QStringLiteral("Não foi possível criar a pasta %1").arg(targetDir));
    }
    const QByteArray link = makeDataLink(r.initString);
    // The check opens the data link as it will be written, from a private
    // file beside the target: nothing of the user's is touched until the
    // choice has passed.
    const QString trial = QDir(targetDir).filePath(QStringLiteral(".ZLVE.udl.verificar"));
    writeWhole(trial, link);
    struct RemoveTrial {
        QString path;
        ~RemoveTrial() { QFile::remove(path); }
    } removeTrial{trial};
    {
        Connection connection;
        connection.openDataLink(trial);
        const QStringList missing = missingTables(connection);
        if (!missing.isEmpty()) {
            throw Error(QStringLiteral("O banco de dados %1 não tem as tabelas: %2")
                            .arg(connection.fileName(), missing.join(QStringLiteral(", "))));
        }
        verifyPassPhrase(connection, settings.passPhrase);
        connection.close();
    }
    QString udl = QDir(targetDir).filePath(udlName());
    writeWhole(QDir(targetDir).filePath(iniName()), settingsBytes);
    writeWhole(udl, link);
    return udl;
}

Settings openChosenDatabase(Connection &connection, const QString &chosenPath) {
    const Resolved r = resolveChoice(chosenPath);
    if (!isFile(r.settings)) {
        throw Error(QStringLiteral("Arquivo de configurações não encontrado: %1. O %2 que veio "
                                   "com o banco de dados deve estar na mesma pasta")
                        .arg(r.settings, iniName()));
    }
    Settings settings = Settings::load(r.settings);
    // The data link is opened as configureDataLink would write it, from a
    // private folder of its own.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw Error(QStringLiteral("Não foi possível criar uma pasta temporária: %1")
                        .arg(scratch.errorString()));
    }
    const QString trial = QDir(scratch.path()).filePath(udlName());
    writeWhole(trial, makeDataLink(r.initString));
    // An Access file is converted and checked with its own settings, which
    // may differ from the ones this process runs with.
    const bool had = hasSettings();
    const Settings previous = had ? zlv::settings() : Settings();
    setSettings(settings);
    struct Restore {
        bool had;
        const Settings &previous;
        ~Restore() {
            if (had) setSettings(previous);
        }
    } restore{had, previous};
    connection.openDataLink(trial);
    const QStringList missing = missingTables(connection);
    if (!missing.isEmpty()) {
        const QString file = connection.fileName();
        connection.close();
        throw Error(QStringLiteral("O banco de dados %1 não tem as tabelas: %2")
                        .arg(file, missing.join(QStringLiteral(", "))));
    }
    verifyPassPhrase(connection, settings.passPhrase);
    return settings;
}

bool isSampleDatabase(Connection &connection) {
    sqlite3 *db = connection.isOpen() ? connection.handle() : nullptr;
    if (!db) return false;
    sqlite3_stmt *st = nullptr;
    QString newest;
    if (sqlite3_prepare_v2(db, "SELECT versao FROM log_controle ORDER BY data", -1, &st, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            newest = QString::fromUtf8(v ? v : "");
        }
    }
    sqlite3_finalize(st);
    return newest == QString::fromUtf8(kSampleVersionLabel);
}

QString sampleNotice() {
    return QString::fromUtf8(
        "Banco de exemplo: endereços fictícios. Escolha o banco de "
        "endereços em Arquivo > Banco de endereços…");
}

QString sampleCommandLineWarning() {
    return QString::fromUtf8(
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
