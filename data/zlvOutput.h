// The output formats of the lookups (zlve and the HTTP service): aligned columns for a person at a
// terminal, CSV (RFC 4180), a JSON array, or one JSON object a line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "zlvError.h"
#include "zlvLookup.h"

namespace zlv::output {

enum class Format { Table, Csv, Json, Jsonl };

// "tabela", "csv", "json", "jsonl"; false for anything else.
bool parseFormat(const QString &name, Format *format);

// Output that could not be written (a full disk, a closed or broken pipe).
class WriteError : public Error {
public:
    using Error::Error;
};

// Where the bytes go: standard output in the program, a buffer in tests.
// A sink that cannot take its bytes raises WriteError, so that whatever is
// writing stops at once instead of working on into the void.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const QByteArray &bytes) = 0;
    virtual void flush() {}
};

class FileSink : public Sink {
public:
    // Standard error passes reportFailure = false: there is nowhere left to
    // tell of its failures.
    explicit FileSink(std::FILE *file, bool reportFailure = true)
        : m_file(file), m_report(reportFailure) {}
    // Every write and flush is checked; after the first failure each later
    // one raises the same WriteError again.
    void write(const QByteArray &bytes) override;
    void flush() override;
    bool failed() const { return !m_error.isEmpty(); }
    // "Não foi possível escrever a saída: …", empty while nothing failed.
    const QString &errorText() const { return m_error; }

private:
    void fail(int error);
    std::FILE *m_file;
    bool m_report;
    QString m_error;
};

class BufferSink : public Sink {
public:
    void write(const QByteArray &bytes) override { data += bytes; }
    QByteArray data;
};

// Rows in, formatted text out. Rows are written as they come (CSV and
// JSON) or held until flush() (the table, which aligns what it holds).
// finish() ends the output: the closing bracket of the array, the table's
// last block.
class Writer {
public:
    virtual ~Writer() = default;
    virtual void row(const zlv::lookup::Row &row) = 0;
    // A point where the reader may want what was written so far (a batch
    // waiting for more input): written rows are pushed out to the sink.
    virtual void flush() = 0;
    virtual void finish() = 0;

    // `columns` are the CSV header, in order: every field a row of this
    // output may have. Fields outside it are not written to CSV; the other
    // formats take each row's own fields.
    static std::unique_ptr<Writer> create(Format format, Sink &sink, const QStringList &columns);
};

// A field's text in the table and in CSV: numbers in decimal, true/false
// as "sim"/"não", box and number ranges as "first-last" separated by
// blanks, null as "".
QString plainText(const QVariant &value);

// One CSV cell, for zlve (separator ",") and the grids' export (";"): a
// text a spreadsheet would take for a formula (first character "=", "+",
// "-", "@", a tab or a carriage return) gets a leading apostrophe, as OWASP
// advises; then the cell is quoted when it holds the separator, a quote or
// a line break, its quotes doubled (RFC 4180).
QString csvCell(const QString &text, QChar separator);

// A table as a spreadsheet file, the desktop grid's export and the browser
// page's download alike: UTF-8 with a BOM (so spreadsheet programs read it
// as UTF-8), a title line, fields separated by ";" (the separator that
// Brazilian spreadsheets expect), lines ended by CRLF, each field by
// csvCell.
QByteArray spreadsheetCsv(const QStringList &titles, const QList<QStringList> &rows);

// A JSON string literal (quotes included) of the text.
QByteArray jsonString(const QString &text);
// The same, appended to `out` (in room made once, no copy of its own).
void appendJsonString(QByteArray &out, const QString &text);

// One JSON object, written field by field with jsonString's escapes, in
// the order given: {"erro":"...","parametro":"numero"}.
class JsonObject {
public:
    JsonObject &add(const QString &name, const QString &text);
    JsonObject &add(const QString &name, bool value);
    // A value that is JSON already (a list the row writer wrote).
    JsonObject &addJson(const QString &name, const QByteArray &json);
    // The object, closed; no line end.
    QByteArray text() const { return m_out + '}'; }

private:
    void name(const QString &name);
    QByteArray m_out = "{";
};

// Characters a text takes on a terminal: combining marks take none.
int displayWidth(const QString &text);

// The text with every control character shown, not obeyed, by a terminal:
// C0 controls and DEL as their Unicode pictures (ESC as U+241B "␛"), C1
// controls as "<U+009B>". Used by the table format, which is read on a
// terminal, for data and echoed input alike.
QString visibleText(const QString &text);

}  // namespace zlv::output
