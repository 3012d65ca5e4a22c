// The large-user lookup driven as a user drives it: real clicks on the
// pickers and their lists, the boxes read by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "zlvConsultaGrandeUsuario.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

using zlv::test::listRows;
using zlv::test::open;
using zlv::test::pick;

namespace {

// Checks the large-user lookup against a small fixed database in which the pickers depend on one
// another: UF, then locality, then name. The fixture fills the tables, opens the screen and finds
// its controls, and each test then picks rows and reads the three result boxes. Opening or
// changing an earlier picker resets what follows it, so the order of the picks matters in each
// test. After each test the screen is destroyed and no message may have been raised.
const QString kLongAddress = QString("Rodovia BR-060, Km 12, ") + QString(177, QChar('x'));

// DF: Brasília (two large users, one of them on a neighbourhood that is not
// in LOG_BAIRRO) and Gama; GO: Goiânia; Anápolis (GO) and all of RJ have no
// large users.
class GrandeUsuarioScreenTest
    : public zlv::test::ScreenTest<TfrmConsultaGrandeUsuario, GrandeUsuarioScreenTest> {
public:
    GrandeUsuarioScreenTest() : ScreenTest(frmConsultaGrandeUsuario) {}

    // The numeric ids tie the tables together: large user 500 points to locality 200 and
    // neighbourhood 10, which gives "Asa Sul" in its box. A changed id must be changed in each
    // table that uses it, because reference checking is switched off below and may not report a
    // mismatch.
    static void fill(zlv::test::Fixture &f) {
        zlv::test::addAllUfs(f);
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE"},
              {{200, "DF", QString::fromUtf8("Brasília"), QVariant(), 1, "M"},
               {201, "DF", "Gama", QVariant(), 1, "R"},
               {202, "GO", QString::fromUtf8("Goiânia"), QVariant(), 1, "M"},
               {203, "GO", QString::fromUtf8("Anápolis"), QVariant(), 1, "M"},
               {204, "RJ", "Rio de Janeiro", QVariant(), 1, "M"}});
        f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
              {{10, "DF", 200, "Asa Sul"},
               {11, "DF", 201, "Setor Leste"},
               {12, "GO", 202, "Setor Central"}});
        // CEPs are stored as eight bare digits; the tests expect them with a hyphen after the
        // fifth, so "70074900" reads "70074-900". Localities 203 and 204 have no row here, which
        // is what keeps them out of the lists.
        f.add("LOG_GRANDE_USUARIO",
              {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL", "GRU_NO",
               "GRU_ENDERECO", "CEP"},
              {{500, "DF", 200, 10, "Banco Central do Brasil", "SBS Quadra 3 Bloco B", "70074900"},
               {501, "DF", 200, 99, QString::fromUtf8("Câmara dos Deputados"),
                QString::fromUtf8("Praça dos Três Poderes"), "70160900"},
               {502, "DF", 201, 11, "Hospital Regional do Gama",
                QString::fromUtf8("Área Especial 1"), "72405901"},
               {503, "GO", 202, 12, QString::fromUtf8("Prefeitura de Goiânia"), kLongAddress,
                "74884900"}});
        // Neighbourhood 99 is missing on purpose.
        f.options().checkReferences = false;
    }

    // The screen has to be open before its controls can be looked up by name.
    void SetUp() override {
        openScreen(false);
        uf = child<zlv::LookupCombo>("RxDBLookupCombo1");
        localidade = child<zlv::LookupCombo>("RxDBLookupCombo2");
        nome = child<zlv::LookupCombo>("RxDBLookupCombo3");
        endereco = child<QLineEdit>("edtEndereco");
        bairro = child<QLineEdit>("edtBairro");
        cep = child<QLineEdit>("edtCEP");
    }

    // Messages are checked after the screen is gone, so one raised while it closes fails the test
    // too.
    void TearDown() override {
        destroyScreen();
        expectNoMessages();
    }

    // The order is address, neighbourhood, CEP; the expected lists rely on it.
    QStringList boxes() const { return {endereco->text(), bairro->text(), cep->text()}; }
    // Opening a list is not a neutral read: on the locality picker it disables the name picker and
    // empties the boxes. Call this before the picks whose result is to be checked.
    static QStringList rowsOf(zlv::LookupCombo *combo) {
        open(combo);
        const QStringList rows = listRows(combo);
        combo->closeList();
        return rows;
    }

    zlv::LookupCombo *uf = nullptr, *localidade = nullptr, *nome = nullptr;
    QLineEdit *endereco = nullptr, *bairro = nullptr, *cep = nullptr;
};

