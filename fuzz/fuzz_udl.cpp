// Fuzzes the data-link file parser: any bytes give a link or a zlv::Error.
#include <cstdint>

#include "zlvError.h"
#include "zlvUdl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        zlv::parseDataLink(
            QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    } catch (const zlv::Error &) {
    }
    return 0;
}
