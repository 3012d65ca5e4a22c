// The CEP range screen driven with real mouse and key events: what the panel
// shows, its title, its rows and the heights for a UF, a locality and a
// neighbourhood, and what opening each list leaves behind.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "zlvConsultaFaixaCep.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

namespace {

// AC: one range, 5 localities with ranges (and one without); AM: two ranges,
// 20 localities, Manaus with two ranges and a neighbourhood whose ranges'
// order numbers, start CEPs and stored order all differ; DF: Brasília with neighbourhoods of
// three, one and no ranges; SP: 201 localities with ranges.
void addRanges(zlv::test::Fixture &f) {
    const QStringList ufColumns = {"UFE_SG",       "UFE_NO",       "UFE_RAD1_INI", "UFE_SUF1_INI",
                                   "UFE_RAD1_FIM", "UFE_SUF1_FIM", "UFE_RAD2_INI", "UFE_SUF2_INI",
                                   "UFE_RAD2_FIM", "UFE_SUF2_FIM"};
    // A missing second range comes in different forms: AC has nulls, DF has empty strings, and SP
    // gives just the first six of the ten values. AC and DF must both be shown with a single
    // range.
    f.add("LOG_FAIXA_UF", ufColumns,
          {{"AC", "Acre", "69900", "000", "69999", "999", QVariant(), QVariant(), QVariant(),
            QVariant()},
           {"AM", "Amazonas", "69000", "000", "69299", "999", "69400", "000", "69899", "999"},
           {"DF", "Distrito Federal", "70000", "000", "73699", "999", "", "", "", ""},
           {"SP", "São Paulo", "01000", "000", "19999", "999"}});

    const QStringList locColumns = {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "LOC_IN_SITUACAO",
                                    "LOC_IN_TIPO_LOCALIDADE"};
    const QStringList rangeColumns = {"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI",
                                      "LOC_RAD1_FIM",      "LOC_SUF1_FIM", "LOC_RAD2_INI",
                                      "LOC_SUF2_INI",      "LOC_RAD2_FIM", "LOC_SUF2_FIM"};
    // Filled side by side and joined by the locality number. A locality put in locs without a
    // partner in ranges is one that has no CEP range.
    QList<QVariantList> locs, ranges;
    const QStringList acre = {"Acrelândia", "Assis Brasil", "Brasiléia", "Bujari", "Capixaba"};
    for (int i = 0; i < acre.size(); ++i) {
        locs << QVariantList{i + 1, "AC", acre[i], 0, "M"};
        // The number is padded to two digits and becomes the end of the radical: Bujari is fourth,
        // so it gets "69904" and runs from 69904-000 to 69904-999.
        ranges << QVariantList{i + 1, QString("699%1").arg(i + 1, 2, 10, QChar('0')), "000",
                               QString("699%1").arg(i + 1, 2, 10, QChar('0')), "999"};
    }
    locs << QVariantList{6, "AC", "Cruzeiro do Sul", 0, "M"};  // no ranges: not offered
    locs << QVariantList{101, "AM", "Manaus", 0, "M"};
    ranges << QVariantList{101, "69000", "000", "69099", "999", "69100", "000", "69109", "999"};
    // Starts at 2 because 101 is Manaus; 19 rows here and Manaus make the 20 localities the tests
    // count. The last value given is an empty second radical, so each of these has one range.
    for (int i = 2; i <= 20; ++i) {
        locs << QVariantList{100 + i, "AM", QString("Localidade AM %1").arg(i, 2, 10, QChar('0')),
                             0, "M"};
        ranges << QVariantList{100 + i, QString("694%1").arg(i, 2, 10, QChar('0')),
                               "000",   QString("694%1").arg(i, 2, 10, QChar('0')),
                               "999",   ""};
    }
    locs << QVariantList{201, "DF", "Brasília", 1, "M"};
    // Starts at 70000-001 while the UF starts at 70000-000, which lets a test tell whether the
    // boxes show the locality's range or the UF's.
    ranges << QVariantList{201, "70000", "001", "72799", "999"};
    // One locality more than the 200 the list may offer. Names are padded to three digits so that
    // alphabetical order equals numeric order and the one left out is "Cidade 201".
    for (int i = 1; i <= 201; ++i) {
        locs << QVariantList{1000 + i, "SP", QString("Cidade %1").arg(i, 3, 10, QChar('0')), 0,
                             "M"};
        ranges << QVariantList{1000 + i, "01000", "000", "01999", "999"};
    }
    f.add("LOG_LOCALIDADE", locColumns, locs);
    f.add("LOG_FAIXA_LOCALIDADE", rangeColumns, ranges);

    // Lago Sul, 1003, gets no row in LOG_FAIXA_BAIRRO, so it is the neighbourhood without ranges.
    // Centro's three ranges start at 69050, 69010, 69030 by order number, at 69010, 69030, 69050
    // by CEP, and are stored as 69030, 69050, 69010, so each way of sorting gives a different
    // list.
    f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
          {{1001, "DF", 201, "Asa Norte"},
           {1002, "DF", 201, "Asa Sul"},
           {1003, "DF", 201, "Lago Sul"},
           {1004, "AM", 101, "Centro"}});
    // Stored out of order: the grid must follow FCB_NU_ORDEM.
    f.add("LOG_FAIXA_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "FCB_NU_ORDEM", "FCB_RAD_INI", "FCB_SUF_INI", "FCB_RAD_FIM",
           "FCB_SUF_FIM"},
          {{1001, 2, "70740", "000", "70779", "999"},
           {1001, 3, "70800", "000", "70899", "999"},
           {1001, 1, "70700", "000", "70739", "999"},
           {1002, 1, "70200", "000", "70399", "999"},
           {1004, 3, "69030", "000", "69039", "999"},
           {1004, 1, "69050", "000", "69059", "999"},
           {1004, 2, "69010", "000", "69019", "999"}});
}

