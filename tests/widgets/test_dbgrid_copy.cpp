// Copying from the grid and exporting it: what reaches the clipboard for one
// cell, several rows and the whole grid; the context menu; the CSV file read
// back by a CSV reader, and a file that cannot be written.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvFileDialog.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvSuiteFixture.h"
#include "zlvTestSupport.h"

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

// Names that need quoting in CSV (separator, quotes, a line break), accents,
// and more rows than the grid shows at once. Run twice: with the whole
// result fetched at open, and fetched in batches of a few rows (the grid then
// holds only what it shows until it scrolls, and copies and exports must
// still take every row).
class GridCopyTest : public zlv::test::SuiteFixture<GridCopyTest, ::testing::TestWithParam<int>> {
public:
    static void fill(zlv::test::Fixture &f) {
        QList<QVariantList> rows = {
            {"AC", "Acre", "69900", "000"},
            {"DF", "Distrito Federal", "70000", "000"},
            {"GO", u("Goiás; \"Centro\"-Oeste"), "72800", "000"},
            {"SP", u("São Paulo\nCapital"), "01000", "000"},
        };
        for (int i = 0; i < 60; ++i)
            rows.push_back({QString("Z%1").arg(i, 2, 10, QChar('0')), u("Região %1").arg(i),
                            QString("%1").arg(80000 + i), "123"});
        f.add("LOG_FAIXA_UF", {"UFE_SG", "UFE_NO", "UFE_RAD1_INI", "UFE_SUF1_INI"}, rows);
    }

protected:
    void SetUp() override {
        grid = std::make_unique<zlv::DBGrid>();
        grid->setObjectName("grid");
        grid->setAccessibleName("Faixas dos estados");
        grid->resize(400, 120);
        query = new zlv::Query(grid.get());
        query->setSql({"select UFE_SG, UFE_NO, UFE_RAD1_INI || UFE_SUF1_INI AS CEP, 'k' AS CHAVE",
                       "from LOG_FAIXA_UF ORDER BY UFE_SG"});
        // Stored as eight digits, shown as NNNNN-NNN: the copy must say what
        // the grid shows.
        query->setOnGetText(
            "CEP", [](const zlv::Field &, const QString &raw) { return zlv::FormatarCEP(raw); });
        query->setFetchBatch(GetParam());
        if (GetParam() > 0) query->setCountSql({"select count(*) from LOG_FAIXA_UF"});
        source = new zlv::DataSource(query, grid.get());
        const auto column = [](const char *field, const char *title, bool visible = true) {
            zlv::DBGridColumn c;
            c.fieldName = field;
            c.title = title;
            c.width = 100;
            c.visible = visible;
            return c;
        };
        grid->setColumns({column("UFE_SG", "UF"), column("UFE_NO", "Nome"), column("CEP", "CEP"),
                          column("CHAVE", "", false)});
        grid->setDataSource(source);
        query->open();
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        QGuiApplication::clipboard()->clear();
    }

    void click(int row, int column, Qt::KeyboardModifiers mods = {}) {
        const QModelIndex index = grid->model()->index(row, column);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, grid->visualRect(index).center());
    }
    QString copied() {
        QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }
    void trigger(const char *action) {
        auto *a = grid->findChild<QAction *>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    std::unique_ptr<zlv::DBGrid> grid;
    zlv::Query *query = nullptr;
    zlv::DataSource *source = nullptr;
};

const QString kTitles = "UF\tNome\tCEP\n";

