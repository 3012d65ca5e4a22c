// Values and small text helpers shared by the shell and the screens.
#pragma once

#include <QString>

// The program's directory, with a trailing separator. Set once at start-up.
const QString &DirAplicacao();
void setDirAplicacao(const QString &dir);

// The path up to and including its last separator ('\\' or '/'); a path that
// already ends with one comes back unchanged; no separator gives "".
QString ExtrairDiretorio(const QString &path);

// While the pattern occurs in the text, deletes the one character where its
// first occurrence starts. An empty pattern removes nothing.
QString RetirarCaracteres(const QString &text, const QString &pattern);

// Rows a drop-down list of so many records shows: record count + 1, at most
// 8. The screens apply it to a query (zlvScreenParts.h).
int QtdeLinhasLista(int recordCount);

// Folds the accented Latin letters of Windows-1252 to plain letters, case kept.
QString RetirarAcentos(const QString &text);