// The tests share one pattern: pick() or openList() acts on a list, then shownRanges() and
// expectFrame() read what the panel became. The widget helpers look controls up again on each
// call, because some tests replace the screen halfway and a stored pointer would be left dangling.
class FaixaTest : public zlv::test::ScreenTest<TfrmConsultaFaixaCEP, FaixaTest> {
public:
    FaixaTest() : ScreenTest(frmConsultaFaixaCEP) {}

    static void fill(zlv::test::Fixture &f) { addRanges(f); }

    void SetUp() override { openScreen(true); }

    // No test here expects a message, so one raised at any point fails the test. The check comes
    // after the screen is destroyed and so covers its closing too.
    void TearDown() override {
        destroyScreen();
        expectNoMessages();
    }

    // 1 is the UF, 2 the locality, 3 the neighbourhood. Each is enabled by a pick in the one
    // before it.
    zlv::LookupCombo *combo(int n) const {
        return screen->findChild<zlv::LookupCombo *>(QString("RxDBLookupCombo%1").arg(n));
    }
    QLineEdit *box(const char *name) const {
        return screen->findChild<QLineEdit *>(QLatin1String(name));
    }
    QWidget *widget(const char *name) const {
        return screen->findChild<QWidget *>(QLatin1String(name));
    }
    // Dereferences the lookup directly, so the name must be that of an existing line edit.
    QString text(const char *name) const { return box(name)->text(); }
    QString title() const { return child<QLabel>("Label5")->text(); }
    int panelHeight() const { return widget("Panel1")->height(); }

