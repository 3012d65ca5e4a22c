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

// Reads and parses a file; a missing or unreadable file raises zlv::Error.
DataLink readDataLink(const QString &path);

// The file a SQLite data link's Data Source names: backslashes read as
// slashes, a relative path relative to the data-link file's folder; "" when
// it names none.
QString sqliteDataSourcePath(const QString &udlPath, const DataLink &link);

// The bytes of a data-link file holding one OLE DB init string, as Windows
// writes them: UTF-16LE with a byte-order mark, CRLF line ends.
QByteArray makeDataLink(const QString &initString);

// Writes a data-link file naming the SQLite provider and a database file,
// in UTF-16LE with a byte-order mark.
QByteArray makeSqliteDataLink(const QString &dataSource);

}  // namespace zlv
