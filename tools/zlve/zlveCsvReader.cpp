#include "zlveCsvReader.h"

#include <QStringDecoder>

namespace zlve {

namespace {

constexpr QChar kQuote = QLatin1Char('"');

bool blankChar(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The header's separator: a semicolon when the line has more of them than
// commas outside quotes (as a spreadsheet set to Portuguese writes it).
QChar separatorOf(const QString &header) {
    int commas = 0, semicolons = 0;
    bool quoted = false;
    for (const QChar c : header) {
        if (c == kQuote) quoted = !quoted;
        if (quoted) continue;
        if (c == QLatin1Char(',')) ++commas;
        if (c == QLatin1Char(';')) ++semicolons;
    }
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

}  // namespace

bool CsvReader::next(Record &record) {
    record = Record();
    enum class State { FieldStart, Unquoted, Quoted, AfterQuote } state = State::FieldStart;
    QString field;
    QByteArray bytes;
    bool overlong = false;
    auto malformed = [&](const QString &why) {
        record.fields.clear();
        record.error =
            record.lastLine == record.line
                ? QStringLiteral("CSV malformado na linha %1: %2").arg(record.line).arg(why)
                : QStringLiteral("CSV malformado nas linhas %1 a %2: %3")
                      .arg(record.line)
                      .arg(record.lastLine)
                      .arg(why);
    };
    for (;;) {
        if (!m_lines.next(bytes, &overlong)) {
            if (record.line == 0) return false;
            // The end of input inside a quoted field.
            malformed(
                QStringLiteral("as aspas abertas na linha %1 não se fecham").arg(record.line));
            return true;
        }
        ++m_number;
        if (record.line == 0) record.line = m_number;
        record.lastLine = m_number;
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(bytes);
        if (m_number == 1 && text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        if (record.line == m_number) record.firstLine = text;
        if (decoder.hasError()) {
            malformed(QStringLiteral("a linha %1 não é texto UTF-8 válido").arg(m_number));
            break;
        }
        if (overlong) {
            malformed(QStringLiteral("a linha %1 é longa demais").arg(m_number));
            break;
        }
        if (m_number == 1) m_separator = separatorOf(text);
        QString why;
        for (int i = 0; i < text.size() && why.isEmpty(); ++i) {
            const QChar c = text[i];
            switch (state) {
                case State::FieldStart:
                    if (c == kQuote) {
                        field.clear();
                        state = State::Quoted;
                    } else if (c == m_separator) {
                        record.fields << field;
                        field.clear();
                    } else {
                        // Blanks before an opening quote are dropped with it.
                        field += c;
                        if (!blankChar(c)) state = State::Unquoted;
                    }
                    break;
                case State::Unquoted:
                    if (c == m_separator) {
                        record.fields << field;
                        field.clear();
                        state = State::FieldStart;
                    } else if (c == kQuote) {
                        why = QStringLiteral("aspas no meio do campo %1, que não começa com aspas")
                                  .arg(record.fields.size() + 1);
                    } else {
                        field += c;
                    }
                    break;
                case State::Quoted:
                    if (c == kQuote)
                        state = State::AfterQuote;
                    else
                        field += c;
                    break;
                case State::AfterQuote:
                    if (c == kQuote) {
                        field += c;  // a doubled quote
                        state = State::Quoted;
                    } else if (c == m_separator) {
                        record.fields << field;
                        field.clear();
                        state = State::FieldStart;
                    } else if (!blankChar(c)) {
                        why = QStringLiteral("texto depois das aspas que fecham o campo %1")
                                  .arg(record.fields.size() + 1);
                    }
                    break;
            }
        }
        if (!why.isEmpty()) {
            malformed(why);
            break;
        }
        if (state != State::Quoted) {
            record.fields << field;
            break;
        }
        // A line break inside quotes belongs to the field.
        if (record.lastLine - record.line + 1 >= kMaxRecordLines) {
            malformed(
                QStringLiteral("as aspas abertas na linha %1 não se fecham").arg(record.line));
            break;
        }
        field += QLatin1Char('\n');
    }
    return true;
}

}  // namespace zlve