    // A click on the box opens the list; a click on the row shown as `shown`
    // (first list column) picks it.
    void pick(int n, const QString &shown) {
        // A failed ASSERT in here returns to the test without stopping it. The list is expected to
        // close by itself on the pick, which is checked at the end.
        zlv::LookupCombo *c = combo(n);
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(c->isListVisible());
        QTableView *view = c->listView();
        int row = -1;
        // Runs through all rows without stopping, so the last of several equal names would win.
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->index(r, 0).data().toString() == shown) row = r;
        ASSERT_GE(row, 0) << shown.toStdString();
        const QModelIndex index = view->model()->index(row, 0);
        // The list shows at most eight rows, and AM has 20. A row further down has to be scrolled
        // into view before its rectangle can be clicked.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        ASSERT_FALSE(c->isListVisible());
    }
    // Opens a list with F4 and leaves it open.
    void openList(int n) {
        // Opening alone already clears the list's value and what depends on it, which is the state
        // several tests look at before closeList().
        combo(n)->setFocus();
        QTest::keyClick(combo(n), Qt::Key_F4);
        ASSERT_TRUE(combo(n)->isListVisible());
    }
    void closeList(int n) {
        // The key goes to the list and not to the picker, since Esc on the picker itself closes
        // the whole screen.
        QTest::keyClick(combo(n)->listView(), Qt::Key_Escape);
        ASSERT_FALSE(combo(n)->isListVisible());
    }

    // The shown rows of ranges, "start end" each.
    QStringList shownRanges() const {
        QStringList rows;
        if (box("edtInicioFaixa01")->isVisible())
            rows << text("edtInicioFaixa01") + " " + text("edtFimFaixa01");
        if (box("edtInicioFaixa02")->isVisible())
            rows << text("edtInicioFaixa02") + " " + text("edtFimFaixa02");
        return rows;
    }

    // Title, heights and the button kept at its distance from the bottom.
    void expectFrame(const QString &expectedTitle, int panel, int outer) {
        EXPECT_EQ(title(), expectedTitle);
        EXPECT_EQ(panelHeight(), panel);
        EXPECT_EQ(zlv::outerHeight(screen), outer);
        // The button's top stays 37 px above the bottom of the client area at whatever height the
        // window has.
        EXPECT_EQ(screen->height() - widget("btnFechar")->y(), 228 - 191);
    }
};