TEST_P(GridCopyTest, CopiesOneCellSeveralRowsOrTheWholeGrid) {
    // One row: Ctrl+C copies the cell the user is on.
    click(1, 2);
    EXPECT_EQ(copied(), "70000-000");
    click(1, 1);
    EXPECT_EQ(copied(), "Distrito Federal");

    // Shift extends the selection; the query's cursor goes with the current
    // row and the selection stays.
    click(3, 0, Qt::ShiftModifier);
    EXPECT_EQ(query->recNo(), 3);
    EXPECT_EQ(grid->selectedRows(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(copied(), kTitles + u("DF\tDistrito Federal\t70000-000\n"
                                    "GO\tGoiás; \"Centro\"-Oeste\t72800-000\n"
                                    "SP\tSão Paulo Capital\t01000-000\n"));
    // Ctrl adds and takes away single rows.
    click(0, 0, Qt::ControlModifier);
    click(2, 0, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRows(), (QList<int>{0, 1, 3}));
    EXPECT_EQ(copied(), kTitles + u("AC\tAcre\t69900-000\n"
                                    "DF\tDistrito Federal\t70000-000\n"
                                    "SP\tSão Paulo Capital\t01000-000\n"));

    // The menu's copies.
    trigger("actCopiarCep");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "69900-000\n70000-000\n01000-000");
    click(2, 1);
    trigger("actCopiarLinha");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              kTitles + u("GO\tGoiás; \"Centro\"-Oeste\t72800-000\n"));
    if (GetParam() > 0) {
        EXPECT_LT(grid->model()->rowCount(), 64);
    }
    trigger("actCopiarTudo");
    const QStringList all = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(all.size(), 1 + 64 + 1);  // titles, every row, the last line's end
    EXPECT_EQ(all.front() + "\n", kTitles);
    EXPECT_EQ(all.at(64), u("Z59\tRegião 59\t80059-123"));
    EXPECT_EQ(all.back(), "");

    // Ctrl+A selects every row.
    QTest::keyClick(grid.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRows().size(), 64);
}

TEST_P(GridCopyTest, ContextMenuOffersTheCopiesAndTheExport) {
    struct Seen {
        QStringList texts;
        QList<bool> enabled;
    };
    const auto menuAt = [this](int row) {
        Seen seen;
        QTimer::singleShot(0, [&seen] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction *a : menu->actions()) {
                seen.texts << a->text();
                seen.enabled << a->isEnabled();
            }
            menu->close();
        });
        const QModelIndex index = grid->model()->index(row, 1);
        const QPoint at = grid->visualRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        return seen;
    };
    click(0, 0);
    const Seen seen = menuAt(2);
    EXPECT_EQ(seen.texts,
              (QStringList{"Copiar CEP", "Copiar linha", "Copiar tudo", "", u("Exportar…")}));
    EXPECT_EQ(seen.enabled, (QList<bool>{true, true, true, true, true}));
    // The right click chose the row it was on.
    EXPECT_EQ(grid->selectedRows(), QList<int>{2});
    EXPECT_EQ(query->recNo(), 2);

    // No CEP column: nothing to copy as CEP. No rows: nothing at all.
    grid->setColumnVisible(2, false);
    EXPECT_EQ(menuAt(1).enabled, (QList<bool>{false, true, true, true, true}));
    query->close();
    EXPECT_EQ(menuAt(0).enabled, (QList<bool>{false, false, false, true, false}));
}

TEST_P(GridCopyTest, ShiftF10OpensTheMenuFromTheKeyboard) {
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction *a : menu->actions()) texts << a->text();
        menu->close();
    });
    click(1, 0);
    QTest::keyClick(grid.get(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(texts,
              (QStringList{"Copiar CEP", "Copiar linha", "Copiar tudo", "", u("Exportar…")}));
    // The keyboard opens it on the current row, which stays the selection.
    EXPECT_EQ(grid->selectedRows(), QList<int>{1});
}

// A reader of RFC 4180 CSV with ";" between fields, independent of the
// writer: quoted fields may hold separators, doubled quotes and line breaks.
QList<QStringList> readCsv(const QString &text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            row << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) rows << (row << field);
    return rows;
}

