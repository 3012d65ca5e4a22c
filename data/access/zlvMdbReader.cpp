// The libmdb reader. libmdb gives every value as text in a bound buffer and
// the same empty text for NULL and ''; the row's null flags, read by cracking
// the current row again, tell the two apart.
#include "zlvMdbReader.h"

#include <mdbtools.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "zlvError.h"
#include "zlvFiles.h"

namespace zlv::access {

namespace {

MdbHandle *handleOf(void *p) {
    return static_cast<MdbHandle *>(p);
}
MdbTableDef *tableOf(void *p) {
    return static_cast<MdbTableDef *>(p);
}

// Page 0 of every Jet and ACE file: a zero page type, then the engine name.
constexpr int kHeaderBytes = 0x80;
constexpr int kVersionOffset = 0x14;
constexpr int kPasswordOffset = 0x42;

// The masks the engines lay over the database password in page 0.
const unsigned char kJet3PasswordMask[18] = {0x86, 0xfb, 0xec, 0x37, 0x5d, 0x44, 0x9c, 0xfa, 0xc6,
                                             0x5e, 0x28, 0xe6, 0x13, 0xb6, 0x8a, 0x60, 0x54, 0x94};
const quint16 kJet4PasswordMask[20] = {0x6aba, 0x37ec, 0xd561, 0xfa9c, 0xcffa, 0xe628, 0x272f,
                                       0x608a, 0x0568, 0x367b, 0xe3c9, 0xb1df, 0x654b, 0x4313,
                                       0x3ef3, 0x33b1, 0xf008, 0x5b79, 0x24ae, 0x2a7c};

quint16 le16(const QByteArray &b, int at) {
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}
quint32 le32(const QByteArray &b, int at) {
    return quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16);
}

QString engineName(quint32 version) {
    switch (version) {
        case MDB_VER_JET3:
            return QStringLiteral("Jet 3 (Access 97)");
        case MDB_VER_JET4:
            return QStringLiteral("Jet 4 (Access 2000-2003)");
        case MDB_VER_ACCDB_2007:
            return QStringLiteral("ACE 12 (Access 2007)");
        case MDB_VER_ACCDB_2010:
            return QStringLiteral("ACE 14 (Access 2010)");
        case MDB_VER_ACCDB_2013:
            return QStringLiteral("ACE 15 (Access 2013)");
        case MDB_VER_ACCDB_2016:
            return QStringLiteral("ACE 16 (Access 2016)");
        case MDB_VER_ACCDB_2019:
            return QStringLiteral("ACE 17 (Access 2019)");
        default:
            return QStringLiteral("Access de versão desconhecida (%1)").arg(version);
    }
}

bool hasPassword(const QByteArray &h, quint32 version) {
    if (version == MDB_VER_JET3) {
        return (quint8(h[kPasswordOffset]) ^ kJet3PasswordMask[0]) != 0;
    }
    // Jet 4 and ACE: 20 UTF-16 units; units above 0xFF carry a second mask
    // taken from the header itself.
    const quint16 magic = le16(h, 0x66) ^ kJet4PasswordMask[18];
    quint16 first = le16(h, kPasswordOffset) ^ kJet4PasswordMask[0];
    if (first > 0xFF) first ^= magic;
    return first != 0;
}

ValueKind kindOf(int type) {
    switch (type) {
        case MDB_BOOL:
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
            return ValueKind::Integer;
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC:
            return ValueKind::Real;
        case MDB_TEXT:
        case MDB_MEMO:
            return ValueKind::Text;
        case MDB_DATETIME:
            return ValueKind::Date;
        default:
            return ValueKind::Other;
    }
}

}  // namespace

void MdbFile::checkHeader(const QString &path) {
    const files::ReadOnlyFile file(path);
    checkHeader(path, file);
}

