// Reader of Microsoft data-link files (.udl) as Windows writes them.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace zlv {

struct DataLink {
    QString provider;                   // "Provider" value
    QString dataSource;                 // "Data Source" value, as written
    QMap<QString, QString> properties;  // every key in lower case
};

// Parses the bytes of a data-link file: UTF-16LE with a byte-order mark, or
// 8-bit text; "[oledb]" and ";" comment lines; one init string of key=value
// pairs split by ";", keys without case, values optionally quoted.
// Raises zlv::Error for a malformed file.
DataLink parseDataLink(const QByteArray &bytes);

// Reads and parses a file: a regular file only, checked on its descriptor.
// A missing file, or one that is there and cannot be read (a dangling link,
// a FIFO, a folder, a device), raises zlv::Error naming it.
DataLink readDataLink(const QString &path);

// What a data link names, resolved by one set of rules for every face (the
// window program, zlve, zlve configurar, zlve serve, zlve-import):
//   - Provider SQLite, or Microsoft.Jet.OLEDB / Microsoft.ACE.OLEDB (Access);
//   - Data Source with "\" read as "/"; a relative one is relative to the
//     folder the data link really is in (a symlinked ZLVE.udl: its target's);
//   - a path written on another machine (a Windows drive "C:/...", a share
//     "//server/...") or one that is not here: the file of that name beside
//     the data link;
//   - the settings (ZLVE.ini) beside the data link (see settingsBeside).
struct ResolvedDataLink {
    enum class Kind { Sqlite, Access };
    Kind kind = Kind::Sqlite;
    QString udl;       // the data link as named
    QString database;  // the database file it names, absolute
    QString settings;  // ZLVE.ini beside the data link
};
// Raises zlv::Error naming the data link: unreadable, malformed, no
// provider or an unknown one, no Data Source, a database not found.
ResolvedDataLink resolveDataLink(const QString &udlPath);
// The same rules for a data link already read, as if it lay at udlPath.
ResolvedDataLink resolveDataLink(const DataLink &link, const QString &udlPath);

// Provider Microsoft.Jet.OLEDB... or Microsoft.ACE.OLEDB...: an Access file.
bool isAccessProvider(const QString &provider);

// The folder a file really lives in: its target's, for a symbolic link.
QString realFolder(const QString &path);
// ZLVE.ini beside a file (a data link, a database): in the folder it is
// named in when there is one there, else in its target's folder (a link).
QString settingsBeside(const QString &path);

// The database file a SQLite data link names, by resolveDataLink's rules;
// "" when it names none that is there (or it is not a SQLite data link).
QString sqliteDataSourcePath(const QString &udlPath, const DataLink &link);

// The bytes of a data-link file holding one OLE DB init string, as Windows
// writes them: UTF-16LE with a byte-order mark, CRLF line ends.
QByteArray makeDataLink(const QString &initString);

// Writes a data-link file naming the SQLite provider and a database file,
// in UTF-16LE with a byte-order mark.
QByteArray makeSqliteDataLink(const QString &dataSource);

}  // namespace zlv
