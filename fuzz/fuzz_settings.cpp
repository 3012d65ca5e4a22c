// Fuzzes the settings reader through a real file: any content gives
// settings or a zlv::Error.
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "zlvChaveCEP.h"
#include "zlvError.h"
#include "zlvSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath("ZLVE.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    try {
        const zlv::Settings s = zlv::Settings::load(path);
        zlv::MontarTabelaChave(s.codeTable);
        zlv::GerarChaveCEP("70150000");
    } catch (const zlv::Error &) {
    }
    return 0;
}
