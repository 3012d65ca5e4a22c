// Data-link (.udl) files: the text form Windows writes and we read.
#include "zlvUdl.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "zlvError.h"
#include "zlvFiles.h"
#include "zlvSettings.h"

namespace zlv {

namespace {

constexpr qint64 kMaxDataLinkSize = qint64(64) * 1024;

// The order of the tests matters. Byte-order marks are conclusive and come first; the zero-byte
// test must precede UTF-8, because unmarked UTF-16LE ASCII is also valid UTF-8 full of NULs;
// Latin-1 comes last because it accepts any byte.
QString decodeDataLink(const QByteArray &bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        const QByteArray body = bytes.mid(2);
        // The length is in 16-bit units, hence the halving; an odd last byte is dropped.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(body.constData()),
                                  body.size() / 2);
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return dec(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    // UTF-16LE saved without its byte-order mark: every other byte is zero.
    if (bytes.size() >= 4 && bytes.size() % 2 == 0 && bytes.at(1) == '\0' && bytes.at(3) == '\0') {
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                  bytes.size() / 2);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder runs when its result is converted to QString, so hasError() means something only
    // after this line.
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);  // 8-bit Western text
}

// Removes one matching pair of quotes. Blanks outside the quotes go, blanks inside stay: ' " a " '
// gives ' a '.
QString unquote(QString value) {
    value = value.trimmed();
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

// Splits "a=1;b='x;y'" on the semicolons outside quotes.
QStringList splitInitString(const QString &s) {
    QStringList parts;
    QString current;
    // Null while outside quotes, otherwise the character that must close the quoted run; the other
    // kind of quote is then plain text.
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            // The quotes stay in the part; unquote takes them off once the key is split away.
            current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!quote.isNull()) {
        throw Error(QStringLiteral("Arquivo de vínculo de dados inválido: aspas sem fechamento"));
    }
    // The last part has no semicolon after it. Text ending in ";" adds an empty part here, which
    // parseDataLink skips.
    parts << current;
    return parts;
}

}  // namespace

DataLink parseDataLink(const QByteArray &bytes) {
    const QString text = decodeDataLink(bytes);
    QString initString;
    bool found = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Splitting on "\n" leaves the "\r" of a CRLF line end, which trimming removes.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        // Any bracketed line is passed over, not just "[oledb]".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) continue;
        if (found) {
            throw Error(QStringLiteral(
                "Arquivo de vínculo de dados inválido: mais de uma cadeia de conexão"));
        }
        initString = line;
        found = true;
    }
    if (!found) {
        throw Error(
            QStringLiteral("Arquivo de vínculo de dados inválido: nenhuma cadeia de conexão"));
    }
    DataLink link;
    for (const QString &part : splitInitString(initString)) {
        if (part.trimmed().isEmpty()) continue;
        // Only the first "=" separates, so "a=b=c" gives key "a" and value "b=c". A result of -1
        // means no "=", 0 an empty key.
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            throw Error(
                QStringLiteral("Arquivo de vínculo de dados inválido: \"%1\" não é chave=valor")
                    .arg(part.trimmed().left(80)));
        }
        const QString key = part.left(eq).trimmed().toLower();
        // A repeated key keeps its last value: "Provider=A;PROVIDER=B" leaves "B".
        link.properties.insert(key, unquote(part.mid(eq + 1)));
    }
    // A missing key gives an empty string, not an error, so callers must check for it.
    link.provider = link.properties.value(QStringLiteral("provider"));
    link.dataSource = link.properties.value(QStringLiteral("data source"));
    return link;
}

DataLink readDataLink(const QString &path) {
    const files::ReadOnlyFile file(path);
    if (!file.exists()) {
        throw Error(QStringLiteral("Arquivo de vínculo de dados não encontrado: %1").arg(path));
    }
    const QString unreadable =
        files::unreadableReason(file, QStringLiteral("O vínculo de dados"), path);
    if (!unreadable.isEmpty()) throw Error(unreadable);
    if (file.status().st_size > kMaxDataLinkSize) {
        throw Error(QStringLiteral("Arquivo de vínculo de dados grande demais para ser válido: %1")
                        .arg(path));
    }
    QByteArray bytes;
    if (!file.read(kMaxDataLinkSize + 1, &bytes)) {
        throw Error(
            QStringLiteral("Não foi possível ler o arquivo de vínculo de dados %1").arg(path));
    }
    if (bytes.isEmpty()) {
        throw Error(QStringLiteral("Arquivo de vínculo de dados vazio: %1").arg(path));
    }
    return parseDataLink(bytes);
}

