// The name collation PTBR, shared by the program and the zlve_collation
// extension.
#include "zlvCollation.h"

#include <cstring>

namespace zlv {

namespace {

// Decodes one UTF-8 code point; malformed bytes read as themselves.
inline char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : 0;
    if (extra == 0 || end - p < extra) return c;
    char32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return cp;
}

// Case-folded (upper) form of a code point, for the second level.
inline char32_t upperOf(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
    return cp;
}

// Accent- and case-free form, for the first level.
inline char32_t baseOf(char32_t cp) {
    cp = upperOf(cp);
    if (cp < 0xC0 || cp > 0xDE) return cp;
    static const char kBase[31] = {
        'A', 'A', 'A', 'A', 'A', 0,   0,   'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',
        0,   'N', 'O', 'O', 'O', 'O', 'O', 0,   0,   'U', 'U', 'U', 'U', 0,   0,
    };
    const char b = kBase[cp - 0xC0];
    return b ? static_cast<char32_t>(b) : cp;
}

template <char32_t (*Key)(char32_t)>
int compareLevel(const unsigned char *a, int na, const unsigned char *b, int nb) {
    const unsigned char *ea = a + na, *eb = b + nb;
    while (a < ea && b < eb) {
        char32_t ka, kb;
        if (*a < 0x80 && *b < 0x80) {  // the usual case: plain ASCII
            ka = Key(*a++);
            kb = Key(*b++);
        } else {
            ka = Key(nextCodePoint(a, ea));
            kb = Key(nextCodePoint(b, eb));
        }
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    if (a < ea) return 1;
    if (b < eb) return -1;
    return 0;
}

}  // namespace

int collateNames(void *, int na, const void *a, int nb, const void *b) {
    const auto *pa = static_cast<const unsigned char *>(a);
    const auto *pb = static_cast<const unsigned char *>(b);
    // Equal texts are common when sorting (street types): skip the levels.
    if (na == nb && std::memcmp(pa, pb, static_cast<size_t>(na)) == 0) return 0;
    if (int r = compareLevel<baseOf>(pa, na, pb, nb)) return r;
    if (int r = compareLevel<upperOf>(pa, na, pb, nb)) return r;
    const int n = na < nb ? na : nb;
    if (int r = std::memcmp(pa, pb, static_cast<size_t>(n))) return r < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

}  // namespace zlv