TEST_F(FaixaTest, StartsWithOnlyTheUfPartOfThePanel) {
    expectFrame("Faixa de CEP para", 70, 255);
    EXPECT_EQ(screen->windowTitle(), "Consulta Faixa de CEP");
    EXPECT_TRUE(screen->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(screen->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_NE(screen->minimumHeight(), screen->maximumHeight());  // resizable
    EXPECT_EQ(combo(1)->value(), "");
    // The four UFs that have a row in LOG_FAIXA_UF.
    EXPECT_EQ(combo(1)->listSource()->dataSet()->recordCount(), 4);
    EXPECT_FALSE(combo(2)->isEnabled());
    EXPECT_FALSE(combo(3)->isEnabled());
    EXPECT_TRUE(box("edtUF")->isVisible());
    EXPECT_FALSE(box("edtLocalidade")->isVisible());
    EXPECT_FALSE(box("edtBairro")->isVisible());
    EXPECT_FALSE(widget("RxDBGrid1")->isVisible());
    // The first range row is visible from the start with both boxes empty; the second is hidden.
    EXPECT_EQ(shownRanges(), QStringList{" "});
}

// A UF's one or two ranges, beside the UF box; the second row 30 px lower.
TEST_F(FaixaTest, UfPickShowsItsRangesAndSizesThePanel) {
    // The last number is how many localities the second list must offer after the pick.
    struct Case {
        QString uf, title;
        QStringList rows;
        int panel, outer, localities;
    };
    // All cases run on one screen, and AM comes first on purpose: going on to AC must hide the
    // second row again and bring the panel back from 105 to 70. The plural title ends in a blank,
    // the singular one does not.
    const QList<Case> cases = {
        {"AM", "Faixas de CEP para ", {"69000-000 69299-999", "69400-000 69899-999"}, 105, 298, 20},
        {"AC", "Faixa de CEP para", {"69900-000 69999-999"}, 70, 255, 5},
        // An empty second radical means one range.
        {"DF", "Faixa de CEP para", {"70000-000 73699-999"}, 70, 255, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uf.toStdString());
        pick(1, c.uf);
        EXPECT_EQ(text("edtUF"), c.uf);
        EXPECT_EQ(shownRanges(), c.rows);
        expectFrame(c.title, c.panel, c.outer);
        EXPECT_EQ(widget("edtInicioFaixa01")->y(), widget("edtUF")->y());
        EXPECT_EQ(widget("edtFimFaixa01")->y(), widget("edtUF")->y());
        EXPECT_EQ(widget("Label6")->y(), widget("lblUF")->y());
        EXPECT_EQ(widget("Label7")->y(), widget("lblUF")->y());
        if (c.rows.size() == 2) {
            EXPECT_EQ(widget("edtInicioFaixa02")->y(), widget("edtInicioFaixa01")->y() + 30);
            EXPECT_EQ(widget("edtFimFaixa02")->y(), widget("edtFimFaixa01")->y() + 30);
        }
        EXPECT_TRUE(combo(2)->isEnabled());
        EXPECT_FALSE(combo(3)->isEnabled());
        // Five for AC, although six are stored: Cruzeiro do Sul has no range.
        EXPECT_EQ(combo(2)->listSource()->dataSet()->recordCount(), c.localities);
    }
}

// The UF pick runs the handler on the click and again on the change notice;
// running it once more by hand leaves everything as it was.
TEST_F(FaixaTest, AnotherClickOnThePickedUfChangesNothing) {
    pick(1, "AM");
    const QStringList rows = shownRanges();
    const int outer = zlv::outerHeight(screen);
    // The signal is emitted directly because a real click on the picker would open the list, and
    // that clears the choice.
    emit combo(1)->clicked();
    EXPECT_EQ(shownRanges(), rows);
    EXPECT_EQ(zlv::outerHeight(screen), outer);
    EXPECT_EQ(combo(2)->listSource()->dataSet()->recordCount(), 20);
}

TEST_F(FaixaTest, LocalityPickShowsItsRangesLevelWithItsBox) {
    struct Case {
        QString uf, locality, title;
        QStringList rows;
        int panel, outer;
    };
    // A second range adds 30 px to both heights, from 117 to 147 and from 310 to 340. The step
    // from Manaus to a locality with one range in the same UF checks that the second row goes
    // away.
    const QList<Case> cases = {
        {"AM",
         "Manaus",
         "Faixas de CEP para ",
         {"69000-000 69099-999", "69100-000 69109-999"},
         147,
         340},
        {"AM", "Localidade AM 07", "Faixa de CEP para", {"69407-000 69407-999"}, 117, 310},
        {"AC", "Bujari", "Faixa de CEP para", {"69904-000 69904-999"}, 117, 310},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locality.toStdString());
        // Picked again for each case, even when the UF is the same, so each locality pick starts
        // from cleared choices.
        pick(1, c.uf);
        pick(2, c.locality);
        EXPECT_EQ(text("edtUF"), c.uf);
        EXPECT_EQ(text("edtLocalidade"), c.locality);
        EXPECT_TRUE(widget("lblLocal")->isVisible());
        EXPECT_EQ(shownRanges(), c.rows);
        expectFrame(c.title, c.panel, c.outer);
        // Level with the locality box, captions level with its caption.
        EXPECT_EQ(widget("edtInicioFaixa01")->y(), widget("edtLocalidade")->y());
        EXPECT_EQ(widget("edtFimFaixa01")->y(), widget("edtLocalidade")->y());
        EXPECT_EQ(widget("Label6")->y(), widget("lblLocal")->y());
        EXPECT_EQ(widget("Label7")->y(), widget("lblLocal")->y());
        if (c.rows.size() == 2) {
            EXPECT_EQ(widget("edtInicioFaixa02")->y(), widget("edtLocalidade")->y() + 30);
            EXPECT_EQ(widget("edtFimFaixa02")->y(), widget("edtLocalidade")->y() + 30);
        }
        // Enabled by the locality pick alone; Bujari has no neighbourhoods in the data and the
        // list is still open to use.
        EXPECT_TRUE(combo(3)->isEnabled());
    }
}

TEST_F(FaixaTest, LocalityListOffersOnlyLocalitiesWithRangesAndAtMost200) {
    pick(1, "AC");
    // Taken once and used again after the SP pick, which relies on the list keeping the same query
    // object when the UF changes.
    zlv::Query *list = combo(2)->listSource()->dataSet();
    QStringList names;
    for (int r = 0; r < list->recordCount(); ++r)
        names << list->valueAt(r, list->fieldByName("LOC_NO")->index()).toString();
    EXPECT_EQ(names,
              (QStringList{"Acrelândia", "Assis Brasil", "Brasiléia", "Bujari", "Capixaba"}));

    pick(1, "SP");
    ASSERT_EQ(list->recordCount(), 200);
    // Moves to the final row so that the current record is the 200th. Its name shows that the
    // limit cuts the end of the sorted list and not some other row.
    list->last();
    EXPECT_EQ(list->fieldByName("LOC_NO")->asString(), "Cidade 200");
}

// QtdeLinhasLista: the row count plus one, at most 8.
TEST_F(FaixaTest, LocalityListIsAsTallAsItsRowsUpToEight) {
    // AC has 5 localities and gives 6, DF has 1 and gives 2, while AM with 20 would give 21 and is
    // held at 8. The first pair is written with its type so that the other braces can take it
    // over.
    for (const auto &[uf, rows] : {std::pair<QString, int>{"AC", 6}, {"AM", 8}, {"DF", 2}}) {
        SCOPED_TRACE(uf.toStdString());
        pick(1, uf);
        openList(2);
        // The first check reads the setting, the second the rows the open list really shows, so
        // the list must still be open here.
        EXPECT_EQ(combo(2)->dropDownCount(), rows);
        EXPECT_EQ(combo(2)->listVisibleRows(), rows);
        closeList(2);
    }
}

TEST_F(FaixaTest, NeighbourhoodPickListsItsRangesInTheGrid) {
    pick(1, "DF");
    pick(2, "Brasília");
    ASSERT_TRUE(combo(3)->isEnabled());
    zlv::Query *list = combo(3)->listSource()->dataSet();
    EXPECT_EQ(list->recordCount(), 2);  // Lago Sul has no range
    pick(3, "Asa Norte");

    auto *grid = child<zlv::DBGrid>("RxDBGrid1");
    ASSERT_TRUE(grid->isVisible());
    // An ASSERT, because the loop below reads exactly three rows.
    ASSERT_EQ(grid->rowCount(), 3);
    QStringList cells;
    for (int r = 0; r < 3; ++r) cells << grid->cellText(r, 0) + " " + grid->cellText(r, 1);
    // Order numbers 1, 2, 3, while the rows are stored as 2, 3, 1.
    EXPECT_EQ(cells,
              (QStringList{"70700-000 70739-999", "70740-000 70779-999", "70800-000 70899-999"}));
    EXPECT_FALSE(grid->showTitles());
    EXPECT_EQ(text("edtUF"), "DF");
    EXPECT_EQ(text("edtLocalidade"), "Brasília");
    EXPECT_EQ(text("edtBairro"), "Asa Norte");
    EXPECT_TRUE(widget("lblBairro")->isVisible());
    // The grid needs more room than the range rows, hence 195 and 379. The title is left out of
    // these checks, so expectFrame() is not used.
    EXPECT_EQ(panelHeight(), 195);
    EXPECT_EQ(zlv::outerHeight(screen), 379);
    EXPECT_EQ(screen->height() - widget("btnFechar")->y(), 228 - 191);

    // Opening the neighbourhood list empties the grid but leaves it shown.
    openList(3);
    EXPECT_EQ(combo(3)->value(), "");
    EXPECT_EQ(text("edtBairro"), "");
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->rowCount(), 0);
    // Two neighbourhoods with ranges plus one.
    EXPECT_EQ(combo(3)->dropDownCount(), 3);
    closeList(3);

    pick(3, "Asa Sul");
    // One row and not four: the new pick replaces the earlier rows instead of adding to them.
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->cellText(0, 0), "70200-000");
}

