// Fuzzes the accent folding: the length never changes and folding twice
// gives the same text as folding once.
#include <cstdint>
#include <cstdlib>

#include "zlv_Global.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString once = RetirarAcentos(text);
    if (once.size() != text.size()) std::abort();
    if (RetirarAcentos(once) != once) std::abort();
    RetirarCaracteres(text, QStringLiteral("-"));
    ExtrairDiretorio(text);
    return 0;
}
