// The neighbourhood lookup driven as a user drives it: real clicks on the
// pickers and their lists, results read from the controls by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "zlvConsultaBairro.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvStatements.h"
#include "zlvTestSupport.h"

using zlv::test::listRows;
using zlv::test::open;
using zlv::test::pick;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// Campinas (situation 1) has four neighbourhoods; Barão Geraldo is a district
// coded with situation 2 under it. Cosmópolis (0) and Artur Nogueira (3) have
// one CEP each and are never offered.
//   Avenida Norte-Sul     Cambuí -> Centro
//   Rua Barão de Jaguara  Centro -> Centro
//   Rua Conceição         Centro, no final neighbourhood
//   Rua Taquaral          Taquaral, no final neighbourhood
//   Vila Nova has no streets.
class BairroScreenTest : public zlv::test::ScreenTest<TfrmConsultaBairro, BairroScreenTest> {
public:
    BairroScreenTest() : ScreenTest(frmConsultaBairro) {}

    static void fill(zlv::test::Fixture &f) {
        zlv::test::addAllUfs(f);
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
              {{100, "SP", "Campinas", QVariant(), 1, "M", QVariant()},
               {101, "SP", QString::fromUtf8("Barão Geraldo"), QVariant(), 2, "D", 100},
               {102, "SP", QString::fromUtf8("Cosmópolis"), "13150000", 0, "M", QVariant()},
               {103, "SP", "Artur Nogueira", "13160000", 3, "M", QVariant()},
               {104, "SP", QString::fromUtf8("Jundiaí"), QVariant(), 1, "M", QVariant()}});
        f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
              {{1, "SP", 100, QString::fromUtf8("Cambuí")},
               {2, "SP", 100, "Centro"},
               {3, "SP", 100, "Taquaral"},
               {4, "SP", 100, "Vila Nova"},
               {5, "SP", 104, "Centro"}});
        f.add("LOG_LOGRADOURO",
              {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
               "BAI_NU_SEQUENCIAL_FIM", "LOG_NOME", "CEP"},
              {{1000, "SP", 100, 1, 2, "Avenida Norte-Sul", "13025000"},
               {1001, "SP", 100, 2, 2, QString::fromUtf8("Rua Barão de Jaguara"), "13015000"},
               {1002, "SP", 100, 2, QVariant(), QString::fromUtf8("Rua Conceição"), "13010050"},
               {1003, "SP", 100, 3, QVariant(), "Rua Taquaral", "13076000"},
               {1004, "SP", 104, 5, 5, "Rua do Retiro", "13209000"}});
    }

    void SetUp() override {
        openScreen(false);
        uf = child<zlv::LookupCombo>("RxDBLookupCombo1");
        localidade = child<zlv::LookupCombo>("RxDBLookupCombo2");
        bairro = child<zlv::LookupCombo>("RxDBLookupCombo3");
        grid = child<zlv::DBGrid>("RxDBGrid1");
        label3 = child<QLabel>("Label3");
        qtde = child<QLabel>("lblQtdeRegistro");
        complemento = child<QLabel>("lblComplemento");
        fechar = child<QPushButton>("btnFechar");
    }

    void TearDown() override {
        destroyScreen();
        expectNoMessages();
    }

    void choose(const QString &locality, const QString &neighbourhood) {
        pick(uf, "SP");
        pick(localidade, locality);
        pick(bairro, neighbourhood);
    }
    QStringList gridColumn(int column) const {
        QStringList cells;
        for (int r = 0; r < grid->rowCount(); ++r) cells << grid->cellText(r, column);
        return cells;
    }
    static QColor textColor(QLabel *label) { return label->palette().color(QPalette::WindowText); }

    zlv::LookupCombo *uf = nullptr, *localidade = nullptr, *bairro = nullptr;
    zlv::DBGrid *grid = nullptr;
    QLabel *label3 = nullptr, *qtde = nullptr, *complemento = nullptr;
    QPushButton *fechar = nullptr;
};

