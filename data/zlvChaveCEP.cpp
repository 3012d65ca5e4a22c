// The CEP search-key scrambler. The key columns of the database were filled
// by its producer with these rules and the code table of the settings file,
// so the lookup by CEP must build the very same characters.
#include "zlvChaveCEP.h"

#include "zlvError.h"
#include "zlvSettings.h"

namespace zlv {

namespace {

// Row d belongs to digit d; column 0 is the first code of the row, column 1
// the second. Empty until MontarTabelaChave runs.
struct TabelaChaveCEP {
    QString codes[10][2];
    bool filled = false;
};

TabelaChaveCEP &TabelaChave() {
    static TabelaChaveCEP table;
    return table;
}

QString describeCode(int index) {
    return QStringLiteral("o %1 código do dígito %2")
        .arg(index % 2 == 0 ? QStringLiteral("primeiro") : QStringLiteral("segundo"))
        .arg(index / 2);
}

bool isAsciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool sameCode(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString validarTabelaChave(const QStringList &codes) {
    const QString prefix = QStringLiteral("Tabela de códigos da chave de CEP inválida: ");
    if (codes.size() != 20)
        return prefix + QStringLiteral("são necessários 20 códigos (dois por dígito), há %1.")
                            .arg(codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        const QString &c = codes[i];
        if (c.size() != 2 || !isAsciiLetterOrDigit(c[0]) || !isAsciiLetterOrDigit(c[1]))
            return prefix + QStringLiteral(
                                "%1 (\"%2\") deve ter exatamente dois caracteres, "
                                "letras sem acento ou algarismos.")
                                .arg(describeCode(i), c);
    }
    // The database compares keys without case, and from the fifth digit on a
    // code may be stored reversed: a key identifies its digits only when no
    // code can be mistaken for another, reversed or not.
    for (int i = 0; i < codes.size(); ++i) {
        const QString &c = codes[i];
        if (sameCode(c, InverterCodigo(c)))
            return prefix +
                   QStringLiteral("%1 (\"%2\") é igual ao seu inverso.").arg(describeCode(i), c);
        for (int j = i + 1; j < codes.size(); ++j) {
            const QString &o = codes[j];
            if (sameCode(c, o) || sameCode(c, InverterCodigo(o)))
                return prefix + QStringLiteral(
                                    "%1 (\"%2\") se confunde com %3 (\"%4\"); os códigos "
                                    "devem diferir entre si e dos inversos uns dos outros, "
                                    "sem distinção de maiúsculas.")
                                    .arg(describeCode(i), c, describeCode(j), o);
        }
    }
    return QString();
}

void MontarTabelaChave() {
    MontarTabelaChave(settings().codeTable);
}

void MontarTabelaChave(const QStringList &codes) {
    const QString reason = validarTabelaChave(codes);
    if (!reason.isEmpty()) throw Error(reason);
    TabelaChaveCEP &table = TabelaChave();
    for (qsizetype d = 0; d < 10; ++d) {
        table.codes[d][0] = codes[2 * d];
        table.codes[d][1] = codes[2 * d + 1];
    }
    table.filled = true;
}

QString InverterCodigo(const QString &code) {
    if (code.size() < 2) return code;
    return QString(code[1]) + code[0];
}

QString GerarChaveCEP(const QString &digits) {
    // Trim blanks and control characters at both ends.
    int begin = 0;
    int end = digits.size();
    while (begin < end && digits[begin].unicode() <= 0x20) ++begin;
    while (end > begin && digits[end - 1].unicode() <= 0x20) --end;

    QString key;
    if (begin == end) return key;

    const TabelaChaveCEP &table = TabelaChave();
    // An empty table would give an empty key, and LIKE '%' finds every row.
    if (!table.filled)
        throw Error(QStringLiteral("A tabela de códigos da chave de CEP não foi montada."));

    key.reserve(2 * qsizetype(end - begin));
    for (int i = begin; i < end; ++i) {
        const QChar ch = digits[i];
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(ch));
        const int p = i - begin + 1;  // position, counted from 1
        const QString &c = table.codes[ch.unicode() - '0'][p % 2 == 1 ? 1 : 0];
        if (p <= 4) {
            key += c;
            continue;
        }
        // Searched at every offset, so also across the seam of two codes.
        const QString r = InverterCodigo(c);
        key += key.contains(r) ? c : r;
    }
    return key;
}

}  // namespace zlv
