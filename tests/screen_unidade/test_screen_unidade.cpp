// The operational-unit screen driven by real mouse and key events: the three
// cascading pickers, the unit's boxes, and the box ranges that appear only
// for a unit whose UOP_IN_CP is exactly "S".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "zlvConsUnidadeOperacional.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

namespace {

// Screen tests on a fixed set of rows: fill describes the tables, SetUp opens the screen, and the
// helpers below click through it as a user would. Expected texts in the tests are copied by hand
// from fill, so a changed row must be changed in both places.
class UnidadeOperacionalTest
    : public zlv::test::ScreenTest<TfrmConsultaUnidadeOperacional, UnidadeOperacionalTest> {
public:
    UnidadeOperacionalTest() : ScreenTest(frmConsultaUnidadeOperacional) {}

    // Static, so the tables can be described without a test object. The rows are chosen in
    // contrasting pairs: a flag with and without box ranges, a neighbourhood that exists and one
    // that does not.
    static void fill(zlv::test::Fixture &f) {
        zlv::test::addAllUfs(f);
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE"},
              {{10, "DF", "Brasília", "70000000", 1, "M"},
               {11, "DF", "Gama", "72400000", 0, "M"},  // no unit: not offered
               {20, "GO", "Goiânia", "74000000", 1, "M"}});
        f.add(
            "LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
            {{100, "DF", 10, "Asa Sul"}, {101, "DF", 10, "Asa Norte"}, {200, "GO", 20, "Centro"}});
        // The street's CEP and name differ from those of its units: street 1000 has 70300500,
        // while unit 1 has 70300970 and the address "SCS Quadra 1, 10". A screen that filled its
        // boxes from the street row would therefore fail the tests.
        f.add("LOG_LOGRADOURO",
              {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
               "LOG_NOME", "CEP"},
              {{1000, "DF", 10, 100, "SCS Quadra 1", "70300500"},
               {2000, "GO", 20, 200, "Rua 1", "74000100"}});
        // Numbered out of name order on purpose for the list test: AC Asa Sul is unit 1 and AC Asa
        // Norte unit 2, yet the list must show AC Asa Norte first.
        f.add("LOG_UNID_OPER",
              {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
               "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
              {{1, "DF", 10, 100, 1000, "AC Asa Sul", "SCS Quadra 1, 10", "S", "70300970"},
               {2, "DF", 10, 101, 1000, "AC Asa Norte", "SCN Quadra 2", "N", "70700970"},
               {3, "DF", 10, 100, 1000, "AGF Branco", "SCS Quadra 3", "", "70300971"},
               {4, "DF", 10, 100, 1000, "AGF Minúscula", "SCS Quadra 4", "s", "70300972"},
               {5, "DF", 10, 101, 1000, "CDD Sem Faixa", "SCN Quadra 5", "S", "70700973"},
               // Its neighbourhood row is missing.
               {6, "DF", 10, 999, 1000, "AC Sudoeste", "SQSW 300", "S", "70673970"},
               {7, "GO", 20, 200, 2000, "AC Centro", "Rua 1, 1", "S", "74000970"}});
        // Units 2 and 4 have ranges but no "S", and unit 5 has "S" but no ranges. So the flag
        // alone must decide whether the box part appears, not the presence of rows here.
        f.add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
              {{1, 100, 199},
               {1, 500, 599},
               {2, 1000, 1099},
               {4, 300, 399},
               {6, 7000, 7099},
               {7, 1, 50}});
        f.options().checkReferences = false;  // unit 6 points at no neighbourhood
    }

    void SetUp() override { openScreen(false); }
    // Also runs after the Esc test, where the screen pointer is already null.
    void TearDown() override { destroyScreen(); }

    // Pickers are found by object name: 1 is the UF, 2 the locality, 3 the unit. The temporary
    // byte array lives until the full expression ends, so the pointer passed to child stays valid
    // during the call.
    zlv::LookupCombo *combo(int n) {
        return child<zlv::LookupCombo>(
            QByteArray("RxDBLookupCombo" + QByteArray::number(n)).constData());
    }
    QString text(const char *name) { return child<QLineEdit>(name)->text(); }