void MdbFile::checkHeader(const QString &path, const files::ReadOnlyFile &file) {
    if (!file.exists()) {
        throw Error(QStringLiteral("Banco de dados Access não encontrado: %1").arg(path));
    }
    const QString unreadable =
        files::unreadableReason(file, QStringLiteral("O banco de dados Access"), path);
    if (!unreadable.isEmpty()) throw Error(unreadable);
    QByteArray h;
    if (!file.read(kHeaderBytes, &h)) {
        throw Error(QStringLiteral("Não foi possível ler o banco de dados Access %1").arg(path));
    }
    const qint64 size = file.status().st_size;
    const bool jet = h.size() >= 20 && h.mid(4, 16) == QByteArray("Standard Jet DB\0", 16);
    const bool ace = h.size() >= 20 && h.mid(4, 16) == QByteArray("Standard ACE DB\0", 16);
    if (h.size() < kHeaderBytes || h[0] != '\0' || !(jet || ace)) {
        throw Error(QStringLiteral("O arquivo %1 não é um banco de dados Access (.mdb ou .accdb)")
                        .arg(path));
    }
    const quint32 version = le32(h, kVersionOffset);
    if (version > MDB_VER_ACCDB_2019) {
        throw Error(QStringLiteral("O banco de dados %1 está num formato que o Zelvaro não lê: %2")
                        .arg(path, engineName(version)));
    }
    // Whole pages are the rule, but real files may carry a stray byte at the
    // end; a page missing is found when a table cannot be read.
    const qint64 page = version == MDB_VER_JET3 ? 2048 : 4096;
    if (size < 3 * page) {
        throw Error(QStringLiteral("O banco de dados Access %1 está truncado ou danificado (%2 "
                                   "bytes)")
                        .arg(path)
                        .arg(size));
    }
    if (hasPassword(h, version)) {
        throw Error(QStringLiteral("O banco de dados Access %1 é protegido por senha; grave uma "
                                   "cópia sem senha para que o Zelvaro possa lê-lo")
                        .arg(path));
    }
}

MdbFile::MdbFile(const QString &path) : m_path(path) {
    // The file checked is the file read: libmdb opens it again through the
    // descriptor checked here (/proc/self/fd/N names that very file, whatever
    // is put at the path meanwhile).
    const files::ReadOnlyFile file(path);
    checkHeader(path, file);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd());
    const QByteArray opened =
        QFileInfo::exists(QString::fromLatin1(self)) ? self : QFile::encodeName(path);
    // Without MDB_WRITABLE libmdb opens the file for reading only.
    MdbHandle *mdb = mdb_open(opened.constData(), MDB_NOFLAGS);
    if (!mdb) {
        throw Error(
            QStringLiteral(
                "Não foi possível ler o banco de dados Access %1: arquivo truncado ou danificado")
                .arg(path));
    }
    m_handle = mdb;
    mdb_set_bind_size(mdb, kMdbValueBufferSize);
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_shortdate_fmt(mdb, "%Y-%m-%d");
    mdb_set_boolean_fmt_numbers(mdb);
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        // The engine's name is taken while the handle is still open.
        const QString engine = engineName(mdb->f->jet_version);
        mdb_close(mdb);
        m_handle = nullptr;
        throw Error(QStringLiteral(
                        "O catálogo do banco de dados Access %1 (%2) está truncado ou danificado")
                        .arg(path, engine));
    }
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE) continue;
        const QString name = QString::fromUtf8(entry->object_name);
        if (name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) continue;
        m_tables << name;
    }
}

MdbFile::~MdbFile() {
    if (m_handle) mdb_close(handleOf(m_handle));
}

QString MdbFile::formatName() const {
    return engineName(handleOf(m_handle)->f->jet_version);
}

QStringList MdbFile::tableNames() const {
    return m_tables;
}

std::unique_ptr<MdbTable> MdbFile::openTable(const QString &name) {
    MdbHandle *mdb = handleOf(m_handle);
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE) continue;
        const QString entryName = QString::fromUtf8(entry->object_name);
        if (entryName.compare(name, Qt::CaseInsensitive) != 0) continue;
        MdbTableDef *table = mdb_read_table(entry);
        if (!table || !mdb_read_columns(table)) {
            if (table) mdb_free_tabledef(table);
            throw Error(QStringLiteral(
                            "A tabela %1 do banco de dados Access %2 está truncada ou danificada")
                            .arg(entryName, m_path));
        }
        return std::unique_ptr<MdbTable>(new MdbTable(*this, table, entryName));
    }
    return nullptr;
}