// The ranges are listed by their order number, neither by start CEP nor as
// stored.
TEST_F(FaixaTest, NeighbourhoodRangesFollowTheirOrderNumber) {
    pick(1, "AM");
    pick(2, "Manaus");
    pick(3, "Centro");
    auto *grid = screen->findChild<zlv::DBGrid *>("RxDBGrid1");
    ASSERT_TRUE(grid->isVisible());
    // The row count needs no check of its own, as a missing or extra row makes the whole list
    // differ.
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        cells << grid->cellText(r, 0) + " " + grid->cellText(r, 1);
    EXPECT_EQ(cells,
              (QStringList{"69050-000 69059-999", "69010-000 69019-999", "69030-000 69039-999"}));
}

// A neighbourhood whose ranges query finds nothing: no grid; the locality's
// range row stays.
TEST_F(FaixaTest, NeighbourhoodWithoutRangesKeepsTheLocalityRangeAndNoGrid) {
    pick(1, "DF");
    pick(2, "Brasília");
    // Sets the key directly, since pick() cannot find a row the list leaves out. The signal on the
    // next line then stands in for the click and starts the handler.
    combo(3)->setValue("1003");  // Lago Sul, which the list does not offer
    emit combo(3)->clicked();
    EXPECT_FALSE(widget("RxDBGrid1")->isVisible());
    // The start 70000-001 belongs to Brasília; the UF's own range would begin at 70000-000.
    EXPECT_EQ(shownRanges(), QStringList{"70000-001 72799-999"});
    EXPECT_TRUE(widget("edtBairro")->isVisible());
    // As tall as with a grid: the window grows for the neighbourhood even though it has no ranges.
    EXPECT_EQ(zlv::outerHeight(screen), 379);
}

