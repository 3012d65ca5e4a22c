// The output formats. The table aligns columns as `column -t` does; CSV
// follows RFC 4180 (CRLF, quotes doubled, a header line); JSON is written by
// hand so that fields keep their order and a long batch costs little.
#include "zlvOutput.h"

#include <QVariantList>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zlv::output {

using zlv::lookup::Row;

// The comparison is exact, case included, so "CSV" is refused. On false, *format keeps whatever
// the caller had put there.
bool parseFormat(const QString &name, Format *format) {
    if (name == QLatin1String("tabela")) {
        *format = Format::Table;
    } else if (name == QLatin1String("csv")) {
        *format = Format::Csv;
    } else if (name == QLatin1String("json")) {
        *format = Format::Json;
    } else if (name == QLatin1String("jsonl")) {
        *format = Format::Jsonl;
    } else {
        return false;
    }
    return true;
}

// Remembers the first error and, in a sink that reports, throws it. Later calls find m_error set
// and keep its text, so the user reads the first cause. An error of 0 on the first failure means
// errno told nothing, and EIO is used for the message. With m_report off the method returns
// normally, and later calls of write() and flush() do nothing.
void FileSink::fail(int error) {
    if (m_error.isEmpty()) {
        m_error = QStringLiteral("Não foi possível escrever a saída: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(error ? error : EIO)));
    }
    if (m_report) throw WriteError(m_error);
}

void FileSink::write(const QByteArray &bytes) {
    // The 0 is not used as a code here: m_error is already set, so fail() raises it again or
    // returns.
    if (failed()) return fail(0);
    if (bytes.isEmpty()) return;
    // Cleared first, since fwrite may fail without setting errno, and an older value would then
    // name the wrong cause.
    errno = 0;
    const size_t n = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, n, m_file) != n) fail(errno);
}

void FileSink::flush() {
    if (failed()) return fail(0);
    errno = 0;
    // ferror also catches an error that stdio recorded on the stream earlier, which a successful
    // fflush alone would not show.
    if (std::fflush(m_file) != 0 || std::ferror(m_file)) fail(errno);
}

namespace {

// Compared as a meta type and not by a case label, because a type registered at run time has no
// constant id.
bool isRowList(const QVariant &value) {
    return value.metaType() == QMetaType::fromType<QList<Row>>();
}

}  // namespace

QString plainText(const QVariant &value) {
    if (!value.isValid() || value.isNull()) return QString();
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("sim") : QStringLiteral("não");
        case QMetaType::Int:
        case QMetaType::LongLong:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'f', 2);
        case QMetaType::QStringList:
            return value.toStringList().join(QStringLiteral("; "));
        case QMetaType::QVariantList: {
            QStringList parts;
            for (const QVariant &range : value.toList()) {
                const QVariantList ends = range.toList();
                if (ends.size() == 2)
                    parts << QString::number(ends[0].toLongLong()) + QLatin1Char('-') +
                                 QString::number(ends[1].toLongLong());
            }
            return parts.join(QLatin1Char(' '));
        }
        default:
            return value.toString();
    }
}

namespace {

// Titles and rows both pass through here, so a title gets the same apostrophe and quoting as the
// data.
void appendSpreadsheetLine(QByteArray &out, const QStringList &fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &f : fields) quoted << csvCell(f, QLatin1Char(';'));
    out += quoted.join(QLatin1Char(';')).toUtf8();
    out += "\r\n";
}

}  // namespace

QByteArray spreadsheetCsv(const QStringList &titles, const QList<QStringList> &rows) {
    // The mark works only at the very start of a file, so the result should not be appended to
    // other output.
    QByteArray out("\xEF\xBB\xBF");
    appendSpreadsheetLine(out, titles);
    for (const QStringList &row : rows) appendSpreadsheetLine(out, row);
    return out;
}