TEST_F(GrandeUsuarioScreenTest, StartsWithOnlyTheUfPickerAndEmptySilverBoxes) {
    // The trailing space is part of the title compared.
    EXPECT_EQ(screen->windowTitle(), QString::fromUtf8("Consulta Grande Usuário "));
    EXPECT_TRUE(uf->isEnabled());
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_FALSE(nome->isEnabled());
    EXPECT_EQ(nome->displayText(), QString::fromUtf8("< Escolha o nome de Grande Usuário >"));
    EXPECT_TRUE(nome->toolTip().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnPesquisar")->isVisible());
    EXPECT_FALSE(child<QLabel>("Label3")->isVisible());
    for (QLineEdit *box : {endereco, bairro, cep}) {
        EXPECT_EQ(box->text(), "");
        EXPECT_EQ(box->palette().color(QPalette::Base), QColor(192, 192, 192))
            << box->objectName().toStdString();
        // Tests the Tab bit alone, so a box that takes focus by click still passes.
        EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus) << box->objectName().toStdString();
    }
    EXPECT_TRUE(cep->font().bold());
    // Qt gives -1 here for a font sized in points, so the size must be set in pixels.
    EXPECT_EQ(cep->font().pixelSize(), 16);
    EXPECT_EQ(cep->palette().color(QPalette::Text), QColor(0, 0, 255));
}

// Only UFs and localities that have large users, with list heights from
// their row counts.
TEST_F(GrandeUsuarioScreenTest, OffersOnlyUfsAndLocalitiesWithLargeUsers) {
    open(uf);
    EXPECT_EQ(listRows(uf), (QStringList{"DF", "GO"}));
    // One more than the rows listed: two UFs give 3, the single locality of GO gives 2.
    EXPECT_EQ(uf->dropDownCount(), 3);
    uf->closeList();

    // GO goes first so that the later pick of DF also proves the locality list is refilled.
    pick(uf, "GO");
    EXPECT_EQ(rowsOf(localidade), QStringList{QString::fromUtf8("Goiânia")});
    EXPECT_EQ(localidade->dropDownCount(), 2);

    pick(uf, "DF");
    EXPECT_EQ(rowsOf(localidade), (QStringList{QString::fromUtf8("Brasília"), "Gama"}));
    pick(localidade, QString::fromUtf8("Brasília"));
    // Câmara dos Deputados is listed although its neighbourhood 99 has no row.
    EXPECT_EQ(rowsOf(nome),
              (QStringList{"Banco Central do Brasil", QString::fromUtf8("Câmara dos Deputados")}));
    EXPECT_EQ(nome->dropDownCount(), 3);
}