// Opening the UF list clears everything; what the title, rows and heights
// end as depends on what was chosen before.
TEST_F(FaixaTest, OpeningTheUfListClearsEveryChoice) {
    struct Case {
        const char *name;
        QString uf, locality, bairro;
        QString title;
        int rows, panel, outer;
    };
    // What remains is not always the starting layout. A UF with two ranges leaves two empty rows,
    // the plural title and 105, while Manaus, also with two, falls back to one row and the
    // singular title but keeps 117. The neighbourhood case ends the same way as Manaus.
    const QList<Case> cases = {
        {"nothing chosen", "", "", "", "Faixa de CEP para", 1, 70, 255},
        {"UF with one range", "AC", "", "", "Faixa de CEP para", 1, 70, 255},
        {"UF with two ranges", "AM", "", "", "Faixas de CEP para ", 2, 105, 298},
        {"locality with two ranges", "AM", "Manaus", "", "Faixa de CEP para", 1, 117, 310},
        {"neighbourhood", "DF", "Brasília", "Asa Norte", "Faixa de CEP para", 1, 117, 310},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen for each case, because the result depends on what was chosen before and
        // an earlier case would leak into the next. The direct delete takes effect at once, with
        // no deferred event to wait for.
        delete screen.data();
        screen = new TfrmConsultaFaixaCEP();
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.data()));
        // An empty name means that this level is left unchosen.
        if (!c.uf.isEmpty()) pick(1, c.uf);
        if (!c.locality.isEmpty()) pick(2, c.locality);
        if (!c.bairro.isEmpty()) pick(3, c.bairro);

        openList(1);
        EXPECT_EQ(combo(1)->value(), "");
        EXPECT_EQ(combo(2)->value(), "");
        EXPECT_EQ(combo(3)->value(), "");
        EXPECT_FALSE(combo(2)->isEnabled());
        EXPECT_FALSE(combo(3)->isEnabled());
        for (const char *name :
             {"lblUF", "edtUF", "lblLocal", "edtLocalidade", "lblBairro", "edtBairro", "RxDBGrid1"})
            EXPECT_FALSE(widget(name)->isVisible()) << name;
        const QStringList rows = shownRanges();
        EXPECT_EQ(rows.size(), c.rows);
        // The rows that stay visible must have lost their CEPs.
        for (const QString &r : rows) EXPECT_EQ(r, " ");
        expectFrame(c.title, c.panel, c.outer);
        closeList(1);

        // A pick afterwards fills the panel afresh.
        pick(1, "AC");
        EXPECT_EQ(shownRanges(), QStringList{"69900-000 69999-999"});
        expectFrame("Faixa de CEP para", 70, 255);
        EXPECT_TRUE(widget("edtUF")->isVisible());
    }
}

