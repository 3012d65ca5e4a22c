// Fuzzes the Access reader and the conversion, the program's widest input:
// the fuzzer's bytes are edits to the test fixture (a real Access file),
// mostly in its catalog and table-definition pages, and the damaged file is
// converted. Any file gives a copy or a zlv::Error, never a crash or a leak.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <vector>

#include "zlvAccessImport.h"
#include "zlvError.h"
#include "zlvMdbReader.h"

namespace {

constexpr int kPage = 4096;

struct Seed {
    QByteArray bytes;
    std::vector<int> structurePages;  // every page that is not a data page
};

const Seed &seed() {
    static const Seed s = [] {
        Seed out;
        QFile f(QStringLiteral(ZLV_FUZZ_ACCESS_FIXTURE));
        if (f.open(QIODevice::ReadOnly)) out.bytes = f.readAll();
        for (int p = 0; p < out.bytes.size() / kPage; ++p) {
            if (out.bytes[p * kPage] != 0x01) out.structurePages.push_back(p);
        }
        return out;
    }();
    return s;
}

}  // namespace

// Each edit is 5 bytes: which page (of the structure pages when the high
// bit is clear, of the whole file when set), where in it, and the new byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Seed &s = seed();
    if (s.bytes.isEmpty() || s.structurePages.empty()) return 0;
    QByteArray file = s.bytes;
    const int pages = int(file.size() / kPage);
    for (size_t i = 0; i + 5 <= size && i < 5 * 64; i += 5) {
        const int pick = data[i] | (data[i + 1] << 8);
        const int page = (pick & 0x8000) ? (pick & 0x7FFF) % pages
                                         : s.structurePages[size_t(pick) % s.structurePages.size()];
        const int at = (data[i + 2] | (data[i + 3] << 8)) % kPage;
        file[page * kPage + at] = char(data[i + 4]);
    }
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_access-XXXXXX"));
    const QString mdb = dir.filePath(QStringLiteral("in.mdb"));
    const QString out = dir.filePath(QStringLiteral("out.db"));
    {
        QFile f(mdb);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(file);
    }
    // The reader over every table and its first rows, the part that parses
    // the file (catalog, table definitions, page maps); then, for one input
    // in 32 (and the pristine seed), the whole conversion, which takes
    // seconds under the sanitizers.
    try {
        zlv::access::MdbFile file(mdb);
        for (const QString &name : file.tableNames()) {
            std::unique_ptr<zlv::access::MdbTable> table = file.openTable(name);
            if (!table) continue;
            for (int row = 0; row < 300 && table->next(); ++row) {
                for (int c = 0; c < int(table->columns().size()); ++c) (void)table->bytes(c);
            }
        }
    } catch (const zlv::Error &) {
        return 0;
    }
    if (size > 0 && (data[0] & 31) != 0) return 0;
    try {
        zlv::access::convertAccessDatabase(mdb, out);
    } catch (const zlv::Error &) {
    }
    QFile::remove(out);
    return 0;
}
