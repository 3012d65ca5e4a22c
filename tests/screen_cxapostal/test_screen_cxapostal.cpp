// The PO box screen driven by real mouse and key events: the box number
// entry, the search over the units' box ranges and its messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "zlvConsultaCxaPostal.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

namespace {

// Compared whole with the recorded message, accents included, so it goes through fromUtf8. Typed
// text such as "12A", "1 2" or a lone "-" is expected to give it, and so is an emptied box.
const QString kDigitsOnly = QString::fromUtf8("O campo Caixa Postal deve conter apenas números.");

// Builds the expected text around the number exactly as it was typed, so "0200" keeps its leading
// zero. The place is fixed to DF and Brasília, which makes the result valid only after
// pickBrasilia(). The break is a single carriage return, character 13, with a space before it.
QString notFound(const QString &typed) {
    return QString::fromUtf8("A Caixa Postal ") + typed + QString::fromUtf8(" não existe ") +
           QChar(13) + QString::fromUtf8("na UF DF e localidade Brasília.");
}

// The base is handed the global frmConsultaCxaPostal, the pointer the closing test expects to be
// null once the screen is gone. The helpers act through clicks and keys rather than setters,
// because focus entering the number box and lists being opened have effects of their own that the
// tests check.
class CxaPostalTest : public zlv::test::ScreenTest<TfrmConsultaCxaPostal, CxaPostalTest> {
public:
    CxaPostalTest() : ScreenTest(frmConsultaCxaPostal) {}

    // Each unit stands for one outcome of a search made in Brasília. Unit 1 can be found; units 2
    // and 3 fail on UOP_IN_CP, "s" and "N"; unit 4 names neighbourhood 999, which has no row;
    // units 5 and 6 belong to Gama and Goiânia. Changing a row here changes what the case table
    // further down proves.
    static void fill(zlv::test::Fixture &f) {
        zlv::test::addAllUfs(f);
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE"},
              {{10, "DF", "Brasília", "70000000", 1, "M"},
               {11, "DF", "Gama", "72400000", 1, "M"},
               {20, "GO", "Goiânia", "74000000", 1, "M"}});
        f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
              {{100, "DF", 10, "Asa Sul"},
               {110, "DF", 11, "Setor Leste"},
               {200, "GO", 20, "Centro"}});
        f.add("LOG_LOGRADOURO",
              {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
               "LOG_NOME", "CEP"},
              {{1000, "DF", 10, 100, "SCS Quadra 1", "70300500"},
               {1100, "DF", 11, 110, "Quadra 1", "72400100"},
               {2000, "GO", 20, 200, "Rua 1", "74000100"}});
        f.add("LOG_UNID_OPER",
              {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
               "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
              {{1, "DF", 10, 100, 1000, "AC Central", "SCS Quadra 1, 10", "S", "70300970"},
               {2, "DF", 10, 100, 1000, "AGF Minúscula", "SCS Quadra 2", "s", "70300971"},
               {3, "DF", 10, 100, 1000, "AC Sem Caixas", "SCS Quadra 3", "N", "70300972"},
               {4, "DF", 10, 999, 1000, "AC Sem Bairro", "SCS Quadra 4", "S", "70300973"},
               // Other localities hold the numbers Brasília lacks.
               {5, "DF", 11, 110, 1100, "AC Gama", "Quadra 1", "S", "72400970"},
               {6, "GO", 20, 200, 2000, "AC Goiânia", "Rua 1", "S", "74000970"}});
        // No two ranges overlap, so a number points to one unit at most. Unit 1 ends at 199 and
        // Gama's unit 5 starts at 200, which puts a locality boundary between neighbouring
        // numbers. The range up to 99999999 covers the largest number that fits in eight digits.
        f.add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
              {{1, 1, 50},
               {1, 100, 199},
               {1, 90000000, 99999999},
               {2, 300, 399},
               {3, 400, 499},
               {4, 600, 699},
               {5, 200, 299},
               {6, 700, 799}});
        f.options().checkReferences = false;  // unit 4 points at no neighbourhood
    }

    void SetUp() override {
        // The screen must be open before its children are looked up; both pointers below refer to
        // widgets inside it.
        openScreen(true);
        edt = child<QLineEdit>("edtCxPostal");
        btnPesquisar = child<QPushButton>("btnPesquisar");
    }
    // The closing test arrives here with the screen already deleted, the others with it still
    // open.
    void TearDown() override { destroyScreen(); }

    // 1 is the UF list, 2 the locality list, and 3 the unit picker that stays hidden. The
    // temporary QByteArray lives until the end of the full expression, so the pointer from
    // constData() is valid for the whole child() call.
    zlv::LookupCombo *combo(int n) {
        return child<zlv::LookupCombo>(
            QByteArray("RxDBLookupCombo" + QByteArray::number(n)).constData());
    }
    QString text(const char *name) { return child<QLineEdit>(name)->text(); }
    // Unit, address, neighbourhood and CEP, in the order the expected lists use. Four empty
    // strings mean that no result is shown.
    QStringList results() {
        return {text("edtUnidOper"), text("edtEndereco"), text("edtBairro"), text("edtCEP")};
    }

    // Opening a list is not neutral: it drops the value already chosen in it, even when the list
    // is closed again without a pick.
    void openList(zlv::LookupCombo *c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, 10)); }
    // Finds the row by the text in the first column and clicks its centre. If two rows show the
    // same text, the later one is taken. A failed ASSERT leaves this helper but not the calling
    // test, which carries on with its next line.
    void pick(zlv::LookupCombo *c, const QString &shown) {
        openList(c);
        ASSERT_TRUE(c->isListVisible());
        QTableView *view = c->listView();
        QAbstractItemModel *m = view->model();
        int row = -1;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == shown) row = r;
        ASSERT_GE(row, 0) << shown.toStdString();
        const QModelIndex index = m->index(row, 0);
        // Scroll first: visualRect() of a row outside the viewport gives a point the click could
        // not reach.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // The UF has to come first, since the locality list is disabled until one is picked.
    void pickBrasilia() {
        pick(combo(1), "DF");
        pick(combo(2), "Brasília");
    }
    // Focus enters the number box from the locality picker (a click), the
    // number is typed and Enter pressed.
    void search(const QString &typed) {
        // A search that ended with the focus still in the box would make the next click no entry
        // at all, and the old result would stay. Leaving by Backtab makes the click a real entry,
        // which empties the result.
        if (screen->focusWidget() == edt) QTest::keyClick(edt, Qt::Key_Backtab);
        ASSERT_NE(screen->focusWidget(), edt);
        QTest::mouseClick(edt, Qt::LeftButton);
        // Entering the box empties the result but keeps the number, so the previous one is deleted
        // by hand before typing.
        edt->selectAll();
        QTest::keyClick(edt, Qt::Key_Delete);
        QTest::keyClicks(edt, typed);
        QTest::keyClick(edt, Qt::Key_Return);
    }

    QLineEdit *edt = nullptr;
    QPushButton *btnPesquisar = nullptr;
};

