// Shared values and text helpers.
#include "zlv_Global.h"

namespace {
QString g_dirAplicacao;
}

const QString &DirAplicacao() {
    return g_dirAplicacao;
}
void setDirAplicacao(const QString &dir) {
    g_dirAplicacao = dir;
}

QString ExtrairDiretorio(const QString &path) {
    for (int i = path.size() - 1; i >= 0; --i) {
        if (path.at(i) == QLatin1Char('\\') || path.at(i) == QLatin1Char('/')) {
            return path.left(i + 1);
        }
    }
    return QString();
}

QString RetirarCaracteres(const QString &text, const QString &pattern) {
    if (pattern.isEmpty()) return text;
    QString result = text;
    int pos;
    while ((pos = result.indexOf(pattern)) >= 0) result.remove(pos, 1);
    return result;
}

int QtdeLinhasLista(int recordCount) {
    return recordCount >= 8 ? 8 : recordCount + 1;
}

QString RetirarAcentos(const QString &text) {
    // Indexed by code point - 0xC0; 0 means the character is left as it is.
    static const char kFold[64] = {
        'A', 'A', 'A', 'A', 'A', 0,   0,   'C',  // C0-C7 (Å Æ kept)
        'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // C8-CF
        0,   'N', 'O', 'O', 'O', 'O', 'O', 0,    // D0-D7 (Ð × kept)
        0,   'U', 'U', 'U', 'U', 0,   0,   0,    // D8-DF (Ø Ý Þ ß kept)
        'a', 'a', 'a', 'a', 'a', 0,   0,   'c',  // E0-E7 (å æ kept)
        'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // E8-EF
        0,   'n', 'o', 'o', 'o', 'o', 'o', 0,    // F0-F7 (ð ÷ kept)
        0,   'u', 'u', 'u', 'u', 0,   0,   0,    // F8-FF (ø ý þ ÿ kept)
    };
    QString result = text;
    for (QChar &c : result) {
        const ushort u = c.unicode();
        if (u >= 0xC0 && u <= 0xFF && kFold[u - 0xC0]) c = QLatin1Char(kFold[u - 0xC0]);
    }
    return result;
}
