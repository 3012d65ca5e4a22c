#include "zlvAnswers.h"

#include <unistd.h>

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

}  // namespace zlv::server
