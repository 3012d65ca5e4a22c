// Reading an address as people write it: folding (case and accents, as the
// name rules do), words, abbreviations spelt out, and the edit distance
// that forgives a typo.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace zlv::address {

// Upper case, accents dropped, everything but letters and digits a blank,
// blanks collapsed; "S/N" (no number) becomes the word "SN".
QString fold(const QString &text);

// One word of a text after folding and spelling out: `word` is what it
// means ("AVENIDA"), `written` what was typed for it ("Av."), `surface`
// its folded form ("AV"), `position` the typed word it came from (the
// words of one spelt-out abbreviation share it).
struct Word {
    QString word;
    QString written;
    QString surface;
    int position = 0;
    bool isNumber() const;
};

// The words of a text, abbreviations spelt out (zlvAbbreviations).
QList<Word> words(const QString &text);

// What each word of a text is: a number, a little word ("DE", "E"), a word
// that mostly goes with a number ("BLOCO"), a street type. A type right
// after another, little words aside, is a word of the name ("Rua Vila
// Nova", "Travessa do Contorno").
struct WordRole {
    bool digits = false, link = false, numberWord = false, type = false;
};
std::vector<WordRole> wordRoles(const QList<Word> &words);
// The same, as the words alone: the form names are compared in.
QStringList canonicalWords(const QString &text);
QString canonical(const QString &text);

// Damerau-Levenshtein distance (optimal string alignment: insert, delete,
// substitute, swap two neighbours), computed only up to `limit`: any
// distance above it comes back as limit + 1.
int editDistance(const QString &a, const QString &b, int limit);

// The edits a word of this many letters may carry and still match: none
// below 5 letters, one from 5, two from 9.
int allowedEdits(int letters);

// Whether typed matches a word of a name within the edits its length
// allows; the edits made, or -1.
int matchEdits(const QString &typed, const QString &word);

}  // namespace zlv::address