TEST_P(GridCopyTest, ExportWritesEveryRowToCsvThatReadsBack) {
    QTemporaryDir dir;
    zlv::MessageRecorder recorder;
    zlv::SaveFileAnswer answer([&](const QString &) { return dir.filePath("estados"); });
    if (GetParam() > 0) {
        EXPECT_EQ(grid->model()->rowCount(), GetParam());
    }
    trigger("actExportar");
    EXPECT_TRUE(recorder.messages.isEmpty());
    ASSERT_EQ(answer.suggestions.size(), 1);
    EXPECT_TRUE(answer.suggestions.front().endsWith("/Faixas dos estados.csv"))
        << answer.suggestions.front().toStdString();

    QFile file(dir.filePath("estados.csv"));  // the suffix was added
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = readCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(rows.size(), 1 + 64);  // every row, not only those on the screen
    EXPECT_EQ(rows.at(0), (QStringList{"UF", "Nome", "CEP"}));
    EXPECT_EQ(rows.at(2), (QStringList{"DF", "Distrito Federal", "70000-000"}));
    EXPECT_EQ(rows.at(3), (QStringList{"GO", u("Goiás; \"Centro\"-Oeste"), "72800-000"}));
    EXPECT_EQ(rows.at(4), (QStringList{"SP", u("São Paulo\nCapital"), "01000-000"}));
    EXPECT_EQ(rows.at(64), (QStringList{"Z59", u("Região 59"), "80059-123"}));

    // Python's csv module reads the same, when a Python is at hand.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) return;
    QProcess p;
    p.start(python, {"-c",
                     "import csv, json, sys\n"
                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                     "    rows = list(csv.reader(f, delimiter=';'))\n"
                     "sys.stdout.write(json.dumps([len(rows), rows[3], rows[4]]))\n",
                     file.fileName()});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              u("[65, [\"GO\", \"Goi\\u00e1s; \\\"Centro\\\"-Oeste\", \"72800-000\"], "
                "[\"SP\", \"S\\u00e3o Paulo\\nCapital\", \"01000-000\"]]"))
        << p.readAllStandardError().toStdString();
}

// Where the file cannot be made, the user is told, and nothing is left: no
// half-written file, no temporary file, an earlier file with that name kept.
TEST_P(GridCopyTest, ExportThatCannotBeWrittenIsToldAndLeavesNoFile) {
    QTemporaryDir dir;
    QFile plain(dir.filePath("arquivo"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("antes");
    plain.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.csv"));

    const QStringList targets = {"/dev/null/saida.csv", dir.filePath("arquivo/saida.csv"),
                                 dir.filePath("pasta.csv")};
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        zlv::MessageRecorder recorder;
        zlv::SaveFileAnswer answer([&](const QString &) { return target; });
        trigger("actExportar");
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(recorder.messages.front().caption, "Zelvaro - Erro");
        EXPECT_EQ(recorder.messages.front().icon, zlv::MessageIcon::Error);
        const QString text = recorder.messages.front().text;
        EXPECT_TRUE(text.startsWith(u("Não foi possível gravar o arquivo \"") + target + "\": "))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith('.') && !text.endsWith("..")) << text.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"arquivo", "pasta.csv"}));
    EXPECT_TRUE(QDir(dir.filePath("pasta.csv")).isEmpty());
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), "antes");

    // Cancelling the dialog writes nothing and says nothing.
    zlv::MessageRecorder recorder;
    zlv::SaveFileAnswer cancel([](const QString &) { return QString(); });
    trigger("actExportar");
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// Scrolling to the end fetches the rest; the count was known before.
TEST_P(GridCopyTest, ScrollingFetchesTheRestAndTheCountIsKnownBefore) {
    EXPECT_EQ(grid->rowCount(), 64);
    EXPECT_EQ(grid->model()->rowCount(), GetParam() > 0 ? GetParam() : 64);
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->model()->rowCount(), 64);
    EXPECT_EQ(grid->cellText(63, 0), "Z59");
    EXPECT_EQ(query->recNo(), 63);
    EXPECT_FALSE(query->canFetchMore());
}

INSTANTIATE_TEST_SUITE_P(WholeOrInBatches, GridCopyTest, ::testing::Values(0, 10),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return param.param > 0 ? std::string("InBatches")
                                                    : std::string("Whole");
                         });

}  // namespace