    // Opens a picker's list with a click on the box.
    void openList(zlv::LookupCombo *c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, 10)); }
    // The first column of the open list.
    QStringList listTexts(zlv::LookupCombo *c) {
        QStringList out;
        QAbstractItemModel *m = c->listView()->model();
        // An empty model gives an empty list, which the check for a UF without units relies on.
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
        return out;
    }
    // Opens the list and clicks the row whose first column reads `shown`.
    void pick(zlv::LookupCombo *c, const QString &shown) {
        openList(c);
        // An ASSERT inside a helper returns from the helper alone. The calling test goes on after
        // the failure, so later failures in the same test may just follow from this one.
        ASSERT_TRUE(c->isListVisible());
        const int row = listTexts(c).indexOf(shown);
        ASSERT_GE(row, 0) << shown.toStdString() << " not in "
                          << listTexts(c).join('|').toStdString();
        QTableView *view = c->listView();
        const QModelIndex index = view->model()->index(row, 0);
        // A row outside the visible part has a rectangle outside the viewport, and the click would
        // miss it. Scroll first, then ask for the rectangle.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        ASSERT_FALSE(c->isListVisible());
    }
    // The order is fixed: the locality picker is disabled until a UF is chosen. Afterwards the
    // unit picker is enabled and still empty.
    void pickBrasilia() {
        pick(combo(1), "DF");
        pick(combo(2), "Brasília");
    }
    QStringList gridCells() {
        auto *grid = child<zlv::DBGrid>("RxDBGrid1");
        QStringList out;
        // Joins the two columns of a row, so the range 100 to 199 reads "100-199".
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->cellText(r, 0) + "-" + grid->cellText(r, 1);
        return out;
    }
    // Reports whether the grid is visible and checks in passing that its caption agrees. The check
    // is an EXPECT, so a mismatch fails the test but the grid's state is still returned.
    bool boxPartShown() {
        const bool grid = child<zlv::DBGrid>("RxDBGrid1")->isVisible();
        EXPECT_EQ(child<QLabel>("Label9")->isVisible(), grid);
        return grid;
    }
};

TEST_F(UnidadeOperacionalTest, OpensWithOnlyTheUfPicker) {
    EXPECT_EQ(screen->windowTitle(), "Consulta Unidade Operacional ");
    // This is the size without the window frame, so 194 cannot be compared directly with the outer
    // heights 221 and 268 used further down.
    EXPECT_EQ(screen->size(), QSize(543, 194));  // until the first clearing or fill
    EXPECT_EQ(child<QPushButton>("btnFechar")->pos(), QPoint(424, 156));
    EXPECT_FALSE(child<QPushButton>("btnPesquisar")->isVisible());
    EXPECT_FALSE(child<QLabel>("Label3")->isVisible());
    EXPECT_FALSE(boxPartShown());
    EXPECT_TRUE(combo(1)->isEnabled());
    EXPECT_FALSE(combo(2)->isEnabled());
    EXPECT_FALSE(combo(3)->isEnabled());
    EXPECT_EQ(combo(3)->displayText(), "< Escolha o nome da Unidade Operacional  >");
    EXPECT_EQ(child<QLabel>("Label9")->text(), "Caixa Postal:");

    // Each caption names the control beside it; display boxes are outside
    // the Tab order.
    const QList<std::pair<const char *, const char *>> captions = {
        {"Label1", "UF"},       {"Label2", "Localidade"}, {"Label4", "Nome"},
        {"Label5", "Endereço"}, {"Label6", "Bairro"},     {"Label7", "CEP"}};
    // Matched to captions by index, so both lists must keep the same order and length.
    const QList<const char *> buddies = {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3",
                                         "edtEndereco",      "edtBairro",        "edtCEP"};
    for (int i = 0; i < captions.size(); ++i) {
        auto *label = child<QLabel>(captions[i].first);
        EXPECT_EQ(label->text(), QString::fromUtf8(captions[i].second));
        // Must stop the test here, because the next line dereferences the buddy.
        ASSERT_NE(label->buddy(), nullptr) << captions[i].first;
        EXPECT_EQ(label->buddy()->objectName(), QLatin1String(buddies[i]));
    }
    for (const char *box : {"edtEndereco", "edtBairro", "edtCEP"}) {
        EXPECT_EQ(child<QLineEdit>(box)->focusPolicy(), Qt::NoFocus) << box;
        EXPECT_TRUE(child<QLineEdit>(box)->isReadOnly()) << box;
    }
    EXPECT_FALSE(child<zlv::DBGrid>("RxDBGrid1")->accessibleName().isEmpty());
}