QString realFolder(const QString &path) {
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? info.absolutePath() : QFileInfo(real).absolutePath();
}

QString settingsBeside(const QString &path) {
    QString own = QDir(QFileInfo(path).absolutePath()).filePath(QLatin1String(kSettingsFileName));
    struct stat st {};
    if (::lstat(QFile::encodeName(own).constData(), &st) == 0) return own;
    return QDir(realFolder(path)).filePath(QLatin1String(kSettingsFileName));
}

bool isAccessProvider(const QString &provider) {
    const QString p = provider.trimmed();
    return p.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive) ||
           p.startsWith(QLatin1String("Microsoft.ACE.OLEDB"), Qt::CaseInsensitive);
}

namespace {

// Something at the path, a dangling link included: it is the file meant,
// and opening it says what is wrong with it.
bool somethingAt(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

ResolvedDataLink resolveDataLink(const QString &udlPath) {
    return resolveDataLink(readDataLink(udlPath), udlPath);
}

ResolvedDataLink resolveDataLink(const DataLink &link, const QString &udlPath) {
    ResolvedDataLink r;
    r.udl = udlPath;
    const QString provider = link.provider.trimmed();
    if (provider.isEmpty()) {
        throw Error(
            QStringLiteral("O arquivo de vínculo de dados %1 não informa o provedor (Provider)")
                .arg(udlPath));
    }
    if (isAccessProvider(provider)) {
        r.kind = ResolvedDataLink::Kind::Access;
    } else if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0) {
        throw Error(QStringLiteral("Provedor de dados não suportado: %1").arg(provider));
    }
    const QString written = link.dataSource.trimmed();
    if (written.isEmpty()) {
        throw Error(
            QStringLiteral(
                "O arquivo de vínculo de dados %1 não informa o banco de dados (Data Source)")
                .arg(udlPath));
    }
    QString source = written;
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QDir dir(realFolder(udlPath));
    r.settings = settingsBeside(udlPath);
    const bool foreign =
        (source.size() >= 2 && source[0].isLetter() && source[1] == QLatin1Char(':')) ||
        source.startsWith(QLatin1String("//"));
    const QString asWritten = foreign ? QString() : QDir::cleanPath(dir.absoluteFilePath(source));
    const QString beside = dir.filePath(source.section(QLatin1Char('/'), -1));
    if (!asWritten.isEmpty() && somethingAt(asWritten)) {
        r.database = asWritten;
    } else if (somethingAt(beside)) {
        r.database = QDir::cleanPath(beside);
    } else if (r.kind == ResolvedDataLink::Kind::Access) {
        if (!asWritten.isEmpty() && QDir::cleanPath(beside) == asWritten) {
            throw Error(QStringLiteral("Banco de dados Access não encontrado: %1").arg(asWritten));
        }
        throw Error(QStringLiteral("Banco de dados Access não encontrado: nem em %1 (como indica "
                                   "%2) nem em %3")
                        .arg(written, udlPath, beside));
    } else {
        throw Error(QStringLiteral("Banco de dados não encontrado: %1 (indicado em %2)")
                        .arg(asWritten.isEmpty() ? written : asWritten, udlPath));
    }
    return r;
}

// The init string must be a single line, since parseDataLink refuses a second one.
QByteArray makeDataLink(const QString &initString) {
    const QString text = QStringLiteral(
                             "[oledb]\r\n"
                             "; Everything after this line is an OLE DB initstring\r\n"
                             "%1\r\n")
                             .arg(initString);
    QByteArray bytes("\xFF\xFE", 2);
    // size() counts 16-bit units, so the byte length is twice that.
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

QString sqliteDataSourcePath(const QString &udlPath, const DataLink &link) {
    try {
        const ResolvedDataLink r = resolveDataLink(link, udlPath);
        return r.kind == ResolvedDataLink::Kind::Sqlite ? r.database : QString();
    } catch (const Error &) {
        return QString();
    }
}

// For a plain path, parseDataLink gives back provider "SQLite" and the path as dataSource.
QByteArray makeSqliteDataLink(const QString &dataSource) {
    return makeDataLink(QStringLiteral("Provider=SQLite;Data Source=%1").arg(dataSource));
}

}  // namespace zlv