TEST_F(CxaPostalTest, OpensWithTheUnitPickerAndGridHidden) {
    EXPECT_EQ(screen->windowTitle(), "Consulta Caixa Postal");
    EXPECT_EQ(screen->size(), QSize(584, 194));  // until the first emptying
    for (const char *name : {"RxDBLookupCombo3", "Label9", "RxDBGrid1", "Label3"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    EXPECT_FALSE(edt->isEnabled());
    EXPECT_EQ(edt->maxLength(), 8);
    EXPECT_FALSE(btnPesquisar->isEnabled());
    EXPECT_EQ(btnPesquisar->geometry(), QRect(390, 151, 90, 30));
    EXPECT_EQ(child<QPushButton>("btnFechar")->geometry(), QRect(485, 151, 90, 30));

    // Paired with the buddies list by index: entry 4 here, Label5 "Endereço", goes with entry 4
    // there, edtEndereco. The loop runs over this list's size, so a new entry needs its partner at
    // the same position.
    const QList<std::pair<const char *, const char *>> captions = {
        {"Label1", "UF"},           {"Label2", "Localidade"},
        {"Label8", "Caixa Postal"}, {"Label4", "Unidade Operacional "},
        {"Label5", "Endereço"},     {"Label6", "Bairro"},
        {"Label7", "CEP"}};
    const QList<const char *> buddies = {
        "RxDBLookupCombo1", "RxDBLookupCombo2", "edtCxPostal", "edtUnidOper",
        "edtEndereco",      "edtBairro",        "edtCEP"};
    for (int i = 0; i < captions.size(); ++i) {
        auto *label = child<QLabel>(captions[i].first);
        EXPECT_EQ(label->text(), QString::fromUtf8(captions[i].second));
        // Has to be an ASSERT, as the next line dereferences the buddy.
        ASSERT_NE(label->buddy(), nullptr) << captions[i].first;
        EXPECT_EQ(label->buddy()->objectName(), QLatin1String(buddies[i]));
    }
    // With no focus policy these display boxes are skipped by Tab and Backtab, so leaving the
    // number box lands on some other control.
    for (const char *box : {"edtUnidOper", "edtEndereco", "edtBairro", "edtCEP"})
        EXPECT_EQ(child<QLineEdit>(box)->focusPolicy(), Qt::NoFocus) << box;
}

TEST_F(CxaPostalTest, NumberBoxFollowsThePickersAndTypingEnablesPesquisar) {
    pick(combo(1), "DF");
    EXPECT_TRUE(combo(2)->isEnabled());
    EXPECT_FALSE(edt->isEnabled());
    pick(combo(2), "Brasília");
    ASSERT_TRUE(edt->isEnabled());

    QTest::mouseClick(edt, Qt::LeftButton);
    // Entering the box is not enough; a character has to be typed before the button comes on.
    EXPECT_FALSE(btnPesquisar->isEnabled());
    QTest::keyClicks(edt, "123456789");
    EXPECT_EQ(edt->text(), "12345678");  // a ninth character cannot be typed
    EXPECT_TRUE(btnPesquisar->isEnabled());

    // Back to an empty box with Backspace: Pesquisar stays enabled and says
    // digits only.
    for (int i = 0; i < 8; ++i) QTest::keyClick(edt, Qt::Key_Backspace);
    EXPECT_EQ(edt->text(), "");
    EXPECT_TRUE(btnPesquisar->isEnabled());
    QTest::keyClick(edt, Qt::Key_Return);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].text, kDigitsOnly);
    EXPECT_EQ(recorder.messages[0].caption, "Zelvaro - Erro");
    EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);

    // The UF list: number emptied and disabled, Pesquisar disabled.
    QTest::keyClicks(edt, "12");
    openList(combo(1));
    // Esc closes the list with no UF picked, so the locality list and the number box both stay
    // disabled.
    QTest::keyClick(combo(1)->listView(), Qt::Key_Escape);
    EXPECT_EQ(edt->text(), "");
    EXPECT_FALSE(edt->isEnabled());
    EXPECT_FALSE(btnPesquisar->isEnabled());
    EXPECT_FALSE(combo(2)->isEnabled());
}

