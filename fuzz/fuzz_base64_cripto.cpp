// Fuzzes the Base64 decoder and CEP decryption: any stored text decodes
// without an error, and encrypting the plain result round-trips.
#include <cstdint>
#include <cstdlib>

#include "zlvCripto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Never destroyed: a static would be torn down after Botan's own
    // allocator at exit.
    static zlv::CipherComponent &cipher = *new zlv::CipherComponent;
    const QByteArray stored(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QByteArray raw = zlv::base64Decode(stored);
    if (raw.size() > (stored.size() / 4) * 3) std::abort();
    const QString plain = cipher.decrypt("rmow", QString::fromLatin1(stored));
    if (plain.size() != raw.size()) std::abort();
    if (cipher.decrypt("rmow", cipher.encrypt("rmow", plain)) != plain) std::abort();
    zlv::FormatarCEP(plain);
    return 0;
}
