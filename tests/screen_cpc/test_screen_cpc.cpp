// The community PO box lookup driven as a user drives it: real clicks on the
// pickers and their lists, the boxes and the ranges grid read by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "zlvConsultaCPC.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

using zlv::test::listRows;
using zlv::test::open;
using zlv::test::pick;

namespace {

// BA only: Salvador has a box with three ranges (stored out of numeric
// order) and one with none; Ilhéus has a box with one range. Recife (PE) has
// no community box.
class CpcScreenTest : public zlv::test::ScreenTest<TfrmConsultaCPC, CpcScreenTest> {
public:
    CpcScreenTest() : ScreenTest(frmConsultaCPC) {}

    static void fill(zlv::test::Fixture &f) {
        zlv::test::addAllUfs(f);
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE"},
              {{300, "BA", "Salvador", QVariant(), 1, "M"},
               {301, "BA", QString::fromUtf8("Ilhéus"), QVariant(), 1, "M"},
               {302, "PE", "Recife", QVariant(), 1, "M"}});
        f.add(
            "LOG_CPC",
            {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
            {{700, "BA", 300, "CPC Alto da Terezinha", "Rua Principal, s/n", "41340990"},
             {701, "BA", 300, QString::fromUtf8("CPC Ilha de Maré"), "Praça da Igreja", "40060990"},
             {702, "BA", 301, QString::fromUtf8("CPC Olivença"), "Rua da Praia", "45660990"}});
        f.add("LOG_FAIXA_CPC", {"CPC_NU_SEQUENCIAL", "CPC_NU_INICIAL", "CPC_NU_FINAL"},
              {{700, 101, 150}, {702, 1, 20}, {700, 1, 50}, {700, 51, 100}});
    }

    void SetUp() override {
        openScreen(false);
        uf = child<zlv::LookupCombo>("RxDBLookupCombo1");
        localidade = child<zlv::LookupCombo>("RxDBLookupCombo2");
        caixa = child<zlv::LookupCombo>("RxDBLookupCombo3");
        endereco = child<QLineEdit>("edtEndereco");
        cep = child<QLineEdit>("edtCep");
        numeracao = child<QLabel>("lblNumeracao");
        grid = child<zlv::DBGrid>("dbgCPC");
        fechar = child<QPushButton>("btnFechar");
    }

    void TearDown() override {
        destroyScreen();
        expectNoMessages();
    }

    void chooseLocality(const QString &locality) {
        pick(uf, "BA");
        pick(localidade, locality);
    }
    // Grid rows as "first-last".
    QStringList ranges() const {
        QStringList rows;
        for (int r = 0; r < grid->rowCount(); ++r)
            rows << grid->cellText(r, 0) + "-" + grid->cellText(r, 1);
        return rows;
    }

    zlv::LookupCombo *uf = nullptr, *localidade = nullptr, *caixa = nullptr;
    QLineEdit *endereco = nullptr, *cep = nullptr;
    QLabel *numeracao = nullptr;
    zlv::DBGrid *grid = nullptr;
    QPushButton *fechar = nullptr;
};

TEST_F(CpcScreenTest, StartsWithOnlyTheUfPicker) {
    EXPECT_EQ(screen->windowTitle(), QString::fromUtf8("Consulta Caixa Postal Comunitária"));
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_TRUE(localidade->toolTip().isEmpty());
    EXPECT_FALSE(caixa->isEnabled());
    EXPECT_EQ(caixa->displayText(), QString::fromUtf8("< escolha CPC (Caixa Postal Comunitária)"));
    EXPECT_FALSE(numeracao->isVisible());
    EXPECT_FALSE(grid->isVisible());
    EXPECT_EQ(fechar->y(), cep->y());
    for (QLineEdit *box : {endereco, cep}) {
        EXPECT_EQ(box->palette().color(QPalette::Base), QColor(192, 192, 192));
        EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus);
    }
    EXPECT_FALSE(grid->focusPolicy() & Qt::TabFocus);

    // The box picker cannot be opened before a locality is picked.
    pick(uf, "BA");
    open(caixa);
    EXPECT_FALSE(caixa->isListVisible());
}

TEST_F(CpcScreenTest, OffersOnlyUfsAndLocalitiesWithCommunityBoxes) {
    open(uf);
    EXPECT_EQ(listRows(uf), QStringList{"BA"});
    EXPECT_EQ(uf->dropDownCount(), 2);
    uf->closeList();
    pick(uf, "BA");
    open(localidade);
    EXPECT_EQ(listRows(localidade), (QStringList{QString::fromUtf8("Ilhéus"), "Salvador"}));
    localidade->closeList();
    pick(localidade, "Salvador");
    open(caixa);
    EXPECT_EQ(listRows(caixa),
              (QStringList{"CPC Alto da Terezinha", QString::fromUtf8("CPC Ilha de Maré")}));
    EXPECT_EQ(caixa->dropDownCount(), 3);
    caixa->closeList();
}

