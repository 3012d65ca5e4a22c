// Fuzzes the search key: any text gives a key of twice its trimmed length
// or the conversion error, and keys keep the prefix property.
#include <cstdint>
#include <cstdlib>

#include "zlvChaveCEP.h"
#include "zlvError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        QStringList codes;
        const char *table = "Q7w2E9r4T1y8U3i6O5p0AsDfGhJkLzXcVbNmZq8W";
        for (int i = 0; i < 20; ++i) codes << QString::fromLatin1(table + 2 * i, 2);
        zlv::MontarTabelaChave(codes);
        ready = true;
    }
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    try {
        const QString key = zlv::GerarChaveCEP(text);
        // The key trims blanks and control characters (up to U+0020) at both ends.
        int begin = 0, end = text.size();
        while (begin < end && text[begin].unicode() <= 0x20) ++begin;
        while (end > begin && text[end - 1].unicode() <= 0x20) --end;
        const QString digits = text.mid(begin, end - begin);
        if (key.size() != 2 * digits.size()) std::abort();
        for (int k = 1; k <= digits.size(); ++k) {
            if (zlv::GerarChaveCEP(digits.left(k)) != key.left(2 * k)) std::abort();
        }
    } catch (const zlv::Error &) {
    }
    return 0;
}