// Each typed number against the ranges of Brasília's units: what is shown,
// or which message comes.
TEST_F(CxaPostalTest, SearchFindsTheUnitWhoseRangeHoldsTheNumber) {
    pickBrasilia();
    // Unit 1 as shown: the neighbourhood name comes from row 100 of LOG_BAIRRO, and the stored CEP
    // "70300970" gains its hyphen.
    const QStringList central = {"AC Central", "SCS Quadra 1, 10", "Asa Sul", "70300-970"};
    struct Case {
        const char *typed;
        QStringList shown;  // empty: a message
        QString message;
    };
    // Leading zeros, a leading blank and a plus sign still give a number, while a trailing blank
    // or one in the middle does not. "100" and "199" are both ends of one range and belong to it.
    // "0" and "-12" count as numbers that no range holds, so they get the not-found message
    // instead of the digits-only one.
    const QList<Case> cases = {
        {"12", central, {}},          {"0012", central, {}},        {"100", central, {}},
        {"199", central, {}},         {"99999999", central, {}},    {" 12", central, {}},
        {"+12", central, {}},         {"200", {}, notFound("200")},  // in Gama's range only
        {"700", {}, notFound("700")},                                // in Goiânia's range only
        {"300", {}, notFound("300")},                                // UOP_IN_CP "s"
        {"400", {}, notFound("400")},                                // UOP_IN_CP "N"
        {"600", {}, notFound("600")},  // unit without its neighbourhood row
        {"0", {}, notFound("0")},     {"-12", {}, notFound("-12")}, {"12A", {}, kDigitsOnly},
        {"1 2", {}, kDigitsOnly},     {"12 ", {}, kDigitsOnly},     {"-", {}, kDigitsOnly},
        {"0x1F", {}, kDigitsOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Messages pile up in the recorder, and the count of one below is meant per case.
        recorder.clear();
        search(QString::fromUtf8(c.typed));
        if (c.shown.isEmpty()) {
            ASSERT_EQ(recorder.messages.size(), 1);
            EXPECT_EQ(recorder.messages[0].text, c.message);
            EXPECT_EQ(recorder.messages[0].caption, "Zelvaro - Erro");
            EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);
            // Empty because search() entered the box anew, which removed the result of the case
            // before.
            EXPECT_EQ(results(), QStringList({"", "", "", ""}));
        } else {
            EXPECT_TRUE(recorder.messages.isEmpty());
            EXPECT_EQ(results(), c.shown);
        }
        // The same height after a hit and after a message: the outcome of a search does not resize
        // the window.
        EXPECT_EQ(zlv::outerHeight(screen), 221);
        EXPECT_EQ(edt->text(), QString::fromUtf8(c.typed));
    }
}

