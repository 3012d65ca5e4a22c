// The words people shorten when they write an address: street types,
// titles and saints' words, the little words of names, and the words that
// go with a house number. The tables are data (zlvAbbreviations.cpp); the
// address reader and the index read them through these functions only.
#pragma once

#include <QString>
#include <QStringList>

namespace zlv::address {

// One written form and what it stands for, both folded (upper case, no
// accents): "AV" -> "AVENIDA", "N SRA" -> "NOSSA SENHORA".
struct Abbreviation {
    const char *written;
    const char *meaning;
};

// Every abbreviation, longest written form (in words) first.
const QList<Abbreviation> &abbreviations();

// The full street types ("RUA", "AVENIDA"...), folded.
bool isStreetType(const QString &word);
// Words that carry no name of their own: "DE", "DA", "DOS", "E"...
bool isLinkWord(const QString &word);
// Words that go with a house number or a unit, never part of a name to
// look for: "N", "NO", "NUMERO", "SN", "CEP", "APTO", "CASA"...
bool isNumberWord(const QString &word);
// The number words that come before their number ("N" of "nº 45", "APTO",
// "KM"), unlike "BRASIL" or "FUNDOS".
bool isNumberMark(const QString &word);

// The 27 UFs: code and folded name.
struct UfName {
    const char *code;
    const char *name;
};
const QList<UfName> &ufNames();

}  // namespace zlv::address
