// The address rows that the CEP screen's tests search, kept in the clear so
// that a test can say which rows a CEP prefix must find.
#pragma once

#include <QList>
#include <QString>

#include "zlvTestSupport.h"

struct sqlite3;

namespace cepfixture {

// The five kinds, in the order the screen searches them.
enum class Kind { Localidade, Logradouro, GrandeUsuario, UnidadeOperacional, CPC };
inline constexpr int kKinds = 5;

struct Row {
    Kind kind;
    QString cep;   // plain, 8 digits
    QString name;  // as the grid's first column shows it
};

// Every row of the fixture that carries a CEP.
const QList<Row> &rows();

// Adds the UFs and every table's rows to the fixture (not built yet).
void fill(zlv::test::Fixture &fixture);

// The rows of one kind whose plain CEP starts with the digits.
QStringList cepsStartingWith(Kind kind, const QString &digits);

// A copy of a database file, open for writing with our collation and SQL
// functions, so a test can change what the producer wrote. Closed when it
// goes out of scope.
class WritableCopy {
public:
    WritableCopy(const QString &from, const QString &to);
    ~WritableCopy();
    WritableCopy(const WritableCopy &) = delete;
    WritableCopy &operator=(const WritableCopy &) = delete;
    void exec(const QString &sql);

private:
    sqlite3 *m_db = nullptr;
};

}  // namespace cepfixture