// Opening the locality list keeps a chosen locality's ranges in the boxes
// while it is open, hides the neighbourhood part and sets 117 / 310.
TEST_F(FaixaTest, OpeningTheLocalityListKeepsItsRangesAndHidesTheNeighbourhood) {
    pick(1, "DF");
    pick(2, "Brasília");
    pick(3, "Asa Norte");
    openList(2);
    EXPECT_EQ(combo(2)->value(), "");
    EXPECT_EQ(combo(3)->value(), "");
    EXPECT_FALSE(combo(3)->isEnabled());
    EXPECT_EQ(text("edtLocalidade"), "");
    EXPECT_FALSE(widget("lblBairro")->isVisible());
    EXPECT_FALSE(widget("edtBairro")->isVisible());
    EXPECT_FALSE(widget("RxDBGrid1")->isVisible());
    // The locality's name is cleared from its box, yet its range stays readable while the list is
    // open.
    EXPECT_EQ(shownRanges(), QStringList{"70000-001 72799-999"});
    expectFrame("Faixa de CEP para", 117, 310);
    closeList(2);

    pick(1, "AM");
    pick(2, "Manaus");
    openList(2);
    EXPECT_EQ(shownRanges(), (QStringList{"69000-000 69099-999", "69100-000 69109-999"}));
    // Two rows are shown, but the panel is at 117 and not at the 147 that the pick of Manaus gave:
    // opening the list sets the height without regard to the second row.
    expectFrame("Faixas de CEP para ", 117, 310);
    closeList(2);
    pick(2, "Localidade AM 02");
    // The new pick replaces both old rows, and the second one is hidden again.
    EXPECT_EQ(shownRanges(), QStringList{"69402-000 69402-999"});
    expectFrame("Faixa de CEP para", 117, 310);
}

// A click on the panel's own background closes the screen, as Fechar and Esc
// do; a click on a caption inside the panel does not.
TEST_F(FaixaTest, ClosingByPanelFecharAndEsc) {
    QWidget *panel = widget("Panel1");
    QWidget *caption = widget("Label5");
    QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(3, 3));
    // Without this a wrongly closed screen would still exist, waiting for its deferred delete, and
    // the check below would pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(screen->isVisible());

    // A point near the top right corner, 10 px from the edge, where the click meets the panel
    // itself. From here on panel and caption point to deleted widgets.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() - 10, 8));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(frmConsultaFaixaCEP, nullptr);

    for (int way = 0; way < 2; ++way) {
        screen = new TfrmConsultaFaixaCEP();
        // The global is set by hand for the new screen; otherwise it would still be null from the
        // first closing and the last check would prove nothing.
        frmConsultaFaixaCEP = screen;
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.data()));
        // The first round uses the button, the second Esc with the UF picker as the key's target.
        if (way == 0)
            QTest::mouseClick(widget("btnFechar"), Qt::LeftButton);
        else
            QTest::keyClick(combo(1), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(screen.isNull()) << way;
        EXPECT_EQ(frmConsultaFaixaCEP, nullptr);
    }
}

// Every caption names its control; the grid and the panel have names.
TEST_F(FaixaTest, CaptionsNameTheirControls) {
    // Label5 is not listed because it holds the panel's title and names no single control.
    const QList<std::pair<const char *, const char *>> buddies = {
        {"Label1", "RxDBLookupCombo1"}, {"Label2", "RxDBLookupCombo2"},
        {"Label4", "RxDBLookupCombo3"}, {"lblUF", "edtUF"},
        {"lblLocal", "edtLocalidade"},  {"lblBairro", "edtBairro"},
        {"Label6", "edtInicioFaixa01"}, {"Label7", "edtFimFaixa01"}};
    for (const auto &[label, control] : buddies)
        EXPECT_EQ(screen->findChild<QLabel *>(QLatin1String(label))->buddy(), widget(control))
            << label;
    EXPECT_FALSE(widget("RxDBGrid1")->accessibleName().isEmpty());
    EXPECT_FALSE(widget("Panel1")->accessibleName().isEmpty());

    // Tab goes picker to picker to Fechar, skipping the display boxes.
    pick(1, "DF");
    pick(2, "Brasília");
    combo(1)->setFocus();
    QStringList order;
    // The name is read before each Tab, so the first entry is the starting picker and four entries
    // cover three moves. Where the fourth Tab leads is not checked.
    for (int i = 0; i < 4; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3",
                                  "btnFechar"}));
}

}  // namespace
