#include "zlvAnswers.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "zlvConnection.h"
#include "zlvFields.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvTexts.h"
#include "zlvWorkerPool.h"

namespace zlv::server {

using zlv::lookup::LookupError;
using zlv::lookup::Row;

std::string utf8(const QString &text) {
    return text.toStdString();
}

namespace {

std::string bytes(const QByteArray &b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The rows as the JSON writer writes a list, without its line end.
QByteArray jsonList(const QList<Row> &rows) {
    zlv::output::BufferSink sink;
    auto w = zlv::output::Writer::create(zlv::output::Format::Json, sink, {});
    for (const Row &r : rows) w->row(r);
    w->finish();
    return sink.data;
}

}  // namespace

Response answer(int status, const char *type, std::string body) {
    Response r;
    r.status = status;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

Response errorAnswer(int status, const QString &message) {
    zlv::output::JsonObject o;
    o.add(zlv::field::erro(), message);
    return answer(status, kJson, bytes(o.text()) + '\n');
}

Response lookupErrorAnswer(const LookupError &e) {
    // A name that several places share is told apart by a query parameter.
    const QString picker = e.pick() == LookupError::Pick::LocalityNumber ? QStringLiteral("numero")
                           : e.pick() == LookupError::Pick::NeighbourhoodNumber
                               ? QStringLiteral("numero-bairro")
                               : QString();
    zlv::output::JsonObject o;
    if (picker.isEmpty()) {
        o.add(zlv::field::erro(), e.message());
    } else {
        o.add(zlv::field::erro(), zlv::text::withParameter(e.message(), picker));
        o.add(zlv::field::parametro(), picker);
    }
    if (!e.candidates().isEmpty())
        o.addJson(zlv::field::candidatos(), jsonList(e.candidates()).trimmed());
    return answer(e.kind() == LookupError::NotFound ? 404 : 400, kJson, bytes(o.text()) + '\n');
}

Response rowsAnswer(const QList<Row> &rows, int emptyStatus) {
    return answer(rows.isEmpty() ? emptyStatus : 200, kJson, bytes(jsonList(rows)));
}

void logFailure(const std::string &what, const QString &detail) {
    const std::string line = "zlve serve: " + what + ": " + utf8(detail) + "\n";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

namespace {

// The body's lines (a final CR dropped), over the body they point into.
struct BodyLines {
    std::string body;
    std::vector<std::string_view> lines;
    explicit BodyLines(const std::string &b) : body(b) {
        std::string_view rest(body);
        while (!rest.empty()) {
            const size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.push_back(line);
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    QByteArray line(size_t i) const {
        return QByteArray(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
    }
};

Response batchTooLong() {
    return errorAnswer(413, zlv::text::batchTooManyLines(kMaxBatchLines));
}

Response ndjsonAnswer() {
    return answer(200, "application/x-ndjson; charset=utf-8", std::string());
}

}  // namespace

Response batchLinesAnswer(const std::string &body, zlv::Connection &connection,
                          std::size_t linesPerPart, BatchRecordOf recordOf) {
    auto held = std::make_shared<BodyLines>(body);
    if (held->lines.size() > static_cast<size_t>(kMaxBatchLines)) return batchTooLong();
    Response r = ndjsonAnswer();
    auto next = std::make_shared<size_t>(0);
    zlv::Connection *db = &connection;
    r.stream = [db, held, next, linesPerPart, recordOf = std::move(recordOf)](std::string &out) {
        zlv::output::BufferSink sink;
        auto w = zlv::output::Writer::create(zlv::output::Format::Jsonl, sink, {});
        {
            zlv::Connection::ReadTransaction read(*db);
            const size_t end = std::min(held->lines.size(), *next + linesPerPart);
            for (; *next < end; ++*next)
                w->row(recordOf(static_cast<qint64>(*next) + 1, held->line(*next)));
        }
        w->finish();
        out.append(sink.data.constData(), static_cast<size_t>(sink.data.size()));
        return *next < held->lines.size();
    };
    return r;
}

Response batchLinesAnswer(const std::string &body, zlv::WorkerPool &pool, std::size_t linesPerPart,
                          PooledRecordOf recordOf) {
    auto held = std::make_shared<BodyLines>(body);
    if (held->lines.size() > static_cast<size_t>(kMaxBatchLines)) return batchTooLong();
    Response r = ndjsonAnswer();
    // What the answer's parts share: the lines, the records on their way
    // and the writer they are written with, in order.
    // The records are the last member: going, they wait for the chunks
    // still running, which use the others.
    struct Batch {
        std::shared_ptr<BodyLines> held;
        PooledRecordOf recordOf;
        zlv::output::BufferSink sink;
        std::unique_ptr<zlv::output::Writer> writer;
        std::size_t next = 0, written = 0;
        std::unique_ptr<zlv::OrderedRecords> records;
    };
    auto b = std::make_shared<Batch>();
    b->held = held;
    b->recordOf = std::move(recordOf);
    b->writer = zlv::output::Writer::create(zlv::output::Format::Jsonl, b->sink, {});
    Batch *batch = b.get();
    b->records = std::make_unique<zlv::OrderedRecords>(pool, [batch](const Row &row) {
        batch->writer->row(row);
        ++batch->written;
    });
    r.stream = [b, linesPerPart](std::string &out) {
        const std::size_t total = b->held->lines.size();
        const std::size_t from = b->written;
        // Lines go on to the threads until a part's worth of records is
        // back; the ones still on their way go on meanwhile, while this
        // part is sent.
        while (b->next < total && b->written - from < linesPerPart) {
            const std::size_t i = b->next++;
            b->records->add([batch = b.get(), i](int worker) {
                return batch->recordOf(worker, static_cast<qint64>(i) + 1, batch->held->line(i));
            });
        }
        if (b->next == total) {
            b->records->drain();
            b->writer->finish();
        } else {
            b->records->handReady();
            b->writer->flush();
        }
        out.append(b->sink.data.constData(), static_cast<size_t>(b->sink.data.size()));
        b->sink.data.clear();
        return b->written < total;
    };
    return r;
}

}  // namespace zlv::server
