#!/usr/bin/env python3
"""The noisy query set of the address search benchmark, made from an address
database: streets picked at random (fixed seed), each written with one kind of
noise people make, and texts for streets that do not exist in their locality.

Output, one query a line, tab-separated: the noise kind, the expected street's
LOG_NU_SEQUENCIAL (0 for a street that does not exist), whether the text names
the locality (1/0), the text, and the expected street's name and locality (a
street of the same name in the same locality is the same answer to a text).

Usage: address_queries.py DATABASE [COUNT] > queries.tsv
"""
import random
import sqlite3
import sys
import unicodedata

TYPES = {"Rua": ["R.", "R"], "Avenida": ["Av.", "Av"], "Travessa": ["Tv.", "Trav."],
         "Praça": ["Pç.", "Pça"], "Alameda": ["Al."], "Estrada": ["Estr."], "Rodovia": ["Rod."],
         "Largo": ["Lg."], "Ladeira": ["Ld."], "Quadra": ["Qd.", "Q."], "Conjunto": ["Cj."],
         "Vila": ["Vl."]}
TITLES = {"Doutor": "Dr.", "Doutora": "Dra.", "Professor": "Prof.", "Coronel": "Cel.",
          "Capitão": "Cap.", "Marechal": "Mal.", "General": "Gen.", "Presidente": "Pres.",
          "Tenente": "Ten.", "Engenheiro": "Eng.", "Governador": "Gov.", "Padre": "Pe.",
          "Santa": "Sta.", "Santo": "Sto.", "São": "S.", "Nossa Senhora": "N. Sra."}
UFS = {"AC": "Acre", "AL": "Alagoas", "AP": "Amapá", "AM": "Amazonas", "BA": "Bahia",
       "CE": "Ceará", "DF": "Distrito Federal", "ES": "Espírito Santo", "GO": "Goiás",
       "MA": "Maranhão", "MT": "Mato Grosso", "MS": "Mato Grosso do Sul", "MG": "Minas Gerais",
       "PA": "Pará", "PB": "Paraíba", "PR": "Paraná", "PE": "Pernambuco", "PI": "Piauí",
       "RJ": "Rio de Janeiro", "RN": "Rio Grande do Norte", "RS": "Rio Grande do Sul",
       "RO": "Rondônia", "RR": "Roraima", "SC": "Santa Catarina", "SP": "São Paulo",
       "SE": "Sergipe", "TO": "Tocantins"}
LETTERS = "abcdefghijlmnoprstuv"


def plain(text):
    return "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c))


def typo(word, rng):
    """One edit in a word of five letters or more (insert, delete, substitute, swap)."""
    if len(word) < 5:
        return word
    i = rng.randrange(1, len(word) - 1)
    kind = rng.randrange(4)
    if kind == 0:
        return word[:i] + rng.choice(LETTERS) + word[i:]
    if kind == 1:
        return word[:i] + word[i + 1:]
    if kind == 2:
        return word[:i] + rng.choice([c for c in LETTERS if c != word[i].lower()]) + word[i + 1:]
    return word[:i - 1] + word[i] + word[i - 1] + word[i + 1:]


def typo_in(text, rng):
    words = text.split(" ")
    long_ones = [k for k, w in enumerate(words) if len(w) >= 5]
    if not long_ones:
        return text
    k = rng.choice(long_ones)
    words[k] = typo(words[k], rng)
    return " ".join(words)


def abbreviate(street, tipo, rng):
    if tipo in TYPES and street.startswith(tipo + " "):
        street = rng.choice(TYPES[tipo]) + street[len(tipo):]
    for full, short in TITLES.items():
        if " " + full + " " in " " + street + " ":
            street = (" " + street + " ").replace(" " + full + " ", " " + short + " ", 1).strip()
    return street


NOISE = ["abbreviations", "accents_dropped", "case_changed", "typo_street", "typo_locality",
         "house_number", "number_and_neighbourhood", "uf_spelled_out", "reordered", "cidade_uf",
         "type_left_out"]