TEST_F(BairroScreenTest, StartsChoosingWithOnlyTheUfPickerEnabled) {
    EXPECT_EQ(screen->windowTitle(), "Consulta CEP por Bairro");
    EXPECT_EQ(zlv::outerHeight(screen), 140);
    EXPECT_TRUE(uf->isEnabled());
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_FALSE(bairro->isEnabled());
    EXPECT_EQ(bairro->displayText(), "< escolha um bairro >");
    for (QWidget *w : std::initializer_list<QWidget *>{grid, label3, qtde, complemento,
                                                       child<QPushButton>("btnPesquisar")})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(fechar->y(), bairro->y());
}

// Only localities with CEPs per street; a situation-2 district offers the
// neighbourhoods and streets of the locality it belongs to.
TEST_F(BairroScreenTest, DistrictOffersItsParentsNeighbourhoodsAndStreets) {
    pick(uf, "SP");
    ASSERT_TRUE(localidade->isEnabled());
    open(localidade);
    EXPECT_EQ(listRows(localidade), (QStringList{QString::fromUtf8("Barão Geraldo"), "Campinas",
                                                 QString::fromUtf8("Jundiaí")}));
    localidade->closeList();

    pick(localidade, QString::fromUtf8("Barão Geraldo"));
    ASSERT_TRUE(bairro->isEnabled());
    open(bairro);
    EXPECT_EQ(listRows(bairro),
              (QStringList{QString::fromUtf8("Cambuí"), "Centro", "Taquaral", "Vila Nova"}));
    bairro->closeList();

    pick(bairro, "Centro");
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(gridColumn(0),
              (QStringList{"Avenida Norte-Sul", QString::fromUtf8("Rua Barão de Jaguara"),
                           QString::fromUtf8("Rua Conceição")}));
}

// A street is listed for the neighbourhood it begins in and the one it ends
// in, once when both are the same; the count line says how many.
TEST_F(BairroScreenTest, StreetsBeginningOrEndingInTheNeighbourhood) {
    struct Case {
        QString neighbourhood;
        QStringList names;
        QStringList ceps;
        QStringList inicial;
        QStringList final_;
    };
    const QList<Case> cases = {
        {QString::fromUtf8("Cambuí"),
         {"Avenida Norte-Sul"},
         {"13025-000"},
         {QString::fromUtf8("Cambuí")},
         {"Centro"}},
        {"Centro",
         {"Avenida Norte-Sul", QString::fromUtf8("Rua Barão de Jaguara"),
          QString::fromUtf8("Rua Conceição")},
         {"13025-000", "13015-000", "13010-050"},
         {QString::fromUtf8("Cambuí"), "Centro", "Centro"},
         {"Centro", "Centro", ""}},
    };
    pick(uf, "SP");
    pick(localidade, "Campinas");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.neighbourhood.toStdString());
        pick(bairro, c.neighbourhood);
        ASSERT_TRUE(grid->isVisible());
        EXPECT_EQ(gridColumn(0), c.names);
        EXPECT_EQ(gridColumn(1), c.ceps);  // decrypted once, NNNNN-NNN
        EXPECT_EQ(gridColumn(2), c.inicial);
        EXPECT_EQ(gridColumn(3), c.final_);
        EXPECT_EQ(qtde->text(), QString::number(c.names.size()) + " ");
    }
}