// Appends a JSON string literal of the text in UTF-8: quotes, backslashes
// and control characters escaped, everything else as it is. Written out
// here, without a temporary UTF-8 copy, because a batch writes millions.
void appendJsonString(QByteArray &out, const QString &text) {
    // At most 6 bytes per UTF-16 unit (an escape), plus the quotes: the
    // whole literal is written into room made once.
    const qsizetype start = out.size();
    out.resize(start + 6 * text.size() + 2);
    char *w = out.data() + start;
    *w++ = '"';
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    for (; p < end; ++p) {
        const char32_t c = p->unicode();
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *w++ = static_cast<char>(c);
                continue;
            }
            *w++ = '\\';
            switch (c) {
                case '"':
                case '\\':
                    *w++ = static_cast<char>(c);
                    break;
                case '\n':
                    *w++ = 'n';
                    break;
                case '\r':
                    *w++ = 'r';
                    break;
                case '\t':
                    *w++ = 't';
                    break;
                default: {
                    static const char kHex[] = "0123456789abcdef";
                    *w++ = 'u';
                    *w++ = '0';
                    *w++ = '0';
                    *w++ = kHex[c >> 4];
                    *w++ = kHex[c & 0xF];
                }
            }
            continue;
        }
        char32_t cp = c;
        // The bound is tested before p[1] is read, so a high half that ends the text falls to the
        // next branch. A pair is consumed whole by the extra ++p: D83D DE00 becomes U+1F600 and
        // four bytes.
        if (p->isHighSurrogate() && p + 1 < end && p[1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(*p, p[1]);
            ++p;
        } else if (p->isSurrogate()) {
            cp = 0xFFFD;  // a lone half of a pair: the replacement character
        }
        // The number of bytes follows from the code point: U+00E9 is below 0x800 and gives the two
        // bytes C3 A9.
        if (cp < 0x800) {
            *w++ = static_cast<char>(0xC0 | (cp >> 6));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (cp >> 12));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (cp >> 18));
            *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    *w++ = '"';
    // Cuts off the room that was not used; w stands just past the closing quote.
    out.truncate(w - out.constData());
}

QByteArray jsonString(const QString &text) {
    QByteArray out;
    appendJsonString(out, text);
    return out;
}

void JsonObject::name(const QString &name) {
    if (m_out.size() > 1) m_out += ',';
    appendJsonString(m_out, name);
    m_out += ':';
}

JsonObject &JsonObject::add(const QString &name, const QString &text) {
    this->name(name);
    appendJsonString(m_out, text);
    return *this;
}

JsonObject &JsonObject::add(const QString &name, bool value) {
    this->name(name);
    m_out += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::addJson(const QString &name, const QByteArray &json) {
    this->name(name);
    m_out += json;
    return *this;
}

// The apostrophe goes in before the test for quoting, so the two combine: with ";" as the
// separator, =1;2 becomes '=1;2 and then "'=1;2". An empty text stays empty, without quotes.
QString csvCell(const QString &text, QChar separator) {
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar first = cell.at(0);
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
            first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            cell.prepend(QLatin1Char('\''));
    }
    if (!cell.contains(separator) && !cell.contains(QLatin1Char('"')) &&
        !cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('\n')))
        return cell;
    // Doubled before the outer quotes are added, which would otherwise be doubled too: say "hi"
    // ends as "say ""hi""".
    cell.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

// A line feed is replaced as well (U+240A), so a cell cannot break its table row in two. The
// result can be longer than the input, so widths have to be measured on it, as TableWriter does.
QString visibleText(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20) {
            out += QChar(char16_t(0x2400 + u));
        } else if (u == 0x7F) {
            out += QChar(char16_t(0x2421));
        } else if (u >= 0x80 && u <= 0x9F) {
            // The number is padded to four hex digits in lower case, so 0x9B gives 009b, and
            // toUpper makes it 009B.
            out += QStringLiteral("<U+%1>").arg(int(u), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// A surrogate pair counts once, by its high half. The letter e followed by the combining accent
// U+0301 also gives 1.
int displayWidth(const QString &text) {
    int width = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate() || c.isMark()) continue;
        ++width;
    }
    return width;
}

