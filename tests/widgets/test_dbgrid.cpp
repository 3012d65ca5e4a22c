// The data grid over a real query: columns, text handlers read at every
// draw, the per-cell draw notice, the current row, reloads, accessibility.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <memory>

#include "zlvDBGrid.h"
#include "zlvQuery.h"
#include "zlvScreenRobot.h"
#include "zlvSuiteFixture.h"
#include "zlvTestSupport.h"

namespace {

// Runs the grid against a real query over four states and checks its cell text, its current row
// and what assistive tools read. Data goes from the fixture table through the query and the data
// source to the grid. The text handler on UFE_SG sits on that path and adds brackets, so a cell
// shows whether its text was handled or raw. SetUp builds a new grid, query and source for each
// test, so a test may change the SQL or the columns freely. To change the SQL, the tests close the
// query, set the statement and open it again.
class DBGridTest : public zlv::test::SuiteFixture<DBGridTest> {
public:
    static void fill(zlv::test::Fixture &f) {
        // Sorted by code these are rows 0 to 3: AC, DF, GO, MT. The row numbers in the tests rest
        // on this order.
        f.add("LOG_FAIXA_UF", {"UFE_SG", "UFE_NO"},
              {{"AC", "Acre"}, {"DF", "Distrito Federal"}, {"GO", "Goiás"}, {"MT", "Mato Grosso"}});
    }

protected:
    void SetUp() override {
        grid = std::make_unique<zlv::DBGrid>();
        grid->resize(400, 200);
        query = new zlv::Query(grid.get());
        query->setSql({"select UFE_SG, UFE_NO from LOG_FAIXA_UF", "ORDER BY UFE_SG"});
        // The handler marks the text so a cell shows it came through it.
        query->setOnGetText("UFE_SG", [this](const zlv::Field &, const QString &raw) {
            // Counts calls, not cells, so a test that compares draws sets it back to zero first.
            ++handlerCalls;
            return "[" + raw + "]";
        });
        source = new zlv::DataSource(query, grid.get());
        zlv::DBGridColumn sg;
        sg.fieldName = "UFE_SG";
        sg.title = "UF";
        sg.width = 60;
        sg.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        zlv::DBGridColumn no;
        no.fieldName = "UFE_NO";
        no.title = "Nome";
        no.width = 200;
        grid->setColumns({sg, no});
        // Columns and source are set while the query is still closed; the open that follows is
        // what fills the grid.
        grid->setDataSource(source);
        query->open();
        grid->show();
        // The tests paint and click, which needs a window on the screen. A fatal failure here
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    std::unique_ptr<zlv::DBGrid> grid;
    zlv::Query *query = nullptr;
    zlv::DataSource *source = nullptr;
    int handlerCalls = 0;
};

TEST_F(DBGridTest, CellsComeThroughTheTextHandlerAtEveryDraw) {
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->cellText(1, 0), "[DF]");
    EXPECT_EQ(grid->cellText(2, 1), QString::fromUtf8("Goiás"));
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "UF");
    EXPECT_EQ(grid->columnWidth(1), 200);

    // Each repaint reads the field's text again, one call per drawn cell.
    handlerCalls = 0;
    // repaint() draws before it returns, so the count is complete on the next line.
    grid->viewport()->repaint();
    const int once = handlerCalls;
    EXPECT_GE(once, 4);
    grid->viewport()->repaint();
    // If the first repaint made 4 calls, the total must now be 8; a grid that kept the text would
    // leave it at 4.
    EXPECT_EQ(handlerCalls, 2 * once);
}