TEST_F(BairroScreenTest, ResultLineAndHeightForStreetsAndForNone) {
    pick(uf, "SP");
    pick(localidade, "Campinas");

    // One street: still "logradouros.", the three pieces side by side.
    pick(bairro, "Taquaral");
    EXPECT_EQ(zlv::outerHeight(screen), 340);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(label3->text(), "Foram localizados ");
    EXPECT_EQ(qtde->text(), "1 ");
    EXPECT_EQ(complemento->text(), "logradouros.");
    for (QLabel *l : {label3, qtde, complemento}) {
        EXPECT_TRUE(l->isVisible());
        EXPECT_EQ(textColor(l), kBlue) << l->objectName().toStdString();
        EXPECT_EQ(l->y(), 101);
    }
    EXPECT_TRUE(qtde->font().bold());
    EXPECT_EQ(label3->x(), 20);
    EXPECT_EQ(qtde->x(), label3->x() + label3->width());
    EXPECT_EQ(complemento->x(), qtde->x() + qtde->width());
    EXPECT_GT(label3->width(), QFontMetrics(label3->font()).horizontalAdvance("Foram localizados"))
        << "the trailing blank belongs to the first piece";
    EXPECT_EQ(fechar->y(), bairro->y());

    // No streets: the red line, the grid hidden, back to 140.
    pick(bairro, "Vila Nova");
    EXPECT_EQ(zlv::outerHeight(screen), 140);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_TRUE(label3->isVisible());
    EXPECT_EQ(label3->text(), QString::fromUtf8("Não existe logradouros, para este bairro."));
    EXPECT_EQ(textColor(label3), kRed);
    EXPECT_EQ(qtde->text(), "");
    EXPECT_EQ(complemento->text(), "");

    // A neighbourhood with streets afterwards reads blue again.
    pick(bairro, "Centro");
    EXPECT_EQ(textColor(label3), kBlue);
    EXPECT_EQ(label3->text(), "Foram localizados ");
    EXPECT_EQ(qtde->text(), "3 ");
    EXPECT_EQ(zlv::outerHeight(screen), 340);

    // Opening the list clears the result; picking the same one shows it again.
    open(bairro);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(label3->isVisible());
    EXPECT_EQ(zlv::outerHeight(screen), 140);
    bairro->closeList();
    pick(bairro, "Centro");
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(qtde->text(), "3 ");
}

// Opening the UF or the locality list goes back to choosing.
TEST_F(BairroScreenTest, OpeningAnEarlierListReturnsToChoosing) {
    choose("Campinas", "Centro");
    ASSERT_EQ(zlv::outerHeight(screen), 340);

    open(localidade);
    EXPECT_EQ(zlv::outerHeight(screen), 140);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(label3->isVisible());
    EXPECT_FALSE(bairro->isEnabled());
    EXPECT_EQ(bairro->value(), "");
    EXPECT_EQ(localidade->value(), "");
    EXPECT_EQ(grid->dataSource(), nullptr);
    localidade->closeList();

    // Jundiaí has its own "Centro": its streets, not Campinas'.
    pick(localidade, QString::fromUtf8("Jundiaí"));
    EXPECT_TRUE(bairro->isEnabled());
    pick(bairro, "Centro");
    EXPECT_EQ(gridColumn(0), QStringList{"Rua do Retiro"});

    open(uf);
    EXPECT_EQ(zlv::outerHeight(screen), 140);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(label3->isVisible());
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_FALSE(bairro->isEnabled());
    EXPECT_EQ(fechar->y(), bairro->y());
    EXPECT_EQ(uf->dropDownCount(), 8);  // 27 UFs
    uf->closeList();
}

// The OR of the two neighbourhood columns must be answered from their two
// indexes, not by walking the locality's streets.
TEST_F(BairroScreenTest, StreetStatementUsesBothNeighbourhoodIndexes) {
    zlv::Query plan;
    QStringList sql = zlv::sql::kNeighbourhoodStreets;
    sql[0].prepend("EXPLAIN QUERY PLAN ");
    plan.setSql(sql);
    ASSERT_EQ(plan.paramCount(), 4);
    for (int i = 0; i < 4; ++i) plan.setParam(i, i == 0 ? QString("SP") : QString("2"));
    plan.open();
    QStringList details;
    for (plan.first(); !plan.eof(); plan.next()) details << plan.fieldByName("detail")->asString();
    const QString text = details.join('\n');
    EXPECT_TRUE(text.contains("IX_LOG_BAI_INI")) << text.toStdString();
    EXPECT_TRUE(text.contains("IX_LOG_BAI_FIM")) << text.toStdString();
}

// Keyboard alone: the pickers in order, then Fechar; the grid is skipped.
TEST_F(BairroScreenTest, TabWalksThePickersThenFecharAndCaptionsNameTheirControls) {
    choose("Campinas", "Centro");
    uf->setFocus();
    QWidget *w = nullptr;
    EXPECT_EQ(tabWalk(uf, 4, &w), (QStringList{"RxDBLookupCombo1", "RxDBLookupCombo2",
                                               "RxDBLookupCombo3", "btnFechar"}));
    EXPECT_EQ(w, uf);
    expectBuddies({{"Label4", bairro}, {"Label2", localidade}, {"Label1", uf}});
    EXPECT_FALSE(grid->accessibleName().isEmpty());
}

}  // namespace
