// The settings file beside the program (ZLVE.ini): the CEP pass phrase, the
// search-key code table and the maker's details. Every entry is required.
#pragma once

#include <QString>
#include <QStringList>

namespace zlv {

struct Settings {
    QString passPhrase;        // [Cripto] PassPhrase
    QStringList codeTable;     // [ChaveCEP] Digito0..Digito9 = "first,second": 20 codes, row by row
    QString makerName;         // [Fabricante] Nome
    QStringList makerAddress;  // [Fabricante] Endereco1..Endereco2 (name is line one of the panel)
    QStringList telephones;    // [Fabricante] Telefone1..Telefone3
    QString contactUrl;        // [Fabricante] Contato

    // Reads the file; a missing file or entry raises zlv::Error naming it.
    static Settings load(const QString &path);
    // The same from the file's bytes (read with readSettingsFile); path
    // names it in the messages.
    static Settings fromBytes(const QByteArray &bytes, const QString &path);
    // Writes every entry (used by the producer tool).
    void save(const QString &path) const;
};

// The settings the program runs with: one of the three process-wide values
// (with the shared connection and the search-key table). Loaded once at
// start-up from the settings file in the program's directory, before any screen
// opens; hasSettings() is false until then. GUI thread only.
// The bytes of a settings file: a regular file only, checked on its
// descriptor; missing, unreadable (a FIFO, a folder, a dangling link) or too
// big raises zlv::Error naming it.
QByteArray readSettingsFile(const QString &path);

const Settings &settings();
void setSettings(const Settings &s);
bool hasSettings();

inline constexpr const char *kSettingsFileName = "ZLVE.ini";
inline constexpr const char *kUdlFileName = "ZLVE.udl";

}  // namespace zlv