// A locality pick empties the boxes and enables the name picker; only a
// name pick fills them.
TEST_F(GrandeUsuarioScreenTest, BoxesFilledOnlyByANamePick) {
    pick(uf, "DF");
    pick(localidade, QString::fromUtf8("Brasília"));
    EXPECT_TRUE(nome->isEnabled());
    EXPECT_EQ(boxes(), (QStringList{"", "", ""}));

    pick(nome, "Banco Central do Brasil");
    EXPECT_EQ(boxes(), (QStringList{"SBS Quadra 3 Bloco B", "Asa Sul", "70074-900"}));

    pick(localidade, "Gama");
    EXPECT_TRUE(nome->isEnabled());
    EXPECT_EQ(boxes(), (QStringList{"", "", ""}));
    pick(nome, "Hospital Regional do Gama");
    EXPECT_EQ(boxes(),
              (QStringList{QString::fromUtf8("Área Especial 1"), "Setor Leste", "72405-901"}));

    // Addresses are shown whole, as stored.
    pick(uf, "GO");
    // A new UF empties the boxes at once, and the name picker waits for a locality.
    EXPECT_EQ(boxes(), (QStringList{"", "", ""}));
    EXPECT_FALSE(nome->isEnabled());
    pick(localidade, QString::fromUtf8("Goiânia"));
    pick(nome, QString::fromUtf8("Prefeitura de Goiânia"));
    // The prefix has 23 characters and the filler 177. The full length matters because a box with
    // a shorter limit would cut the text.
    ASSERT_EQ(kLongAddress.size(), 200);
    EXPECT_EQ(endereco->text(), kLongAddress);
}

// The name list keeps its value when it opens, so picking the name already
// held raises nothing: boxes emptied by a locality change stay empty.
// A large user whose neighbourhood row is missing shows every box but that one.
TEST_F(GrandeUsuarioScreenTest, PickingTheHeldNameChangesNothing) {
    pick(uf, "DF");
    pick(localidade, QString::fromUtf8("Brasília"));
    pick(nome, "Banco Central do Brasil");
    ASSERT_EQ(cep->text(), "70074-900");

    // Picking the same locality again still empties the boxes, while the name picker keeps its
    // value.
    pick(localidade, QString::fromUtf8("Brasília"));
    EXPECT_EQ(boxes(), (QStringList{"", "", ""}));
    // The value held is the large user's number as text, not the name displayed.
    EXPECT_EQ(nome->value(), "500");
    pick(nome, "Banco Central do Brasil");
    EXPECT_EQ(boxes(), (QStringList{"", "", ""}));

    // A different name is a real change, from 500 to 501, so the boxes fill again.
    pick(nome, QString::fromUtf8("Câmara dos Deputados"));
    EXPECT_EQ(boxes(), (QStringList{QString::fromUtf8("Praça dos Três Poderes"), "", "70160-900"}));
}

TEST_F(GrandeUsuarioScreenTest, OpeningTheUfListStartsAgain) {
    pick(uf, "DF");
    pick(localidade, QString::fromUtf8("Brasília"));
    pick(nome, "Banco Central do Brasil");

    // Opening the list is enough to reset what follows; no row is picked.
    open(localidade);
    EXPECT_FALSE(nome->isEnabled());
    EXPECT_EQ(boxes(), (QStringList{"", "", ""}));
    localidade->closeList();

    // This goes one step further back: the locality picker is disabled too, and both values are
    // cleared, the UF's own included.
    open(uf);
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_FALSE(nome->isEnabled());
    EXPECT_EQ(uf->value(), "");
    EXPECT_EQ(localidade->value(), "");
    uf->closeList();
}

TEST_F(GrandeUsuarioScreenTest, TabWalksThePickersThenFecharAndCaptionsNameTheirControls) {
    // Tab skips disabled controls, so both picks are needed to enable all three pickers before the
    // walk.
    pick(uf, "DF");
    pick(localidade, QString::fromUtf8("Brasília"));
    uf->setFocus();
    // The starting picker counts as the first of the four names. The boxes are missing because
    // they take no Tab focus.
    EXPECT_EQ(tabWalk(uf, 4), (QStringList{"RxDBLookupCombo1", "RxDBLookupCombo2",
                                           "RxDBLookupCombo3", "btnFechar"}));
    expectBuddies({{"Label1", uf},
                   {"Label2", localidade},
                   {"Label4", nome},
                   {"Label5", endereco},
                   {"Label6", bairro},
                   {"Label7", cep}});
}

}  // namespace
