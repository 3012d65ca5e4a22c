#include "zlveEndereco.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zlvAddressIndexCache.h"
#include "zlvAddressSearch.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlveBatch.h"

namespace zlve {

using zlv::lookup::LookupError;
using zlv::lookup::Row;

namespace {

void complain(Io &io, const QString &message) {
    io.err->write((QStringLiteral("zlve: ") + message + QLatin1Char('\n')).toUtf8());
    io.err->flush();
}

// The index, made with a progress line when standard error is a terminal.
QString indexOf(zlv::Connection &connection) {
    zlv::access::CacheOptions options;
    options.notice = [](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    };
    const bool tty = isatty(fileno(stderr)) != 0;
    bool shown = false, told = false;
    auto progress = [&](const zlv::address::BuildProgress &p) {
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

// One CSV line's fields (RFC 4180 within the line: quotes doubled inside
// quoted fields).
QStringList csvFields(const QString &line) {
    QStringList out;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    out << field;
    return out;
}

int runBatch(zlv::address::Search &search, const AddressRequest &request, Io &io) {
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
    LineReader reader(fd, 4096);
    reader.setBeforeWait([&writer] { writer->flush(); });
    QByteArray bytes;
    bool overlong = false;
    qint64 number = 0;
    int addressColumn = -1, cepColumn = -1;
    bool header = request.csvInput;
    bool anyFound = false;
    while (reader.next(bytes, &overlong)) {
        ++number;
        if (header) {
            if (bytes.trimmed().isEmpty()) continue;
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString line = decoder(bytes);
            if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
            const QStringList names = csvFields(line);
            for (int i = 0; i < names.size(); ++i) {
                const QString n = names[i].trimmed().toLower();
                if (n == QLatin1String("endereco") || n == QStringLiteral("endereço"))
                    addressColumn = i;
                if (n == QLatin1String("cep")) cepColumn = i;
            }
            if (addressColumn < 0) {
                writer->finish();
                complain(io, QStringLiteral("a primeira linha do CSV não tem a coluna endereco"));
                return kUsage;
            }
            header = false;
            continue;
        }
        Row record;
        if (request.csvInput) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QStringList fields = csvFields(decoder(bytes));
            const QString address = fields.value(addressColumn);
            const QString typedCep = cepColumn >= 0 ? fields.value(cepColumn) : QString();
            record = zlv::address::batchRecord(search, number,
                                               decoder.hasError() ? bytes : address.toUtf8(),
                                               overlong, request.uf, &typedCep);
        } else {
            record = zlv::address::batchRecord(search, number, bytes, overlong, request.uf);
        }
        if (!record.get(QStringLiteral("cep")).toString().isEmpty()) anyFound = true;
        writer->row(record);
    }
    writer->finish();
    return anyFound ? kFound : kNothingFound;
}

}  // namespace

int runAddress(zlv::Connection &connection, const AddressRequest &request, Io &io) {
    try {
        zlv::address::Search search(indexOf(connection), &connection);
        if (!request.batchFile.isEmpty()) return runBatch(search, request, io);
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