TEST_F(DBGridTest, DrawNoticeColoursCellsAndSetsColumnAlignment) {
    QList<QPair<int, QString>> notified;
    QObject::connect(grid.get(), &zlv::DBGrid::drawColumnCell, [&](zlv::DBGridCell *cell) {
        notified << qMakePair(cell->row, cell->fieldName);
        if (cell->fieldName == "UFE_SG") cell->color = QColor(0, 0, 255);
        if (cell->fieldName == "UFE_NO") {
            cell->titleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
            cell->alignment = Qt::AlignRight | Qt::AlignVCenter;
        }
    });
    grid->clearSelection();
    const QImage image = grid->viewport()->grab().toImage();
    EXPECT_TRUE(notified.contains(qMakePair(3, QString("UFE_NO"))));
    EXPECT_TRUE(notified.contains(qMakePair(0, QString("UFE_SG"))));

    auto bluePixels = [&](const QRect &r) { return zlv::test::bluePixels(image, r); };
    // Row 2 is not selected, so its colours are the handler's.
    EXPECT_GT(bluePixels(grid->visualRect(grid->model()->index(2, 0))), 0);
    EXPECT_EQ(bluePixels(grid->visualRect(grid->model()->index(2, 1))), 0);

    // Alignments set by the handler stay with the column.
    EXPECT_EQ(grid->column(1).titleAlignment, Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(
        grid->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
        Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(grid->column(1).alignment, Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(DBGridTest, FollowsTheCursorAndMovesIt) {
    EXPECT_EQ(grid->currentIndex().row(), 0);
    query->moveTo(2);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, QModelIndex()));

    int rowNotices = 0;
    QObject::connect(source, &zlv::DataSource::dataChange, [&] { ++rowNotices; });
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(query->recNo(), 1);
    // Exactly one notice: the query's move must not come back through the grid as a second one.
    EXPECT_EQ(rowNotices, 1);
    // Starts from row 1, which the click made current, so the cursor ends on row 2.
    QTest::keyClick(grid->viewport(), Qt::Key_Down);
    EXPECT_EQ(query->recNo(), 2);
}

TEST_F(DBGridTest, ReloadsWhenTheQueryReRunsClosesOrIsDetached) {
    query->close();
    EXPECT_EQ(grid->rowCount(), 0);
    query->setSql(
        {"select UFE_SG, UFE_NO from LOG_FAIXA_UF", "WHERE UFE_SG > 'D'", "ORDER BY UFE_SG"});
    query->open();
    // AC sorts before 'D' and drops out, which leaves DF, GO and MT, with DF now at row 0.
    EXPECT_EQ(grid->rowCount(), 3);
    // The text handler outlives the close and the new statement.
    EXPECT_EQ(grid->cellText(0, 0), "[DF]");
    grid->setDataSource(nullptr);
    EXPECT_EQ(grid->rowCount(), 0);
    // The query stayed open while detached, so attaching the source again is enough to bring the
    // rows back.
    grid->setDataSource(source);
    EXPECT_EQ(grid->rowCount(), 3);
}

// Each column's field is found by name once, and found again whenever the
// statement's columns or the grid's columns change.
TEST_F(DBGridTest, ColumnsFollowTheirFieldsByName) {
    query->close();
    query->setSql({"select UFE_NO, UFE_SG from LOG_FAIXA_UF", "ORDER BY UFE_SG"});
    query->open();
    // The fields now come in the opposite order. A lookup by position would show Acre here.
    EXPECT_EQ(grid->cellText(0, 0), "[AC]");
    EXPECT_EQ(grid->cellText(0, 1), "Acre");

    zlv::DBGridColumn name = grid->column(0);
    name.fieldName = "UFE_NO";
    grid->setColumn(0, name);
    // No brackets, because the handler belongs to the field UFE_SG and not to column 0.
    EXPECT_EQ(grid->cellText(1, 0), "Distrito Federal");

    query->close();
    query->setSql({"select UFE_SG from LOG_FAIXA_UF", "ORDER BY UFE_SG"});
    query->open();
    // Both grid columns name UFE_NO by now, so both are empty.
    EXPECT_EQ(grid->cellText(0, 0), "");  // the query has no such field now
    EXPECT_EQ(grid->cellText(0, 1), "");

    // A width set while the column is hidden is the one it shows with.
    grid->setColumnVisible(1, false);
    grid->resizeColumn(1, 120);
    grid->setColumnVisible(1, true);
    EXPECT_EQ(grid->columnWidth(1), 120);
    EXPECT_EQ(grid->column(1).width, 120);
}

TEST_F(DBGridTest, HiddenColumnsStayHiddenAcrossReRunsAndCellsCannotBeEdited) {
    // The lower-case name still finds UFE_NO, at index 1.
    grid->setColumnVisible(grid->columnIndex("ufe_no"), false);
    EXPECT_TRUE(grid->isColumnHidden(1));
    query->close();
    query->open();
    EXPECT_TRUE(grid->isColumnHidden(1));  // kept across a re-run
    grid->setShowTitles(false);
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

    // With no columns of its own the grid shows every field, titled by name.
    grid->clearColumns();
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "UFE_NO");
}

TEST_F(DBGridTest, AccessibleCellsAreTheShownText) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(a, nullptr);
    QAccessibleTableInterface *table = a->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 4);
    QAccessibleInterface *cell = table->cellAt(1, 0);
    ASSERT_NE(cell, nullptr);
    // The accessible name is the handled text, not the stored DF.
    EXPECT_EQ(cell->text(QAccessible::Name), "[DF]");
    QAccessibleInterface *title = table->columnDescription(0).isEmpty() ? nullptr : cell;
    Q_UNUSED(title);
    EXPECT_EQ(table->columnDescription(1), "Nome");
}

}  // namespace
