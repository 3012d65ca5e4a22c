// zlve's output where it is read: a reader that is gone or a disk that is
// full is a failure (status 3, a message), a broken pipe ends a batch at
// once; spreadsheets and terminals get text they cannot mistake for
// formulas or control sequences.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "cli_fixture.h"
#include "zlvLookup.h"
#include "zlvOutput.h"

using clifixture::Result;

namespace {

// zlve run by the shell, so that its standard output can be redirected,
// closed, or a pipe the reader has left; SIGPIPE is ignored, as a caller
// such as Python leaves it. The shell prints zlve's status last on stderr.
Result shell(const QString &script) {
    QProcess p;
    QStringList args{QStringLiteral("-c"), QStringLiteral("trap '' PIPE; ") + script,
                     clifixture::programPath(), QStringLiteral("--udl"), clifixture::udlPath()};
    p.start(QStringLiteral("bash"), args);
    Result r;
    if (!p.waitForStarted()) return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.err = p.readAllStandardError();
    r.out = p.readAllStandardOutput();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("status=(\\d+)\\s*$")).match(QString::fromUtf8(r.err));
    r.status = m.hasMatch() ? m.captured(1).toInt() : -1;
    return r;
}

TEST(CliOutput, OutputThatCannotBeWrittenIsAFailure) {
    clifixture::fixture();
    const char *message = "zlve: Não foi possível escrever a saída";
    struct Case {
        const char *name;
        const char *script;
    };
    const Case cases[] = {
        {"full disk", "\"$0\" \"$@\" cep 70150900 --formato json >/dev/full; echo status=$? >&2"},
        {"full disk, table", "\"$0\" \"$@\" ufs --formato tabela >/dev/full; echo status=$? >&2"},
        {"closed output", "\"$0\" \"$@\" cep 70150900 >&-; echo status=$? >&2"},
        {"help to a full disk", "\"$0\" --help >/dev/full; echo status=$? >&2"},
        // A reader that leaves at once, before an endless batch: the batch
        // stops at the first write that fails instead of reading on.
        {"broken pipe",
         "yes 70150900 | \"$0\" \"$@\" cep --lote - --formato jsonl | true; "
         "echo status=${PIPESTATUS[1]} >&2"},
        {"broken pipe, csv",
         "yes 70150900 | \"$0\" \"$@\" cep --lote - --formato csv | head -c 10 >/dev/null; "
         "echo status=${PIPESTATUS[1]} >&2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = shell(QString::fromUtf8(c.script));
        EXPECT_EQ(r.status, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(message), 1) << r.err.toStdString();
    }
    // The same program writes as before where the output is read.
    const Result ok =
        shell(QStringLiteral("\"$0\" \"$@\" cep 70150900 >/dev/null; echo status=$? >&2"));
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
}

TEST(CliOutput, AFileSinkRaisesAtTheFirstFailureAndAfter) {
    std::FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    zlv::output::FileSink sink(full);
    EXPECT_THROW(
        {
            sink.write(QByteArray(1 << 17, 'x'));
            sink.flush();
        },
        zlv::output::WriteError);
    EXPECT_TRUE(sink.failed());
    EXPECT_TRUE(sink.errorText().contains(QStringLiteral("No space left")))
        << sink.errorText().toStdString();
    EXPECT_THROW(sink.write("y"), zlv::output::WriteError);
    EXPECT_THROW(sink.flush(), zlv::output::WriteError);
    std::fclose(full);
}

// The rows a format writes, as the program writes them.
QByteArray written(zlv::output::Format format, const QList<zlv::lookup::Row> &rows,
                   const QStringList &columns) {
    zlv::output::BufferSink sink;
    auto writer = zlv::output::Writer::create(format, sink, columns);
    for (const auto &r : rows) writer->row(r);
    writer->finish();
    return sink.data;
}

zlv::lookup::Row rowOf(const QString &text) {
    zlv::lookup::Row r;
    r.values.append({QStringLiteral("nome"), text});
    return r;
}

TEST(CliOutput, CsvCellsASpreadsheetWouldEvaluateAreNeutralised) {
    struct Case {
        const char *text;
        const char *cell;  // as written by zlve, "," between fields
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"=1+1", "'=1+1"},
        {"+55 61", "'+55 61"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "\"'\rcmd\""},
        // Only the first character counts; ordinary texts stay as they are.
        {"70150-900", "70150-900"},
        {"Rua 1 = 2", "Rua 1 = 2"},
        {"a,b", "\"a,b\""},
        {"a;b", "a;b"},
        // A line feed inside a field is quoted, so the record stays one.
        {"Rua 1\nBloco B", "\"Rua 1\nBloco B\""},
        {"@\n=", "\"'@\n=\""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray out =
            written(zlv::output::Format::Csv, {rowOf(QString::fromUtf8(c.text))}, {"nome"});
        EXPECT_EQ(out, QByteArray("nome\r\n") + c.cell + "\r\n");
    }
    // The grids' separator is quoted by the same rule.
    EXPECT_EQ(zlv::output::csvCell(QStringLiteral("a;b"), QLatin1Char(';')), "\"a;b\"");
    EXPECT_EQ(zlv::output::csvCell(QStringLiteral("=1"), QLatin1Char(';')), "'=1");
    // JSON stays exact: the same texts, escaped only as JSON escapes.
    EXPECT_EQ(written(zlv::output::Format::Jsonl, {rowOf(QStringLiteral("=1+1"))}, {}),
              "{\"nome\":\"=1+1\"}\n");
}

TEST(CliOutput, JsonEscapesBackslashesQuotesAndControls) {
    const QString text = QString::fromUtf8("C:\\Dados \"ZLVE\"\x1b[2J\u00e9\n");
    const QByteArray out = written(zlv::output::Format::Jsonl, {rowOf(text)}, {});
    EXPECT_EQ(out, QByteArray("{\"nome\":\"C:\\\\Dados \\\"ZLVE\\\"\\u001b[2J\xc3\xa9\\n\"}\n"));
}

TEST(CliOutput, TheTableShowsControlCharactersInsteadOfObeyingThem) {
    const QString hostile = QString::fromUtf8("Rua \x1b]0;owned\x07 \x1b[2J\x7f\u009b1m fim");
    const QByteArray out = written(zlv::output::Format::Table, {rowOf(hostile)}, {});
    EXPECT_EQ(QString::fromUtf8(out),
              QString::fromUtf8("nome\nRua \u241b]0;owned\u2407 \u241b[2J\u2421<U+009B>1m fim\n"));

    // The batch echoes its input line in the same table.
    const Result r = clifixture::spawn(
        {"--udl", clifixture::udlPath(), "cep", "--lote", "-", "--formato", "tabela"},
        QByteArray("\x1b]0;owned\x07\n\x1b[2J70150900\n"));
    EXPECT_FALSE(r.out.contains('\x1b')) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains('\x07')) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\xe2\x90\x9b]0;owned")) << r.out.toStdString();
}

}  // namespace
