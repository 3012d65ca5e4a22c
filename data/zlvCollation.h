// The name collation PTBR: accent- and case-insensitive first, then accents,
// then case, then the bytes, over UTF-8 text. Plain C++ with no library of
// its own, so that the program and the loadable SQLite extension that other
// tools use (zlve_collation) are built from this one unit.
#pragma once

namespace zlv {

// A SQLite collation callback (the first argument is unused): negative, zero
// or positive as a sorts before, with or after b.
int collateNames(void *, int na, const void *a, int nb, const void *b);

}  // namespace zlv