MdbTable::MdbTable(MdbFile &file, void *table, const QString &name)
    : m_file(file), m_table(table), m_name(name) {
    MdbTableDef *t = tableOf(table);
    const size_t n = t->num_cols;
    m_columns.resize(n);
    m_buffers.resize(n);
    m_length.assign(n, 0);
    m_null.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
        auto *col = static_cast<::MdbColumn *>(g_ptr_array_index(t->columns, i));
        m_columns[i].name = QString::fromUtf8(col->name);
        m_columns[i].accessType = col->col_type;
        m_columns[i].kind = kindOf(col->col_type);
        m_columns[i].declaredSize = col->col_size;
        if (m_columns[i].kind == ValueKind::Other) continue;  // never bound: never read
        m_buffers[i].reset(new char[kMdbValueBufferSize + 1]);
        m_buffers[i][0] = '\0';
        mdb_bind_column(t, int(i) + 1, m_buffers[i].get(), &m_length[i]);
    }
    mdb_rewind_table(t);
}

MdbTable::~MdbTable() {
    if (m_table) mdb_free_tabledef(tableOf(m_table));
}

int MdbTable::columnIndex(const QString &name) const {
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

qint64 MdbTable::declaredRows() const {
    return tableOf(m_table)->num_rows;
}

bool MdbTable::next() {
    MdbTableDef *t = tableOf(m_table);
    MdbHandle *mdb = t->entry->mdb;
    for (int &len : m_length) len = 0;
    if (!mdb_fetch_row(t)) {
        // The header's count of rows is kept by the engine; a table that
        // ends early lost pages.
        if (m_rowsRead != qint64(t->num_rows)) {
            throw Error(QStringLiteral("O banco de dados Access %1 está truncado ou danificado: a "
                                       "tabela %2 declara %3 linhas, mas só %4 puderam ser lidas")
                            .arg(m_file.path(), m_name)
                            .arg(t->num_rows)
                            .arg(m_rowsRead));
        }
        return false;
    }
    ++m_rowsRead;
    if (m_rowsRead > qint64(t->num_rows)) {
        throw Error(QStringLiteral("O banco de dados Access %1 está truncado ou danificado: a "
                                   "tabela %2 tem mais linhas do que declara (%3)")
                        .arg(m_file.path(), m_name)
                        .arg(t->num_rows));
    }
    // The row just read is the page's previous row; cracking it again gives
    // its null flags, which the bound buffers do not carry.
    int start = 0;
    size_t length = 0;
    MdbField fields[MDB_MAX_COLS];
    if (mdb_find_row(mdb, int(t->cur_row) - 1, &start, &length) != 0 ||
        mdb_crack_row(t, start, length, fields) < int(t->num_cols)) {
        throw Error(QStringLiteral("O banco de dados Access %1 está truncado ou danificado: uma "
                                   "linha da tabela %2 não pôde ser lida")
                        .arg(m_file.path(), m_name));
    }
    for (unsigned i = 0; i < t->num_cols; ++i) {
        const int c = fields[i].colnum;
        if (c >= 0 && size_t(c) < m_null.size()) m_null[size_t(c)] = fields[i].is_null;
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].kind != ValueKind::Date || m_null[i]) continue;
        // Midnight is a date alone, as our statements compare it.
        char *b = m_buffers[i].get();
        const int n = m_length[i];
        if (n == 19 && std::strcmp(b + 10, " 00:00:00") == 0) {
            b[10] = '\0';
            m_length[i] = 10;
        }
    }
    return true;
}

const char *MdbTable::data(int column) const {
    const auto &b = m_buffers[size_t(column)];
    return b ? b.get() : "";
}

bool MdbTable::maybeCut(int column) const {
    return m_length[size_t(column)] >= kMdbValueBufferSize - 8;
}

}  // namespace zlv::access