TEST_F(UnidadeOperacionalTest, LocalityListOffersOnlyLocalitiesWithUnits) {
    pick(combo(1), "DF");
    EXPECT_TRUE(combo(2)->isEnabled());
    EXPECT_FALSE(combo(3)->isEnabled());
    openList(combo(2));
    EXPECT_EQ(listTexts(combo(2)), QStringList({"Brasília"}));
    // Closes the list without a choice, so that the next click starts from a closed list.
    QTest::keyClick(combo(2)->listView(), Qt::Key_Escape);

    // A UF without units gives an empty locality list.
    pick(combo(1), "AC");
    openList(combo(2));
    EXPECT_EQ(listTexts(combo(2)), QStringList());
    QTest::keyClick(combo(2)->listView(), Qt::Key_Escape);
}

// One unit after another, so that the window grows and shrinks both ways
// and the box ranges must be read again for each unit with boxes.
TEST_F(UnidadeOperacionalTest, FillsEachUnitAndShowsBoxesOnlyForS) {
    pickBrasilia();
    EXPECT_TRUE(combo(3)->isEnabled());
    openList(combo(3));
    EXPECT_EQ(listTexts(combo(3)), QStringList({"AC Asa Norte", "AC Asa Sul", "AC Sudoeste",
                                                "AGF Branco", "AGF Minúscula", "CDD Sem Faixa"}));
    // Six units give seven: one more than the number of rows in the list.
    EXPECT_EQ(combo(3)->dropDownCount(), 7);
    QTest::keyClick(combo(3)->listView(), Qt::Key_Escape);

    struct Case {
        const char *unit;
        const char *endereco;
        const char *bairro;
        const char *cep;
        bool boxes;
        QStringList ranges;
    };
    // The order matters. CDD Sem Faixa follows AC Sudoeste so that the grid, still shown, must
    // lose 7000-7099 and become empty. AC Asa Sul comes twice to prove that its ranges return
    // after other units were shown.
    const QList<Case> cases = {
        {"AC Asa Sul", "SCS Quadra 1, 10", "Asa Sul", "70300-970", true, {"100-199", "500-599"}},
        {"AC Asa Norte", "SCN Quadra 2", "Asa Norte", "70700-970", false, {}},  // "N" with ranges
        {"AC Sudoeste", "SQSW 300", "", "70673-970", true, {"7000-7099"}},  // no neighbourhood row
        {"CDD Sem Faixa", "SCN Quadra 5", "Asa Norte", "70700-973", true, {}},  // "S", no ranges
        {"AGF Minúscula", "SCS Quadra 4", "Asa Sul", "70300-972", false, {}},   // "s" is not "S"
        {"AC Asa Sul", "SCS Quadra 1, 10", "Asa Sul", "70300-970", true, {"100-199", "500-599"}},
        {"AGF Branco", "SCS Quadra 3", "Asa Sul", "70300-971", false, {}},  // empty flag
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        pick(combo(3), QString::fromUtf8(c.unit));
        EXPECT_EQ(text("edtEndereco"), QString::fromUtf8(c.endereco));
        EXPECT_EQ(text("edtBairro"), QString::fromUtf8(c.bairro));
        EXPECT_EQ(text("edtCEP"), QLatin1String(c.cep));
        EXPECT_EQ(boxPartShown(), c.boxes);
        // Outer height with the frame: 268 with the box part, 221 without it.
        EXPECT_EQ(zlv::outerHeight(screen), c.boxes ? 268 : 221);
        // A hidden grid may hold anything; its cells are compared just when the user can see them.
        if (c.boxes) {
            EXPECT_EQ(gridCells(), c.ranges);
        }
        // The close button moves with the layout, staying level with the CEP box at both heights.
        EXPECT_EQ(child<QPushButton>("btnFechar")->pos(),
                  QPoint(424, child<QLineEdit>("edtCEP")->y()));
    }
    // Neither the missing neighbourhood nor the empty range list may raise a message.
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(UnidadeOperacionalTest, BoxGridShowsCentredTitlesOverRightAlignedNumbers) {
    pickBrasilia();
    pick(combo(3), "AC Asa Sul");
    auto *grid = child<zlv::DBGrid>("RxDBGrid1");
    grid->grab();  // draw every cell once
    // Fatal, because the loop reads columns 0 and 1.
    ASSERT_EQ(grid->columnCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(grid->column(i).fieldName, QLatin1String(i == 0 ? "Inicial" : "Final"));
        // Tests one bit, so a vertical flag may be combined with the horizontal one.
        EXPECT_TRUE(grid->column(i).titleAlignment & Qt::AlignHCenter);
        EXPECT_TRUE(grid->column(i).alignment & Qt::AlignRight);
    }
    EXPECT_EQ(grid->focusPolicy(), Qt::NoFocus);
}

TEST_F(UnidadeOperacionalTest, OpeningAListReturnsToTheEarlierState) {
    pickBrasilia();
    pick(combo(3), "AC Asa Sul");
    // Fixes the tall starting point; without it the later 221 would not prove that the window
    // shrank.
    ASSERT_EQ(zlv::outerHeight(screen), 268);

    // The unit list again, the same unit: nothing changes.
    pick(combo(3), "AC Asa Sul");
    // The value is the unit's key, UOP_NU_SEQUENCIAL, and not the name shown in the box.
    EXPECT_EQ(combo(3)->value(), "1");
    EXPECT_TRUE(boxPartShown());
    EXPECT_EQ(gridCells(), QStringList({"100-199", "500-599"}));

    // The locality list: unit cleared and disabled, boxes emptied.
    openList(combo(2));
    QTest::keyClick(combo(2)->listView(), Qt::Key_Escape);
    EXPECT_EQ(combo(3)->value(), "");
    EXPECT_FALSE(combo(3)->isEnabled());
    // The UF is still chosen, so the locality picker stays usable. Opening the UF list further
    // down disables it as well.
    EXPECT_TRUE(combo(2)->isEnabled());
    for (const char *box : {"edtEndereco", "edtBairro", "edtCEP"}) EXPECT_EQ(text(box), "") << box;
    EXPECT_FALSE(boxPartShown());
    EXPECT_EQ(zlv::outerHeight(screen), 221);
    // The cleared layout is not the opening one: the button is now at y 146, while a fresh screen
    // has it at 156.
    EXPECT_EQ(child<QPushButton>("btnFechar")->pos(), QPoint(424, 146));

    // Pick again, then the UF list: back to the UF picker alone.
    pick(combo(2), "Brasília");
    // An "S" unit without ranges still gives the tall window, so the next step again starts from
    // 268.
    pick(combo(3), "CDD Sem Faixa");
    ASSERT_EQ(zlv::outerHeight(screen), 268);
    openList(combo(1));
    QTest::keyClick(combo(1)->listView(), Qt::Key_Escape);
    EXPECT_EQ(combo(1)->value(), "");
    EXPECT_FALSE(combo(2)->isEnabled());
    EXPECT_FALSE(combo(3)->isEnabled());
    EXPECT_EQ(combo(3)->value(), "");
    EXPECT_EQ(text("edtEndereco"), "");
    EXPECT_FALSE(boxPartShown());
    EXPECT_EQ(zlv::outerHeight(screen), 221);

    // Another UF's unit: the lists follow the new choices.
    pick(combo(1), "GO");
    pick(combo(2), "Goiânia");
    pick(combo(3), "AC Centro");
    EXPECT_EQ(text("edtBairro"), "Centro");
    EXPECT_EQ(text("edtCEP"), "74000-970");
    EXPECT_EQ(gridCells(), QStringList({"1-50"}));
}

TEST_F(UnidadeOperacionalTest, EscClosesAndReleasesTheReference) {
    QTest::keyClick(screen, Qt::Key_Escape);
    // The window is deleted through a posted event. No event loop runs between these lines, so the
    // event is delivered by hand; otherwise the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(frmConsultaUnidadeOperacional, nullptr);
}

}  // namespace