namespace {

// Declared ahead because the two functions call each other: a value may be a list of rows, whose
// values may be lists of rows again.
void appendJson(QByteArray &out, const Row &row);

void appendJsonValue(QByteArray &out, const QVariant &value) {
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return;
    }
    if (isRowList(value)) {
        out += '[';
        bool first = true;
        for (const Row &r : value.value<QList<Row>>()) {
            if (!first) out += ',';
            first = false;
            appendJson(out, r);
        }
        out += ']';
        return;
    }
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            out += value.toBool() ? "true" : "false";
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
            out += QByteArray::number(value.toLongLong());
            return;
        case QMetaType::Double:
            out += QByteArray::number(value.toDouble(), 'f', 2);
            return;
        case QMetaType::QStringList: {
            out += '[';
            bool first = true;
            for (const QString &text : value.toStringList()) {
                if (!first) out += ',';
                first = false;
                appendJsonString(out, text);
            }
            out += ']';
            return;
        }
        case QMetaType::QVariantList: {
            out += '[';
            bool first = true;
            for (const QVariant &range : value.toList()) {
                const QVariantList ends = range.toList();
                if (ends.size() != 2) continue;
                if (!first) out += ',';
                first = false;
                out += "{\"inicial\":" + QByteArray::number(ends[0].toLongLong()) +
                       ",\"final\":" + QByteArray::number(ends[1].toLongLong()) + '}';
            }
            out += ']';
            return;
        }
        default:
            if (value.metaType().id() == QMetaType::QString)
                appendJsonString(out, *static_cast<const QString *>(value.constData()));
            else
                appendJsonString(out, value.toString());
    }
}

// The flag is shared by tipo and the values, so the commas come out right with or without a tipo.
// A row with neither gives {}.
void appendJson(QByteArray &out, const Row &row) {
    out += '{';
    bool first = true;
    if (!row.tipo.isEmpty()) {
        out += "\"tipo\":";
        appendJsonString(out, row.tipo);
        first = false;
    }
    for (const zlv::lookup::Value &v : row.values) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, v.name);
        out += ':';
        appendJsonValue(out, v.value);
    }
    out += '}';
}

// A writer that gathers its rows' bytes and hands them to the sink in
// pieces of some 64 KiB, and at flush().
class BufferedWriter : public Writer {
public:
    explicit BufferedWriter(Sink &sink) : m_sink(sink) {}
    // The gathered bytes must reach the sink before the sink is flushed. Destroying the writer
    // pushes nothing, so a caller has to end with finish() or flush(), or the last rows are lost.
    void flush() override {
        push();
        m_sink.flush();
    }

protected:
    void pushWhenFull() {
        // Tested after a whole row was added, so a row is not split between two pieces, and a
        // piece can be larger than 65536 bytes.
        if (m_buffer.size() > 1 << 16) push();
    }
    QByteArray m_buffer;

private:
    void push() {
        if (m_buffer.isEmpty()) return;
        m_sink.write(m_buffer);
        m_buffer.resize(0);  // keeps its room for the next rows
    }
    // Held by reference: the sink must outlive the writer.
    Sink &m_sink;
};

class JsonWriter : public BufferedWriter {
public:
    JsonWriter(Sink &sink, bool lines) : BufferedWriter(sink), m_lines(lines) {}
    void row(const Row &row) override {
        // The separator goes in front of a row, since it is not yet known whether another one
        // follows. The count decides and not the buffer, which may have been pushed out and
        // emptied in between.
        if (!m_lines) m_buffer += m_count == 0 ? "[\n" : ",\n";
        appendJson(m_buffer, row);
        if (m_lines) m_buffer += '\n';
        ++m_count;
        pushWhenFull();
    }
    void finish() override {
        // Without rows the opening bracket was not written yet, so both come here. In the array
        // form no row may follow finish(), as it would land behind the closing bracket.
        if (!m_lines) m_buffer += m_count == 0 ? "[]\n" : "\n]\n";
        flush();
    }

private:
    bool m_lines;
    qint64 m_count = 0;
};

QByteArray csvField(const QString &text) {
    return csvCell(text, QLatin1Char(',')).toUtf8();
}

class CsvWriter : public BufferedWriter {
public:
    // The header waits in the buffer from construction on, so a result without rows still gives
    // its header line.
    CsvWriter(Sink &sink, const QStringList &columns) : BufferedWriter(sink), m_columns(columns) {
        QByteArray header;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (i) header += ',';
            header += csvField(m_columns[i]);
        }
        header += "\r\n";
        m_buffer += header;
    }
    void row(const Row &row) override {
        for (int i = 0; i < m_columns.size(); ++i) {
            if (i) m_buffer += ',';
            const QString &name = m_columns[i];
            // The row's own tipo goes first; when it is empty, the column is filled from the row's
            // fields like the others.
            m_buffer += csvField(name == QLatin1String("tipo") && !row.tipo.isEmpty()
                                     ? row.tipo
                                     : plainText(row.get(name)));
        }
        m_buffer += "\r\n";
        pushWhenFull();
    }
    void finish() override { flush(); }