def main(argv):
    db = sqlite3.connect("file:%s?mode=ro" % argv[1], uri=True)
    count = int(argv[2]) if len(argv) > 2 else 2200
    rng = random.Random(34)
    # The streets are drawn by our own generator, not SQLite's random(),
    # which no seed fixes: the same rows give the same set every time.
    seqs = [r[0] for r in db.execute(
        "SELECT LOG_NU_SEQUENCIAL FROM LOG_LOGRADOURO ORDER BY LOG_NU_SEQUENCIAL")]
    picked = rng.sample(seqs, min(len(seqs), count * 2))
    rows = []
    for start in range(0, len(picked), 500):
        chunk = picked[start:start + 500]
        rows += db.execute(
            "SELECT L.LOG_NU_SEQUENCIAL, L.LOG_NOME, L.LOG_TIPO_LOGRADOURO, C.LOC_NO, L.UFE_SG, "
            "B.BAI_NO, L.LOC_NU_SEQUENCIAL FROM LOG_LOGRADOURO L JOIN LOG_LOCALIDADE C ON "
            "C.LOC_NU_SEQUENCIAL = L.LOC_NU_SEQUENCIAL JOIN LOG_BAIRRO B ON B.BAI_NU_SEQUENCIAL = "
            "L.BAI_NU_SEQUENCIAL_INI WHERE L.LOG_NU_SEQUENCIAL IN (%s)"
            % ",".join("?" * len(chunk)), chunk).fetchall()
    rng.shuffle(rows)
    rows.sort(key=lambda r: r[0])
    rng.shuffle(rows)
    out = sys.stdout
    for n, (seq, street, tipo, loc, uf, bairro, locseq) in enumerate(rows[:count]):
        kind = NOISE[n % len(NOISE)]
        number = str(rng.randrange(1, 3000))
        if kind == "abbreviations":
            text = "%s, %s - %s" % (abbreviate(street, tipo, rng), loc, uf)
        elif kind == "accents_dropped":
            text = plain("%s, %s %s" % (street, loc, uf))
        elif kind == "case_changed":
            text = ("%s %s" % (street, loc)).upper() if n % 2 else ("%s %s" % (street, loc)).lower()
        elif kind == "typo_street":
            text = "%s, %s/%s" % (typo_in(street, rng), loc, uf)
        elif kind == "typo_locality":
            text = "%s, %s/%s" % (street, typo_in(loc, rng), uf)
        elif kind == "house_number":
            text = "%s, %s, %s - %s" % (street, number, loc, uf)
        elif kind == "number_and_neighbourhood":
            text = "%s, nº %s - %s, %s" % (street, number, bairro, loc)
        elif kind == "uf_spelled_out":
            text = "%s, %s, %s" % (street, loc, UFS.get(uf, uf))
        elif kind == "reordered":
            text = "%s %s %s %s" % (loc, uf, street, number)
        elif kind == "cidade_uf":
            text = "%s %s %s/%s" % (street, number, loc, uf)
        else:  # type_left_out
            rest = street[len(tipo) + 1:] if street.startswith(tipo + " ") else street
            text = "%s, %s %s" % (rest, loc, uf)
        out.write("%s\t%d\t1\t%s\t%s\t%s\n" % (kind, seq, text.replace("\t", " "), street, loc))
    # Streets that do not exist in their locality: a real street's type and
    # two words that make no street name there.
    names = {}
    for locseq, name in db.execute(
            "SELECT LOC_NU_SEQUENCIAL, LOG_NO_SEM_ACENTO FROM LOG_LOGRADOURO WHERE "
            "LOC_NU_SEQUENCIAL IN (%s)" % ",".join(str(r[6]) for r in rows[:count // 4])):
        names.setdefault(locseq, set()).add(name)
    invented = ["Quixabeira Azul", "Professor Xisto Lumbral", "das Ametistas Voadoras",
                "Zeferino Quatrocentos", "Doutor Ubaldo Tremendal", "Pedro Vasconcelos Ruffo"]
    for n, (seq, street, tipo, loc, uf, bairro, locseq) in enumerate(rows[:count // 4]):
        name = invented[n % len(invented)]
        if plain(name).upper() in names.get(locseq, set()):
            continue
        out.write("nonexistent\t0\t1\t%s %s, %s/%s\t\t\n" % (tipo, name, loc, uf))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
