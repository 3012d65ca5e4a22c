// Reading and writing ZLVE.ini.
#include "zlvSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <optional>

#include "zlvError.h"
#include "zlvFiles.h"

namespace zlv {

namespace {

// Turns an INI file into a checked Settings value, writes one back, and holds the copy the program
// works with. Loading goes in a fixed order: size and access checks, decoding to text, a search
// for repeated keys, then parsing by QSettings and a check of each required entry. A failure at
// any of these steps raises zlv::Error and yields no Settings. Loading does not fill the shared
// copy below: a caller passes the result to setSettings(), and until then settings() raises.
std::optional<Settings> g_settings;

// QSettings turns an unquoted comma into a list; a value here is one text.
QString readText(QSettings &ini, const QString &key, const QString &path) {
    // "Rua A, 10" without quotes arrives as the list "Rua A" and "10", and is joined back to "Rua
    // A, 10".
    const QVariant v = ini.value(key);
    if (!v.isValid()) {
        throw Error(QStringLiteral("Configuração \"%1\" ausente no arquivo %2").arg(key, path));
    }
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

// Far more than any settings file; a bigger one is not ours.
constexpr qint64 kMaxSettingsBytes = qint64{1024} * 1024;

// The file's text. Editors on Windows save INI files as UTF-16 with a
// byte-order mark as readily as UTF-8; both are read. Bytes that are neither
// (an 8-bit code page) would turn the pass phrase into another one, so they
// are refused.
QString decodeSettings(const QByteArray &bytes, const QString &path) {
    auto decode = [&](QStringDecoder::Encoding encoding, qsizetype bom, const QString &refusal) {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        QString text = decoder(QByteArrayView(bytes).sliced(bom));
        if (decoder.hasError()) throw Error(refusal.arg(path));
        return text;
    };
    const QString badUtf16 = QStringLiteral(
        "O arquivo de configurações %1 tem caracteres inválidos para a sua codificação; grave-o "
        "em UTF-8");
    if (bytes.startsWith("\xFF\xFE")) return decode(QStringDecoder::Utf16LE, 2, badUtf16);
    if (bytes.startsWith("\xFE\xFF")) return decode(QStringDecoder::Utf16BE, 2, badUtf16);
    return decode(QStringDecoder::Utf8, bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0,
                  QStringLiteral("O arquivo de configurações %1 não está em UTF-8 (nem em "
                                 "UTF-16 com marca de ordem de bytes); grave-o em UTF-8"));
}

// A setting given twice is refused: which of the two is meant cannot be
// told, and a wrong pass phrase makes noise of every CEP.
void refuseRepeatedKeys(const QString &text, const QString &path) {
    // Keys are compared as "section/name", so one name may stand in two sections. A section opened
    // a second time adds to the same set: "PassPhrase=a" under [Cripto] and "PassPhrase = b" under
    // a later [Cripto] both give "Cripto/PassPhrase" and are refused.
    QString section;
    QSet<QString> seen;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return that a Windows line ending leaves after the
        // split.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no "=" (-1) and those with nothing before it (0).
        if (eq <= 0) continue;
        const QString key = section + QLatin1Char('/') + line.left(eq).trimmed();
        if (seen.contains(key)) {
            throw Error(QStringLiteral("A configuração \"%1\" aparece mais de uma vez no arquivo "
                                       "%2; deixe só uma linha com ela")
                            .arg(key, path));
        }
        seen.insert(key);
    }
}

}  // namespace

QByteArray readSettingsFile(const QString &path) {
    const files::ReadOnlyFile file(path);
    if (!file.exists()) {
        throw Error(QStringLiteral("Arquivo de configurações não encontrado: %1").arg(path));
    }
    if (file.isOpen() && !file.isRegular()) {
        throw Error(
            files::unreadableReason(file, QStringLiteral("O arquivo de configurações"), path));
    }
    if (!file.isOpen() && file.error() == EACCES) {
        throw Error(
            QStringLiteral("Arquivo de configurações sem permissão de leitura: %1").arg(path));
    }
    const QString unreadable =
        files::unreadableReason(file, QStringLiteral("O arquivo de configurações"), path);
    if (!unreadable.isEmpty()) throw Error(unreadable);
    if (file.status().st_size > kMaxSettingsBytes) {
        throw Error(QStringLiteral("Arquivo de configurações grande demais: %1").arg(path));
    }
    QByteArray bytes;
    if (!file.read(kMaxSettingsBytes + 1, &bytes) || bytes.size() > kMaxSettingsBytes) {
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configurações %1").arg(path));
    }
    return bytes;
}

Settings Settings::load(const QString &path) {
    return fromBytes(readSettingsFile(path), path);
}

Settings Settings::fromBytes(const QByteArray &bytes, const QString &path) {
    const QString text = decodeSettings(bytes, path);
    refuseRepeatedKeys(text, path);
    // QSettings reads a path: it gets the text read here, in UTF-8, as a
    // private copy in the temporary folder, never the file a second time.
    // In a folder this user can write (Qt's own choice for an unusable
    // TMPDIR is "/", which only root can).
    const QString temporary = files::temporaryBase();
    QTemporaryFile utf8Copy(QDir(temporary.isEmpty() ? QDir::tempPath() : temporary)
                                .filePath(QStringLiteral("zelvaro-ini-XXXXXX")));
    if (!utf8Copy.open() || utf8Copy.write(text.toUtf8()) < 0 || !utf8Copy.flush()) {
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configurações %1").arg(path));
    }
    QSettings ini(utf8Copy.fileName(), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        throw Error(QStringLiteral("Arquivo de configurações inválido: %1").arg(path));
    }
    // Every missing entry at once: the producer mends the file in one go.
    {
        QStringList required{QStringLiteral("Cripto/PassPhrase")};
        for (int d = 0; d <= 9; ++d) required << QStringLiteral("ChaveCEP/Digito%1").arg(d);
        required << QStringLiteral("Fabricante/Nome") << QStringLiteral("Fabricante/Endereco1")
                 << QStringLiteral("Fabricante/Endereco2");
        for (int i = 1; i <= 3; ++i) required << QStringLiteral("Fabricante/Telefone%1").arg(i);
        required << QStringLiteral("Fabricante/Contato");
        QStringList missing;
        for (const QString &key : required) {
            if (!ini.contains(key)) missing << key;
        }
        if (missing.size() == 1) {
            throw Error(QStringLiteral("Configuração \"%1\" ausente no arquivo %2")
                            .arg(missing.first(), path));
        }
        if (!missing.isEmpty()) {
            throw Error(QStringLiteral("Configurações ausentes no arquivo %1: %2")
                            .arg(path, missing.join(QStringLiteral(", "))));
        }
    }
    Settings s;
    s.passPhrase = readText(ini, QStringLiteral("Cripto/PassPhrase"), path);
    if (s.passPhrase.isEmpty()) {
        throw Error(
            QStringLiteral("Configuração \"Cripto/PassPhrase\" vazia no arquivo %1").arg(path));
    }
    for (int d = 0; d <= 9; ++d) {
        const QString key = QStringLiteral("ChaveCEP/Digito%1").arg(d);
        const QString row = readText(ini, key, path).trimmed();
        if (row.size() != 4) {
            throw Error(
                QStringLiteral("Configuração \"%1\" deve ter dois códigos de dois caracteres "
                               "(por exemplo AbCd) no arquivo %2")
                    .arg(key, path));
        }
        s.codeTable << row.left(2) << row.mid(2, 2);
    }
    s.makerName = readText(ini, QStringLiteral("Fabricante/Nome"), path);
    s.makerAddress << readText(ini, QStringLiteral("Fabricante/Endereco1"), path)
                   << readText(ini, QStringLiteral("Fabricante/Endereco2"), path);
    for (int i = 1; i <= 3; ++i) {
        s.telephones << readText(ini, QStringLiteral("Fabricante/Telefone%1").arg(i), path);
    }
    s.contactUrl = readText(ini, QStringLiteral("Fabricante/Contato"), path);
    return s;
}

void Settings::save(const QString &path) const {
    // QSettings writes a path: into a private folder first, then the file
    // takes its place as every file of ours does (files::writeFileReplacing).
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw Error(
            QStringLiteral("Não foi possível gravar o arquivo de configurações %1").arg(path));
    }
    const QString draft = scratch.filePath(QLatin1String(kSettingsFileName));
    {
        QSettings ini(draft, QSettings::IniFormat);
        ini.clear();
        ini.setValue(QStringLiteral("Cripto/PassPhrase"), passPhrase);
        for (qsizetype d = 0; d <= 9 && 2 * d + 1 < codeTable.size(); ++d) {
            ini.setValue(QStringLiteral("ChaveCEP/Digito%1").arg(d),
                         codeTable[2 * d] + codeTable[2 * d + 1]);
        }
        ini.setValue(QStringLiteral("Fabricante/Nome"), makerName);
        for (int i = 0; i < 2; ++i) {
            ini.setValue(QStringLiteral("Fabricante/Endereco%1").arg(i + 1), makerAddress.value(i));
        }
        for (int i = 0; i < 3; ++i) {
            ini.setValue(QStringLiteral("Fabricante/Telefone%1").arg(i + 1), telephones.value(i));
        }
        ini.setValue(QStringLiteral("Fabricante/Contato"), contactUrl);
        ini.sync();
        if (ini.status() != QSettings::NoError) {
            throw Error(
                QStringLiteral("Não foi possível gravar o arquivo de configurações %1").arg(path));
        }
    }
    QFile written(draft);
    if (!written.open(QIODevice::ReadOnly)) {
        throw Error(
            QStringLiteral("Não foi possível gravar o arquivo de configurações %1").arg(path));
    }
    files::writeFileReplacing(path, written.readAll());
}

// Returns a reference to the shared copy, not a snapshot: a later setSettings() assigns into the
// same object and changes what a kept reference shows.
const Settings &settings() {
    if (!g_settings) throw Error(QStringLiteral("Configurações não carregadas"));
    return *g_settings;
}

void setSettings(const Settings &s) {
    g_settings = s;
}
// Lets a caller ask first, without the error settings() raises when nothing has been set.
bool hasSettings() {
    return g_settings.has_value();
}

}  // namespace zlv
