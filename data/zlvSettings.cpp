// Reading and writing ZLVE.ini.
#include "zlvSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <optional>

#include "zlvError.h"

namespace zlv {

namespace {

std::optional<Settings> g_settings;

// QSettings turns an unquoted comma into a list; a value here is one text.
QString readText(QSettings &ini, const QString &key, const QString &path) {
    const QVariant v = ini.value(key);
    if (!v.isValid()) {
        throw Error(QStringLiteral("Configuração \"%1\" ausente no arquivo %2").arg(key, path));
    }
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

}  // namespace

Settings Settings::load(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        throw Error(QStringLiteral("Arquivo de configurações não encontrado: %1").arg(path));
    }
    if (!info.isReadable()) {
        throw Error(
            QStringLiteral("Arquivo de configurações sem permissão de leitura: %1").arg(path));
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        throw Error(QStringLiteral("Arquivo de configurações inválido: %1").arg(path));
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
    QSettings ini(path, QSettings::IniFormat);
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

const Settings &settings() {
    if (!g_settings) throw Error(QStringLiteral("Configurações não carregadas"));
    return *g_settings;
}

void setSettings(const Settings &s) {
    g_settings = s;
}
bool hasSettings() {
    return g_settings.has_value();
}

}  // namespace zlv
