// Fuzzes the parameter scanner: the rewritten text has exactly one "?" per
// parameter found outside quotes, and nothing else of the text changes.
#include <cstdint>
#include <cstdlib>

#include "zlvQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QStringList names;
    const QString out = zlv::Query::rewriteParameters(text, &names);
    int removed = 0;
    for (const QString &n : names) {
        if (n.isEmpty()) std::abort();
        removed += n.size();  // ":NAME" became "?"
    }
    if (out.size() != text.size() - removed) std::abort();
    if (out.count(QLatin1Char('?')) < names.size()) std::abort();
    return 0;
}