private:
    QStringList m_columns;
};

// Aligned columns separated by two blanks, a header line of field names.
// Rows of different kinds (a CEP that is a street and a large user) go in
// blocks of their own, each with its own columns. A block is aligned when
// it is written out: at flush() and at the end.
class TableWriter : public Writer {
public:
    explicit TableWriter(Sink &sink) : m_sink(sink) {}
    void row(const Row &row) override { m_rows << row; }
    void flush() override {
        writeRows();
        m_sink.flush();
    }
    void finish() override { flush(); }

private:
    // Groups neighbours only, which keeps the order of arrival: rows of the kinds A, A, B, A give
    // three blocks.
    void writeRows() {
        int start = 0;
        while (start < m_rows.size()) {
            int end = start + 1;
            while (end < m_rows.size() && m_rows[end].tipo == m_rows[start].tipo) ++end;
            writeBlock(start, end);
            start = end;
        }
        // Dropped once written, so that finish() after a flush() does not print them again.
        m_rows.clear();
    }

    // The columns are the union of the fields of the block's rows, in the order in which they
    // first appear, with tipo in front when the rows have one.
    void writeBlock(int start, int end) {
        QStringList columns;
        const bool withTipo = !m_rows[start].tipo.isEmpty();
        if (withTipo) columns << QStringLiteral("tipo");
        for (int r = start; r < end; ++r) {
            for (const zlv::lookup::Value &v : m_rows[r].values) {
                if (!columns.contains(v.name)) columns << v.name;
            }
        }
        // Within one run of flushes of the same columns (a batch), the
        // header is written once.
        const bool header = columns != m_lastColumns;
        QList<QStringList> cells;
        if (header) cells << columns;
        for (int r = start; r < end; ++r) {
            QStringList line;
            for (const QString &c : columns)
                line << visibleText(c == QLatin1String("tipo") && withTipo
                                        ? m_rows[r].tipo
                                        : plainText(m_rows[r].get(c)));
            cells << line;
        }
        // Measured afresh for each block; the header counts toward the widths when this block
        // prints it.
        QList<int> widths(columns.size(), 0);
        for (const QStringList &line : cells) {
            for (int c = 0; c < line.size(); ++c)
                widths[c] = std::max(widths[c], displayWidth(line[c]));
        }
        QString text;
        // A blank line parts a new header from the block above; the first block has nothing above
        // it.
        if (header && !m_lastColumns.isEmpty()) text += QLatin1Char('\n');
        for (const QStringList &line : cells) {
            QString out;
            for (int c = 0; c < line.size(); ++c) {
                out += line[c];
                // The last column is not padded. In a column 8 wide, a cell of width 5 gets 8 - 5
                // + 2 = 5 blanks.
                if (c + 1 < line.size())
                    out += QString(widths[c] - displayWidth(line[c]) + 2, QLatin1Char(' '));
            }
            while (out.endsWith(QLatin1Char(' '))) out.chop(1);
            text += out + QLatin1Char('\n');
        }
        m_lastColumns = columns;
        m_sink.write(text.toUtf8());
    }

    Sink &m_sink;
    QList<Row> m_rows;
    QStringList m_lastColumns;
};

}  // namespace

std::unique_ptr<Writer> Writer::create(Format format, Sink &sink, const QStringList &columns) {
    // The table leaves the switch and is built after it, so that the function returns a writer on
    // each path. The columns matter to CSV alone.
    switch (format) {
        case Format::Csv:
            return std::make_unique<CsvWriter>(sink, columns);
        case Format::Json:
            return std::make_unique<JsonWriter>(sink, false);
        case Format::Jsonl:
            return std::make_unique<JsonWriter>(sink, true);
        case Format::Table:
            break;
    }
    return std::make_unique<TableWriter>(sink);
}

}  // namespace zlv::output