TEST_F(CxaPostalTest, NotFoundMessageBreaksAfterNaoExiste) {
    pickBrasilia();
    // 200 lies just past Brasília's 100 to 199, and the message must repeat the number with its
    // leading zero.
    search("0200");
    ASSERT_EQ(recorder.messages.size(), 1);
    const QStringList lines = recorder.messages[0].text.split(QChar(13));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8("A Caixa Postal 0200 não existe "));
    EXPECT_EQ(lines[1], QString::fromUtf8("na UF DF e localidade Brasília."));
}

TEST_F(CxaPostalTest, EnteringTheNumberBoxAgainEmptiesTheResult) {
    pickBrasilia();
    search("100");
    ASSERT_EQ(text("edtUnidOper"), "AC Central");
    EXPECT_TRUE(btnPesquisar->isEnabled());

    // A failed search keeps what was shown when the focus never left the box.
    QTest::keyClick(edt, Qt::Key_Backspace);
    QTest::keyClicks(edt, "5");  // "105"
    QTest::keyClick(edt, Qt::Key_Return);
    EXPECT_EQ(text("edtUnidOper"), "AC Central");
    QTest::keyClicks(edt, "A");
    QTest::keyClick(edt, Qt::Key_Return);
    // One message for two searches: "105" was found silently and "105A" was refused.
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(text("edtUnidOper"), "AC Central");

    // Pesquisar clicked with the mouse takes the focus; a bad number brings
    // it back to the box, which empties the result and disables Pesquisar.
    recorder.clear();
    QTest::mouseClick(btnPesquisar, Qt::LeftButton);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].text, kDigitsOnly);
    EXPECT_EQ(screen->focusWidget(), edt);
    EXPECT_EQ(results(), QStringList({"", "", "", ""}));
    EXPECT_FALSE(btnPesquisar->isEnabled());

    // Tab away and back: emptied again, Pesquisar off until a key is typed.
    edt->selectAll();
    QTest::keyClicks(edt, "150");
    QTest::keyClick(edt, Qt::Key_Return);
    ASSERT_EQ(text("edtUnidOper"), "AC Central");
    QTest::keyClick(edt, Qt::Key_Backtab);
    EXPECT_NE(screen->focusWidget(), edt);
    QTest::keyClick(screen->focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(screen->focusWidget(), edt);
    EXPECT_EQ(results(), QStringList({"", "", "", ""}));
    EXPECT_FALSE(btnPesquisar->isEnabled());
    // Coming back empties the result, not the number. Pesquisar is therefore off although the box
    // holds a valid number.
    EXPECT_EQ(edt->text(), "150");
}

TEST_F(CxaPostalTest, SearchWithoutALocalityIsRefused) {
    pickBrasilia();
    // The locality list opened and closed without a pick: the number box
    // stays enabled, but no locality is chosen.
    openList(combo(2));
    QTest::keyClick(combo(2)->listView(), Qt::Key_Escape);
    ASSERT_EQ(combo(2)->value(), "");
    ASSERT_TRUE(edt->isEnabled());
    // Box 100 exists in Brasília, so the refusal can only come from the missing locality.
    search("100");
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].caption, "Zelvaro - Erro");
    EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);
    EXPECT_TRUE(recorder.messages[0].text.contains("Localidade"));
    // The search query is not open, so the refusal came without a result set behind it.
    EXPECT_FALSE(child<zlv::Query>("qryConsultaCxPostal")->active());
    EXPECT_EQ(text("edtUnidOper"), "");
}

TEST_F(CxaPostalTest, ClosingLeavesTheOperationalUnitScreenAlone) {
    auto *units = new TfrmConsultaUnidadeOperacional();
    QPointer<TfrmConsultaUnidadeOperacional> unitsGuard(units);
    // Set by hand so that the closing below has a second screen's global it could wrongly clear.
    frmConsultaUnidadeOperacional = units;

    QTest::keyClick(screen, Qt::Key_Escape);
    // The closed screen is deleted through a deferred delete, which would otherwise wait for an
    // event loop. Sending it now lets the next checks see the screen gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(frmConsultaCxaPostal, nullptr);
    EXPECT_EQ(frmConsultaUnidadeOperacional, units);

    // Deleting this screen resets its own global, so the check that the pointer is untouched has
    // to come before.
    delete units;
    EXPECT_EQ(frmConsultaUnidadeOperacional, nullptr);
}

}  // namespace