// Three ranges come by their first number, whatever order the file keeps
// them in; address and CEP (decrypted once, NNNNN-NNN) above them; the
// window grows to 265.
TEST_F(CpcScreenTest, BoxWithRangesShowsThemByTheirFirstNumber) {
    chooseLocality("Salvador");
    EXPECT_EQ(zlv::outerHeight(screen), 220);
    pick(caixa, "CPC Alto da Terezinha");
    EXPECT_EQ(endereco->text(), "Rua Principal, s/n");
    EXPECT_EQ(cep->text(), "41340-990");
    EXPECT_TRUE(numeracao->isVisible());
    EXPECT_EQ(numeracao->text(), QString::fromUtf8("Numeração"));
    EXPECT_EQ(zlv::outerHeight(screen), 265);
    EXPECT_EQ(fechar->y(), cep->y());
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(ranges(), (QStringList{"1-50", "51-100", "101-150"}));
}

// A box without ranges: caption and height as for any box, the grid as it
// was: hidden after a clearing, visible and empty after a box with ranges.
TEST_F(CpcScreenTest, BoxWithoutRangesLeavesTheGridAsItWas) {
    chooseLocality("Salvador");
    pick(caixa, QString::fromUtf8("CPC Ilha de Maré"));
    EXPECT_EQ(endereco->text(), QString::fromUtf8("Praça da Igreja"));
    EXPECT_EQ(cep->text(), "40060-990");
    EXPECT_TRUE(numeracao->isVisible());
    EXPECT_EQ(zlv::outerHeight(screen), 265);
    EXPECT_FALSE(grid->isVisible());

    pick(caixa, "CPC Alto da Terezinha");
    ASSERT_TRUE(grid->isVisible());
    pick(caixa, QString::fromUtf8("CPC Ilha de Maré"));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(cep->text(), "40060-990");
}

// Opening the box list without a pick empties the grid and leaves the rest.
TEST_F(CpcScreenTest, OpeningTheBoxListWithoutAPickEmptiesOnlyTheGrid) {
    chooseLocality("Salvador");
    pick(caixa, "CPC Alto da Terezinha");
    open(caixa);
    ASSERT_TRUE(caixa->isListVisible());
    QTest::keyClick(caixa->listView(), Qt::Key_Escape);
    ASSERT_FALSE(caixa->isListVisible());
    EXPECT_EQ(endereco->text(), "Rua Principal, s/n");
    EXPECT_EQ(cep->text(), "41340-990");
    EXPECT_TRUE(numeracao->isVisible());
    EXPECT_EQ(zlv::outerHeight(screen), 265);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(caixa->value(), "");

    // The same box picked again shows its ranges again.
    pick(caixa, "CPC Alto da Terezinha");
    EXPECT_EQ(ranges(), (QStringList{"1-50", "51-100", "101-150"}));
}

TEST_F(CpcScreenTest, OpeningAnEarlierListClearsAndShrinks) {
    chooseLocality("Salvador");
    pick(caixa, "CPC Alto da Terezinha");

    open(localidade);
    EXPECT_EQ(zlv::outerHeight(screen), 220);
    EXPECT_EQ(endereco->text(), "");
    EXPECT_EQ(cep->text(), "");
    EXPECT_FALSE(numeracao->isVisible());
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(caixa->isEnabled());
    EXPECT_EQ(caixa->value(), "");
    localidade->closeList();

    pick(localidade, QString::fromUtf8("Ilhéus"));
    EXPECT_TRUE(caixa->isEnabled());
    pick(caixa, QString::fromUtf8("CPC Olivença"));
    EXPECT_EQ(ranges(), QStringList{"1-20"});
    EXPECT_EQ(cep->text(), "45660-990");

    open(uf);
    EXPECT_EQ(zlv::outerHeight(screen), 220);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_FALSE(caixa->isEnabled());
    EXPECT_EQ(localidade->value(), "");
    EXPECT_EQ(caixa->value(), "");
    EXPECT_EQ(fechar->y(), cep->y());
    uf->closeList();
}

TEST_F(CpcScreenTest, TabWalksThePickersThenFecharAndCaptionsNameTheirControls) {
    chooseLocality("Salvador");
    uf->setFocus();
    EXPECT_EQ(tabWalk(uf, 4), (QStringList{"RxDBLookupCombo1", "RxDBLookupCombo2",
                                           "RxDBLookupCombo3", "btnFechar"}));
    expectBuddies({{"Label1", uf},
                   {"Label2", localidade},
                   {"Label4", caixa},
                   {"Label5", endereco},
                   {"Label8", cep}});
    EXPECT_FALSE(grid->accessibleName().isEmpty());
}

}  // namespace
