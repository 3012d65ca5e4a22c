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

Response batchLinesAnswer(const std::string &body, zlv::Connection &connection,
                          std::size_t linesPerPart, BatchRecordOf recordOf) {
    auto held = std::make_shared<std::string>(body);
    auto lines = std::make_shared<std::vector<std::string_view>>();
    std::string_view rest(*held);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines->push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (lines->size() > static_cast<size_t>(kMaxBatchLines))
        return errorAnswer(413, zlv::text::batchTooManyLines(kMaxBatchLines));
    Response r = answer(200, "application/x-ndjson; charset=utf-8", std::string());
    auto next = std::make_shared<size_t>(0);
    zlv::Connection *db = &connection;
    r.stream = [db, held, lines, next, linesPerPart,
                recordOf = std::move(recordOf)](std::string &out) {
        zlv::output::BufferSink sink;
        auto w = zlv::output::Writer::create(zlv::output::Format::Jsonl, sink, {});
        {
            zlv::Connection::ReadTransaction read(*db);
            const size_t end = std::min(lines->size(), *next + linesPerPart);
            for (; *next < end; ++*next) {
                const std::string_view line = (*lines)[*next];
                w->row(recordOf(static_cast<qint64>(*next) + 1,
                                QByteArray(line.data(), static_cast<qsizetype>(line.size()))));
            }
        }
        w->finish();
        out.append(sink.data.constData(), static_cast<size_t>(sink.data.size()));
        return *next < lines->size();
    };
    return r;
}

}  // namespace zlv::server
