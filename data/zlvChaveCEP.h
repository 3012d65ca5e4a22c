// The CEP search-key scrambler: two characters per digit from a code table
// that comes with the database (the settings file).
#pragma once

#include <QString>
#include <QStringList>

namespace zlv {

// The code table is one of the three process-wide values (with the shared
// connection and the settings): start-up fills it from the settings once,
// before any screen opens, and every GerarChaveCEP reads it. GUI thread only.
//
// Fills the process-wide table from the loaded settings (zlv::settings()).
void MontarTabelaChave();
// Fills it from 20 codes, row 0 first code, row 0 second code, row 1 ...
// Raises zlv::Error when the table cannot identify digits (see validate).
void MontarTabelaChave(const QStringList &codes);

// Empty when the table is usable; otherwise the reason, for the message.
QString validarTabelaChave(const QStringList &codes);

// Key of the digits (blanks at either end ignored). A non-digit raises
// zlv::Error("'%s' is not a valid integer value").
QString GerarChaveCEP(const QString &digits);

// Second character then first.
QString InverterCodigo(const QString &code);

}  // namespace zlv
