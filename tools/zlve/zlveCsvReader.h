// A customer list as a CSV file (RFC 4180): fields separated by commas (or
// by semicolons, when the header line uses them), a field in double quotes
// may hold the separator, a doubled quote and line breaks; lines end in LF
// or CRLF; a UTF-8 byte order mark before the header is skipped. One record
// at a time, so the list is never held whole.
#pragma once

#include <QString>
#include <QStringList>

#include "zlveBatch.h"

namespace zlve {

class CsvReader {
public:
    // A record may run over at most kMaxRecordLines lines; a quote left
    // open that long is a malformed record, and reading goes on after it.
    static constexpr int kMaxRecordLines = 50;

    struct Record {
        qint64 line = 0;      // the line it starts on (from 1)
        qint64 lastLine = 0;  // the line it ends on
        QStringList fields;
        QString firstLine;  // the text of its first line, as read
        // Why it is not a record ("" when it is): not UTF-8, a line too
        // long, a quote out of place or never closed. The fields are empty
        // then.
        QString error;
        bool blank() const { return error.isEmpty() && fields.size() == 1 && fields[0].isEmpty(); }
    };

    explicit CsvReader(LineReader &lines) : m_lines(lines) {}

    // The next record; false at the end of input. The first line read
    // settles the separator (the header's). Raises zlv::Error when the
    // input cannot be read.
    bool next(Record &record);

private:
    LineReader &m_lines;
    qint64 m_number = 0;  // lines read
    QChar m_separator = QLatin1Char(',');
};

}  // namespace zlve
