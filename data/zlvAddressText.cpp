#include "zlvAddressText.h"

#include <QHash>
#include <QRegularExpression>
#include <vector>

#include "zlvAbbreviations.h"

namespace zlv::address {

bool Word::isNumber() const {
    if (word.isEmpty()) return false;
    for (const QChar c : word)
        if (!c.isDigit()) return false;
    return true;
}

QString fold(const QString &text) {
    static const QRegularExpression noNumber(QStringLiteral("\\bS\\s*/\\s*N\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString t = text;
    t.replace(noNumber, QStringLiteral(" SN "));
    const QString decomposed = t.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool blank = true;
    for (const QChar c : decomposed) {
        if (c.isMark()) continue;
        const ushort u = c.unicode();
        // Ordinal signs (nº, 1ª) and the degree sign are marks, not letters.
        const bool keep = c.isLetterOrNumber() && u != 0xBA && u != 0xAA && u != 0xB0;
        if (keep) {
            out += c.toUpper();
            blank = false;
        } else if (!blank) {
            out += QLatin1Char(' ');
            blank = true;
        }
    }
    if (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

namespace {

// The abbreviation table by its first written word: each entry's written
// words and meaning words, longest written form first.
struct Spelling {
    QStringList written;
    QStringList meaning;
};
const QHash<QString, QList<Spelling>> &spellings() {
    static const QHash<QString, QList<Spelling>> table = [] {
        QHash<QString, QList<Spelling>> t;
        for (const Abbreviation &a : abbreviations()) {
            Spelling sp{QString::fromLatin1(a.written).split(QLatin1Char(' ')),
                        QString::fromLatin1(a.meaning).split(QLatin1Char(' '))};
            t[sp.written.first()].append(sp);
        }
        return t;
    }();
    return table;
}

bool separator(QChar c) {
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(';');
}

}  // namespace

QList<Word> words(const QString &text) {
    // The typed words, each with its folded form; a word typed with points
    // inside ("N.Sra.") folds to several.
    struct Typed {
        QString written, folded;
        int position;
    };
    std::vector<Typed> typed;
    int position = 0;
    for (qsizetype at = 0; at < text.size();) {
        while (at < text.size() && separator(text[at])) ++at;
        const qsizetype start = at;
        while (at < text.size() && !separator(text[at])) ++at;
        if (at == start) break;
        const QString raw = text.mid(start, at - start);
        const QString f = fold(raw);
        if (f.isEmpty()) continue;
        // A road's code written without its hyphen ("BR101", "RJ402") is
        // its two words.
        static const QRegularExpression roadCode(QStringLiteral("^([A-Z]{2,3})([0-9]{2,4})$"));
        for (const QString &part : f.split(QLatin1Char(' '))) {
            const QRegularExpressionMatch code = roadCode.match(part);
            if (code.hasMatch()) {
                typed.push_back({raw, code.captured(1), position});
                typed.push_back({raw, code.captured(2), position});
            } else {
                typed.push_back({raw, part, position});
            }
        }
        ++position;
    }
    QList<Word> out;
    const auto &table = spellings();
    for (size_t i = 0; i < typed.size();) {
        const auto found = table.constFind(typed[i].folded);
        const Spelling *match = nullptr;
        if (found != table.constEnd()) {
            for (const Spelling &sp : *found) {
                if (i + size_t(sp.written.size()) > typed.size()) continue;
                bool same = true;
                for (int k = 1; k < sp.written.size() && same; ++k)
                    same = typed[i + size_t(k)].folded == sp.written[k];
                if (same) {
                    match = &sp;
                    break;
                }
            }
        }
        if (!match) {
            out.append({typed[i].folded, typed[i].written, typed[i].folded, typed[i].position});
            ++i;
            continue;
        }
        const int n = int(match->written.size());
        QString writtenText;
        for (int k = 0; k < n; ++k) {
            const Typed &t = typed[i + size_t(k)];
            if (k == 0 || t.position != typed[i + size_t(k) - 1].position) {
                if (!writtenText.isEmpty()) writtenText += QLatin1Char(' ');
                writtenText += t.written;
            }
        }
        const QString surface = match->written.join(QLatin1Char(' '));
        for (const QString &m : match->meaning)
            out.append({m, writtenText, surface, typed[i].position});
        i += size_t(n);
    }
    return out;
}

std::vector<WordRole> wordRoles(const QList<Word> &words) {
    std::vector<WordRole> roles;
    roles.reserve(size_t(words.size()));
    for (const Word &w : words) {
        WordRole r;
        r.digits = w.isNumber();
        r.link = isLinkWord(w.word);
        r.numberWord = isNumberWord(w.word) && !isStreetType(w.word);
        bool afterType = false;
        for (auto p = roles.rbegin(); p != roles.rend(); ++p) {
            if (p->link) continue;
            afterType = p->type;
            break;
        }
        r.type = isStreetType(w.word) && !afterType;
        roles.push_back(r);
    }
    return roles;
}

QStringList canonicalWords(const QString &text) {
    QStringList out;
    for (const Word &w : words(text)) out << w.word;
    return out;
}

QString canonical(const QString &text) {
    return canonicalWords(text).join(QLatin1Char(' '));
}

int editDistance(const QString &a, const QString &b, int limit) {
    const int n = int(a.size()), m = int(b.size());
    if (std::abs(n - m) > limit) return limit + 1;
    if (n == 0) return m;
    if (m == 0) return n;
    // Three rows of the table: the one two back is for the swap. Words are
    // short: the rows are on the stack unless one is long.
    constexpr int kShort = 48;
    int stack[3][kShort + 1];
    std::vector<int> heap;
    int *back2 = stack[0], *back = stack[1], *row = stack[2];
    if (m > kShort) {
        heap.resize(3 * (size_t(m) + 1));
        back2 = heap.data();
        back = back2 + m + 1;
        row = back + m + 1;
    }
    for (int j = 0; j <= m; ++j) back[size_t(j)] = j;
    for (int i = 1; i <= n; ++i) {
        row[0] = i;
        int best = row[0];
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int v =
                std::min({back[size_t(j)] + 1, row[size_t(j) - 1] + 1, back[size_t(j) - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::min(v, back2[size_t(j) - 2] + 1);
            row[size_t(j)] = v;
            best = std::min(best, v);
        }
        if (best > limit) return limit + 1;
        std::swap(back2, back);
        std::swap(back, row);
    }
    return std::min(back[size_t(m)], limit + 1);
}

int allowedEdits(int letters) {
    return letters >= 9 ? 2 : letters >= 5 ? 1 : 0;
}

int matchEdits(const QString &typed, const QString &word) {
    if (typed == word) return 0;
    const int allowed = allowedEdits(int(word.size()));
    if (allowed == 0) return -1;
    const int d = editDistance(typed, word, allowed);
    return d <= allowed ? d : -1;
}

}  // namespace zlv::address
