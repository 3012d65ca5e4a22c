// Reading Microsoft Access (Jet 3, Jet 4 and ACE) files through libmdb:
// tables, their columns, and their rows streamed one at a time. The file is
// opened read-only and never written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "zlvFiles.h"

namespace zlv::access {

// How a column's values come out.
enum class ValueKind {
    Integer,  // Byte, Integer, Long Integer, Yes/No (0 or 1)
    Real,     // Single, Double, Currency, Decimal: decimal text
    Text,     // Text and Memo: UTF-8
    Date,     // Date/Time: ISO text, YYYY-MM-DD (with " HH:MM:SS" when not midnight)
    Other,    // binary, OLE object, replication id: not read
};

struct MdbColumn {
    QString name;  // as the file spells it
    ValueKind kind = ValueKind::Other;
    int accessType = 0;  // libmdb's type code
    int declaredSize = 0;
};

class MdbTable;

class MdbFile {
public:
    // Opens the file read-only. Raises zlv::Error with a message naming the
    // file when it is missing, not an Access file, truncated, protected by a
    // password or of a format that libmdb does not read.
    explicit MdbFile(const QString &path);
    ~MdbFile();
    MdbFile(const MdbFile &) = delete;
    MdbFile &operator=(const MdbFile &) = delete;

    const QString &path() const { return m_path; }
    // "Jet 3", "Jet 4", "ACE 12" ...
    QString formatName() const;
    // User tables, as spelled in the file.
    QStringList tableNames() const;
    // The table whose name matches without regard to case; null when none.
    std::unique_ptr<MdbTable> openTable(const QString &name);

    // Checks the header of a file without opening it with libmdb: the same
    // messages the constructor gives for what the header alone tells.
    static void checkHeader(const QString &path);
    static void checkHeader(const QString &path, const files::ReadOnlyFile &file);

private:
    friend class MdbTable;
    QString m_path;
    void *m_handle = nullptr;  // MdbHandle
    QStringList m_tables;
};

class MdbTable {
public:
    ~MdbTable();
    MdbTable(const MdbTable &) = delete;
    MdbTable &operator=(const MdbTable &) = delete;

    const QString &name() const { return m_name; }
    const std::vector<MdbColumn> &columns() const { return m_columns; }
    // Index of the column whose name matches without regard to case, or -1.
    int columnIndex(const QString &name) const;
    // Rows the table header declares (deleted rows not counted).
    qint64 declaredRows() const;

    // Reads the next row; false at the end. Raises zlv::Error when a page
    // of the table cannot be read.
    bool next();
    bool isNull(int column) const { return m_null[size_t(column)] != 0; }
    // The value's bytes (UTF-8 text, decimal integer, ISO date); empty for
    // NULL and for the empty text alike (isNull tells them apart).
    const char *data(int column) const;
    int size(int column) const { return m_length[size_t(column)]; }
    QByteArray bytes(int column) const { return QByteArray(data(column), size(column)); }
    // True when a value may have been cut at the read buffer's size.
    bool maybeCut(int column) const;

private:
    friend class MdbFile;
    MdbTable(MdbFile &file, void *table, const QString &name);
    MdbFile &m_file;
    void *m_table = nullptr;  // MdbTableDef
    QString m_name;
    std::vector<MdbColumn> m_columns;
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<int> m_length;
    std::vector<unsigned char> m_null;
    qint64 m_rowsRead = 0;
};

// Bytes read per value; longer values are reported as cut.
inline constexpr int kMdbValueBufferSize = 65536;

}  // namespace zlv::access
