// The service's answers as the handlers build them: a status, a type and
// a body, our JSON error object and row lists written by data/'s JSON
// writers (never by hand), and the log line of a failure the client is
// not told the details of.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>

#include "zlvRouter.h"

namespace zlv {
class Connection;
class WorkerPool;
}  // namespace zlv
namespace zlv::lookup {
class LookupError;
struct Row;
}  // namespace zlv::lookup

namespace zlv::server {

inline constexpr char kJson[] = "application/json; charset=utf-8";
inline constexpr char kJavaScript[] = "application/javascript; charset=utf-8";
inline constexpr char kXml[] = "application/xml; charset=utf-8";
inline constexpr char kText[] = "text/plain; charset=utf-8";
inline constexpr char kHtml[] = "text/html; charset=utf-8";

std::string utf8(const QString &text);

Response answer(int status, const char *type, std::string body);
// {"erro":"message"}
Response errorAnswer(int status, const QString &message);
// Our error object for a lookup's refusal: 404 for a place that is not
// there, 400 otherwise; the query parameter that picks one of an ambiguous
// name's rows, and the candidates.
Response lookupErrorAnswer(const zlv::lookup::LookupError &e);
// The rows as our JSON list (zlve --formato json's); `emptyStatus` when
// there are none.
Response rowsAnswer(const QList<zlv::lookup::Row> &rows, int emptyStatus = 200);

// A batch answered as JSON Lines: the body one item a line (a final CR
// dropped), 413 past kMaxBatchLines, and the records written in order as
// they are made, `linesPerPart` lines a part, each part in one read
// transaction of its own. `recordOf` makes the record of line `number`
// (from 1); it runs inside that transaction.
using BatchRecordOf = std::function<zlv::lookup::Row(qint64 number, const QByteArray &line)>;
Response batchLinesAnswer(const std::string &body, zlv::Connection &connection,
                          std::size_t linesPerPart, BatchRecordOf recordOf);
// The same batch, its records made on the pool's threads (`recordOf` is
// given the thread's number and runs on it, in a read transaction of its
// own making) several parts ahead of the part being sent, and written in
// the order of the lines.
using PooledRecordOf =
    std::function<zlv::lookup::Row(int worker, qint64 number, const QByteArray &line)>;
Response batchLinesAnswer(const std::string &body, zlv::WorkerPool &pool, std::size_t linesPerPart,
                          PooledRecordOf recordOf);

// One line on standard error, written at once so that the threads' lines
// do not mix: what went wrong behind an answer that does not say it.
void logFailure(const std::string &what, const QString &detail);

}  // namespace zlv::server
