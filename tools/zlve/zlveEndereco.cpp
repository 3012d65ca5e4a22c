#include "zlveEndereco.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "zlvAddressIndexCache.h"
#include "zlvAddressSearch.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvSettings.h"
#include "zlvWorkerPool.h"
#include "zlveBatch.h"
#include "zlveCsvReader.h"

namespace zlve {

using zlv::lookup::LookupError;
using zlv::lookup::Row;

QString addressIndexOf(zlv::Connection &connection, bool temporaryToo) {
    zlv::access::CacheOptions options;
    bool temporary = false;
    options.notice = [&](const QString &message) {
        temporary = true;
        if (temporaryToo) std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    };
    const bool tty = isatty(fileno(stderr)) != 0;
    bool shown = false, told = false;
    auto progress = [&](const zlv::address::BuildProgress &p) {
        if (temporary && !temporaryToo) return false;
        if (p.total == 0 && !p.step.isEmpty()) {
            if (!told) std::fprintf(stderr, "%s\n", p.step.toUtf8().constData());
            told = true;
        } else if (tty) {
            std::fprintf(stderr, "\r%s %s", zlv::address::indexBuildingText().toUtf8().constData(),
                         zlv::address::indexProgressText(p.done, p.total).toUtf8().constData());
            shown = true;
        }
        return true;
    };
    QString path = zlv::access::addressIndex(connection.fileName(), options, progress);
    if (shown) std::fputc('\n', stderr);
    return path;
}

namespace {

void complain(Io &io, const QString &message) {
    io.err->write((QStringLiteral("zlve: ") + message + QLatin1Char('\n')).toUtf8());
    io.err->flush();
}

// What each of the batch's threads searches with: its own connection to the
// file the command opened and its own handle on the index, made by that
// thread on its first record.
struct WorkerSearch {
    std::unique_ptr<zlv::Connection> connection;
    // Holds the SQLite handle open from one record to the next (without an
    // event loop, it would close after every statement and open again).
    zlv::Connection::Use held;
    std::unique_ptr<zlv::address::Search> search;
    ~WorkerSearch() {
        search.reset();  // before its connection
        held.release();
    }
};

class BatchSearches {
public:
    BatchSearches(const zlv::Connection &connection, QString indexPath, int threads)
        : m_dbPath(connection.fileName()),
          m_indexPath(std::move(indexPath)),
          m_workers(static_cast<size_t>(threads)) {}
    // The record of one input, searched by that worker in a read
    // transaction of its own.
    template <class Search>
    Row record(int worker, Search search) {
        WorkerSearch &w = m_workers[static_cast<size_t>(worker)];
        if (!w.search) {
            auto connection = std::make_unique<zlv::Connection>();
            connection->setPassPhrase(zlv::settings().passPhrase);
            connection->openFile(m_dbPath);
            w.held = connection->use();
            w.search = std::make_unique<zlv::address::Search>(m_indexPath, connection.get());
            w.connection = std::move(connection);
        }
        zlv::Connection::ReadTransaction read(*w.connection);
        return search(*w.search);
    }

private:
    QString m_dbPath, m_indexPath;
    std::vector<WorkerSearch> m_workers;
};

// A field's lines as one address: a line break parts it as a comma does
// (unless the line already ends in a separator).
QString oneLine(const QString &field) {
    if (!field.contains(QLatin1Char('\n'))) return field;
    QString out;
    for (const QString &part : field.split(QLatin1Char('\n'))) {
        const QString piece = part.trimmed();
        if (piece.isEmpty()) continue;
        if (!out.isEmpty())
            out += QStringLiteral(",;-/").contains(out.back()) ? QStringLiteral(" ")
                                                               : QStringLiteral(", ");
        out += piece;
    }
    return out;
}

// Whether reading fd now would wait (a pipe or terminal with nothing in it).
bool wouldWait(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

int runBatch(zlv::Connection &connection, const QString &indexPath, const AddressRequest &request,
             Io &io) {
    int fd = io.inputFd;
    bool own = false;
    if (request.batchFile != QLatin1String("-")) {
        fd = ::open(QFile::encodeName(request.batchFile).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) &&
            !S_ISFIFO(info.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0) {
            complain(io, QStringLiteral("Não foi possível abrir o arquivo %1: %2")
                             .arg(request.batchFile, QString::fromLocal8Bit(std::strerror(errno))));
            return kUsage;
        }
        own = true;
    }
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, own};

    std::unique_ptr<Writer> writer =
        Writer::create(request.format, *io.out, zlv::address::batchColumns(request.csvInput));
    const int threads = request.threads > 0 ? request.threads : zlv::defaultWorkerThreads();
    BatchSearches searches(connection, indexPath, threads);
    zlv::WorkerPool pool(threads);
    bool anyFound = false;
    zlv::OrderedRecords records(pool, [&](const Row &record) {
        if (!record.get(QStringLiteral("cep")).toString().isEmpty()) anyFound = true;
        writer->row(record);
    });
    LineReader reader(fd, 4096);
    // Before the input is waited for, what it asked so far is answered: a
    // script that feeds one address and waits for its record gets it.
    reader.setBeforeWait([&] {
        if (!wouldWait(fd)) return records.handReady();
        records.drain();
        writer->flush();
    });
    const QString uf = request.uf;
    if (request.csvInput) {
        CsvReader csv(reader);
        CsvReader::Record r;
        int addressColumn = -1, cepColumn = -1;
        bool header = true;
        while (csv.next(r)) {
            if (header) {
                if (r.blank()) continue;
                if (!r.error.isEmpty()) {
                    records.drain();
                    writer->finish();
                    complain(io, r.error);
                    return kUsage;
                }
                for (int i = 0; i < r.fields.size(); ++i) {
                    const QString n = r.fields[i].trimmed().toLower();
                    if (n == QLatin1String("endereco") || n == QStringLiteral("endereço"))
                        addressColumn = i;
                    if (n == QLatin1String("cep")) cepColumn = i;
                }
                if (addressColumn < 0) {
                    writer->finish();
                    complain(io,
                             QStringLiteral("a primeira linha do CSV não tem a coluna endereco"));
                    return kUsage;
                }
                header = false;
                continue;
            }
            if (!r.error.isEmpty()) {
                // Not searched: the record says why, at the line it starts.
                records.add([&searches, r](int worker) {
                    return searches.record(worker, [&r](zlv::address::Search &search) {
                        const QString none;
                        Row record = zlv::address::batchRecord(search, r.line, QByteArray(), false,
                                                               QString(), &none);
                        record.set(QStringLiteral("entrada"), r.firstLine.trimmed());
                        record.set(QStringLiteral("erro"), r.error);
                        return record;
                    });
                });
                continue;
            }
            const QString address = oneLine(r.fields.value(addressColumn));
            const QString typedCep = cepColumn >= 0 ? r.fields.value(cepColumn) : QString();
            records.add([&searches, line = r.line, address, typedCep, uf](int worker) {
                return searches.record(worker, [&](zlv::address::Search &search) {
                    return zlv::address::batchRecord(search, line, address.toUtf8(), false, uf,
                                                     &typedCep);
                });
            });
        }
        if (header) {
            writer->finish();
            complain(io, QStringLiteral("a primeira linha do CSV não tem a coluna endereco"));
            return kUsage;
        }
    } else {
        QByteArray bytes;
        bool overlong = false;
        qint64 number = 0;
        while (reader.next(bytes, &overlong)) {
            records.add([&searches, number = ++number, bytes, overlong, uf](int worker) {
                return searches.record(worker, [&](zlv::address::Search &search) {
                    return zlv::address::batchRecord(search, number, bytes, overlong, uf);
                });
            });
        }
    }
    records.drain();
    writer->finish();
    return anyFound ? kFound : kNothingFound;
}

}  // namespace

int runAddress(zlv::Connection &connection, const AddressRequest &request, Io &io) {
    try {
        const QString indexPath = addressIndexOf(connection);
        if (!request.batchFile.isEmpty()) return runBatch(connection, indexPath, request, io);
        zlv::address::Search search(indexPath, &connection);
        const zlv::address::Result r = search.search(request.text, request.uf, request.limit);
        QStringList columns{QStringLiteral("situacao")};
        columns << zlv::address::rowColumns();
        std::unique_ptr<Writer> writer = Writer::create(request.format, *io.out, columns);
        for (const zlv::address::Candidate &c : r.candidates) {
            Row row = zlv::address::row(c);
            row.values.prepend({QStringLiteral("situacao"), zlv::address::verdictName(r.situacao)});
            writer->row(row);
        }
        writer->finish();
        if (r.candidates.isEmpty()) {
            complain(io, zlv::address::nothingFoundText());
            return kNothingFound;
        }
        const QString hint = zlv::address::didYouMean(r);
        if (!hint.isEmpty() && request.format == Format::Table) complain(io, hint);
        return kFound;
    } catch (const LookupError &e) {
        complain(io, e.message());
        return e.kind() == LookupError::Invalid ? kUsage : kNothingFound;
    } catch (const zlv::Cancelled &) {
        return kDataError;
    } catch (const zlv::Error &e) {
        complain(io, e.message());
        return kDataError;
    }
}

}  // namespace zlve
