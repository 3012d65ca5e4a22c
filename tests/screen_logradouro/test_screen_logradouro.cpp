// The locality and street lookup driven as a user drives it: clicks on the
// pickers and their lists, text typed in the street box, Pesquisar clicked,
// tabs switched; results read from the controls by name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "zlvConnection.h"
#include "zlvConsLogradouro.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvStatements.h"
#include "zlvStreetIndex.h"
#include "zlvStreetIndexCache.h"
#include "zlvTestSupport.h"

using zlv::test::listRows;
using zlv::test::open;
using zlv::test::pick;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kWhite(255, 255, 255);

QString u(const char *text) {
    return QString::fromUtf8(text);
}

// São Paulo (situation 2) keeps its streets; Parelheiros is a district of it
// (situation 1) with no streets of its own. Águas de São Pedro (0) and Vila
// Três (3, unknown kind) have one CEP each. Cidade Grande has 205 streets
// named "Rua Teste NNN". In DF, Brasília and Taguatinga have streets of
// their own; in GO, so have "BRASÍLIA", "Brasilia" and Goiânia.
//
// Streets of São Paulo, with what lies on them:
//   Rua A                 single-letter name
//   Rua Antônio Prado
//   Praça da Sé
//   Avenida São João      three large users, one postal unit; ends in Sé
//   Rua São Bento         one large user
//   Beco 100%             LIKE characters in the name
//   Rua 1000 Flores
//   Rua D'Ávila           a quote in the name
class LogradouroScreenTest
    : public zlv::test::ScreenTest<TfrmConsultaLogradouro, LogradouroScreenTest> {
public:
    LogradouroScreenTest() : ScreenTest(frmConsultaLogradouro) {}

    static void fill(zlv::test::Fixture &f) {
        zlv::test::addAllUfs(f);
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
              {{1, "SP", u("São Paulo"), QVariant(), 2, "M", QVariant()},
               {2, "SP", "Parelheiros", QVariant(), 1, "D", 1},
               {3, "SP", u("Águas de São Pedro"), "13525000", 0, "M", 0},
               {4, "SP", u("Vila Três"), "13999000", 3, "X", QVariant()},
               {5, "SP", "Cidade Grande", QVariant(), 1, "M", QVariant()},
               {10, "DF", u("Brasília"), QVariant(), 2, "M", QVariant()},
               {11, "DF", "Taguatinga", QVariant(), 1, "R", QVariant()},
               {20, "GO", u("BRASÍLIA"), QVariant(), 2, "M", QVariant()},
               {21, "GO", "Brasilia", QVariant(), 2, "M", QVariant()},
               {22, "GO", u("Goiânia"), QVariant(), 2, "M", QVariant()}});
        f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
              {{100, "SP", 1, "Centro"},
               {101, "SP", 1, u("Sé")},
               {105, "SP", 5, "Centro"},
               {110, "DF", 10, "Asa Sul"},
               {111, "DF", 11, "Taguatinga Norte"},
               {120, "GO", 20, "Centro"},
               {121, "GO", 21, "Centro"},
               {122, "GO", 22, "Centro"}});
        const QStringList streetColumns = {"LOG_NU_SEQUENCIAL",
                                           "UFE_SG",
                                           "LOC_NU_SEQUENCIAL",
                                           "BAI_NU_SEQUENCIAL_INI",
                                           "BAI_NU_SEQUENCIAL_FIM",
                                           "LOG_NOME",
                                           "LOG_TIPO_LOGRADOURO",
                                           "LOG_NO",
                                           "CEP"};
        f.add(
            "LOG_LOGRADOURO", streetColumns,
            {{1000, "SP", 1, 100, QVariant(), "Rua A", "Rua", "A", "01001000"},
             {1001, "SP", 1, 100, 101, u("Rua Antônio Prado"), "Rua", u("Antônio Prado"),
              "01010010"},
             {1002, "SP", 1, 101, 101, u("Praça da Sé"), u("Praça"), u("da Sé"), "01001001"},
             {1003, "SP", 1, 100, 101, u("Avenida São João"), "Avenida", u("São João"), "01009000"},
             {1004, "SP", 1, 101, QVariant(), u("Rua São Bento"), "Rua", u("São Bento"),
              "01011000"},
             {1005, "SP", 1, 100, QVariant(), "Beco 100%", "Beco", "100%", "01002000"},
             {1006, "SP", 1, 100, QVariant(), "Rua 1000 Flores", "Rua", "1000 Flores", "01004000"},
             {1007, "SP", 1, 100, QVariant(), u("Rua D'Ávila"), "Rua", u("D'Ávila"), "01003000"},
             {2000, "DF", 10, 110, QVariant(), "Eixo Monumental", "Eixo", "Monumental", "70040000"},
             {2001, "DF", 11, 111, QVariant(), u("Rua São Jorge"), "Rua", u("São Jorge"),
              "72100000"},
             {2002, "DF", 10, 110, QVariant(), u("Quadra São Miguel"), "Quadra", u("São Miguel"),
              "70050000"},
             {2100, "GO", 20, 120, QVariant(), u("Rua São Lucas"), "Rua", u("São Lucas"),
              "74000001"},
             {2101, "GO", 21, 121, QVariant(), u("Rua São Marcos"), "Rua", u("São Marcos"),
              "74000002"},
             {2102, "GO", 22, 122, QVariant(), u("Rua São Tomé"), "Rua", u("São Tomé"),
              "74000003"}});
        QList<QVariantList> many;
        for (int i = 1; i <= 205; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            many << QVariantList{3000 + i, "SP",         5,
                                 105,      QVariant(),   "Rua Teste " + n,
                                 "Rua",    "Teste " + n, "09900" + n};
        }
        f.add("LOG_LOGRADOURO", streetColumns, many);
        f.add(
            "LOG_GRANDE_USUARIO",
            {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
             "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
            {{5000, "SP", 1, 100, 1003, "Banco do Brasil", u("Avenida São João, 32"), "01009900"},
             {5001, "SP", 1, 100, 1003, "Correio Central", u("Avenida São João, 1"), "01009901"},
             {5002, "SP", 1, 100, 1003, u("Edifício Martinelli"), u("Avenida São João, 35"),
              "01009902"},
             {5003, "SP", 1, 101, 1004, u("Mosteiro de São Bento"), u("Rua São Bento, 1"),
              "01011900"},
             {5004, "SP", 5, 105, 3205, "Fora da Lista", "Rua Teste 205, 1", "09900901"},
             {5005, "SP", 5, 105, 3001, "Primeira Rua", "Rua Teste 001, 1", "09900902"},
             {5100, "DF", 11, 111, 2001, "Hospital Regional", u("Rua São Jorge, 10"), "72100900"}});
        f.add("LOG_UNID_OPER",
              {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
               "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
              {{6000, "SP", 1, 100, 1003, "AC Central", u("Avenida São João, 100"), "S",
                "01009970"}});
        f.add("log_tipo_Logr", {"TipoLogradouro"}, {{"Avenida"}, {"Beco"}, {u("Praça")}, {"Rua"}});
    }

    void SetUp() override {
        openScreen(true);
        uf = child<zlv::LookupCombo>("RxDBLookupCombo1");
        localidade = child<zlv::LookupCombo>("RxDBLookupCombo2");
        tipo = child<zlv::LookupCombo>("cmbTipoLogradouro");
        rua = child<QLineEdit>("edtLogradouro");
        edtCep = child<QLineEdit>("edtCep");
        edtTipo = child<QLineEdit>("edtTipo");
        edtLocalSub = child<QLineEdit>("edtLocalSub");
        pesquisar = child<QPushButton>("btnPesquisar");
        pages = child<QTabWidget>("PageControl1");
        panel = child<QWidget>("Panel1");
        streets = child<zlv::DBGrid>("dbgLogradouro");
        users = child<zlv::DBGrid>("dbgGrandeUsuario");
        units = child<zlv::DBGrid>("dbgUnidadeOperacional");
        resultado = child<QLabel>("lblresultadoPesquisa");
        qtde = child<QLabel>("lblQtdeRegistro");
        complemento = child<QLabel>("lblcomplemento");
    }

    void TearDown() override {
        destroyScreen();
        expectNoMessages();
    }

    // Types text as key presses; letters outside ASCII come as their text.
    static void type(QWidget *w, const QString &text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(w, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void choose(const QString &ufCode, const QString &locality) {
        pick(uf, ufCode);
        pick(localidade, locality);
    }
    // Into the street box with the mouse, the text typed over what was there,
    // then Pesquisar clicked.
    void search(const QString &text) {
        QTest::mouseClick(rua, Qt::LeftButton);
        QTest::keyClick(rua, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(rua, Qt::Key_Backspace);
        type(rua, text);
        ASSERT_EQ(rua->text(), text);
        ASSERT_TRUE(pesquisar->isEnabled());
        QTest::mouseClick(pesquisar, Qt::LeftButton);
    }
    static QStringList column(zlv::DBGrid *grid, const char *field) {
        QStringList cells;
        const int c = grid->columnIndex(QLatin1String(field));
        for (int r = 0; r < grid->rowCount(); ++r) cells << grid->cellText(r, c);
        return cells;
    }
    static bool columnShown(zlv::DBGrid *grid, const char *field) {
        return !grid->isColumnHidden(grid->columnIndex(QLatin1String(field)));
    }
    QString resultLine() const { return resultado->text() + qtde->text() + complemento->text(); }
    void switchTo(QWidget *page) {
        QTabBar *bar = pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pages->indexOf(page)).center());
        ASSERT_EQ(pages->currentWidget(), page);
    }
    bool tabShown(QWidget *page) const { return pages->isTabVisible(pages->indexOf(page)); }
    static QColor textColor(QLabel *label) { return label->palette().color(QPalette::WindowText); }
    static QColor boxColor(QWidget *box) { return box->palette().color(QPalette::Base); }

    zlv::LookupCombo *uf = nullptr, *localidade = nullptr, *tipo = nullptr;
    QLineEdit *rua = nullptr, *edtCep = nullptr, *edtTipo = nullptr, *edtLocalSub = nullptr;
    QPushButton *pesquisar = nullptr;
    QTabWidget *pages = nullptr;
    QWidget *panel = nullptr;
    zlv::DBGrid *streets = nullptr, *users = nullptr, *units = nullptr;
    QLabel *resultado = nullptr, *qtde = nullptr, *complemento = nullptr;
};

TEST_F(LogradouroScreenTest, OpensWithThePickersOnly) {
    EXPECT_EQ(screen->windowTitle(), "Consulta CEP de Localidade/Logradouro");
    EXPECT_EQ(zlv::outerHeight(screen), 160);
    EXPECT_EQ(screen->width(), 731);
    EXPECT_EQ(QApplication::focusWidget(), uf);
    EXPECT_TRUE(uf->isEnabled());
    EXPECT_EQ(uf->value(), "");
    EXPECT_FALSE(localidade->isEnabled());
    EXPECT_EQ(localidade->displayText(), "< escolha uma localidade >");
    for (QWidget *w : std::initializer_list<QWidget *>{tipo, rua, pesquisar})
        EXPECT_FALSE(w->isEnabled());
    for (QWidget *w : std::initializer_list<QWidget *>{edtCep, pages, panel})
        EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(columnShown(streets, "LOC_NO"));
    EXPECT_FALSE(columnShown(streets, "LOC_NU_SEQUENCIAL"));

    // Captions name their controls; display boxes and the street grid stay
    // out of the Tab order.
    for (const char *name : {"Label1", "Label2", "Label4", "Label5", "lblcep", "Label6", "Label7"})
        EXPECT_NE(screen->findChild<QLabel *>(name)->buddy(), nullptr) << name;
    EXPECT_EQ(child<QLabel>("Label7")->buddy(), rua);
    for (QWidget *w : std::initializer_list<QWidget *>{edtTipo, edtLocalSub, edtCep, streets})
        EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
    for (QWidget *w : std::initializer_list<QWidget *>{streets, users, units, pages, panel})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
}

// 0 and 3 answer with the locality's CEP at once; 1 and 2 ask for a street.
TEST_F(LogradouroScreenTest, LocalityWithOneCepIsAnsweredAtOnce) {
    struct Case {
        QString locality;
        bool oneCep;
        QString cep;
        QString kind;
        QString parent;
    };
    const QList<Case> cases = {
        {u("Águas de São Pedro"), true, "13525-000", u("Município"), ""},
        {"Parelheiros", false, "", "Distrito", u("São Paulo")},
        {u("Vila Três"), true, "13999-000", u("Não Informado"), ""},
        {u("São Paulo"), false, "", u("Município"), ""},
    };
    pick(uf, "SP");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locality.toStdString());
        recorder.clear();
        pick(localidade, c.locality);
        EXPECT_EQ(edtTipo->text(), c.kind);
        EXPECT_EQ(edtLocalSub->text(), c.parent);
        EXPECT_EQ(edtCep->isVisible(), c.oneCep);
        EXPECT_EQ(rua->isEnabled(), !c.oneCep);
        EXPECT_EQ(tipo->isEnabled(), !c.oneCep);
        EXPECT_EQ(boxColor(rua), c.oneCep ? kSilver : kWhite);
        EXPECT_FALSE(pesquisar->isEnabled());
        EXPECT_EQ(zlv::outerHeight(screen), 160);
        if (c.oneCep) {
            EXPECT_EQ(edtCep->text(), c.cep);
            ASSERT_EQ(recorder.messages.size(), 1);
            EXPECT_EQ(recorder.messages[0].caption, u("Zelvaro - Consulta Concluída"));
            EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Information);
            EXPECT_EQ(
                recorder.messages[0].text,
                u("Localidade sem CEPs específicos por Logradouros.\rUtilize o CEP ") + c.cep +
                    u(" para enviar correspondência \ra qualquer endereço desta localidade. "));
        } else {
            EXPECT_TRUE(recorder.messages.isEmpty());
        }
    }
    recorder.clear();

    // The CEP shown belongs to the locality chosen: opening the UF list
    // clears it with the locality.
    pick(localidade, u("Águas de São Pedro"));
    recorder.clear();
    open(uf);
    EXPECT_FALSE(edtCep->isVisible());
    EXPECT_EQ(edtCep->text(), "");
    EXPECT_EQ(localidade->value(), "");
    uf->closeList();
}

TEST_F(LogradouroScreenTest, StreetNamesFoundByTheTypedText) {
    struct Case {
        QString locality;
        QString text;
        QStringList names;
    };
    const QList<Case> cases = {
        // One character: the whole name; more: anywhere in it.
        {u("São Paulo"), "a", {"Rua A"}},
        {u("São Paulo"), "  A ", {"Rua A"}},
        {u("São Paulo"), "ant", {u("Rua Antônio Prado")}},
        // Accents and case of the text do not matter.
        {u("São Paulo"), u("são"), {u("Avenida São João"), u("Rua São Bento")}},
        {u("São Paulo"), u("SÃO JOÃO"), {u("Avenida São João")}},
        {u("São Paulo"), u("antô"), {u("Rua Antônio Prado")}},
        // "%" and "_" are the LIKE wildcards: any run of characters, any
        // one character ("_" alone: every one-letter name).
        {u("São Paulo"), "0%", {"Beco 100%", "Rua 1000 Flores"}},
        {u("São Paulo"), "1%0", {"Beco 100%", "Rua 1000 Flores"}},
        {u("São Paulo"), "s_o", {u("Avenida São João"), u("Rua São Bento")}},
        {u("São Paulo"), "_", {"Rua A"}},
        {u("São Paulo"),
         "%",
         {u("Avenida São João"), "Beco 100%", u("Praça da Sé"), "Rua 1000 Flores", "Rua A",
          u("Rua Antônio Prado"), u("Rua D'Ávila"), u("Rua São Bento")}},
        // Other SQL characters are text like any other.
        {u("São Paulo"), "\\", {}},
        {u("São Paulo"), "d'av", {u("Rua D'Ávila")}},
        {u("São Paulo"), "x' OR '1'='1", {}},
        {u("São Paulo"), "'; DROP TABLE LOG_LOGRADOURO; --", {}},
        // Blanks pass the check and find nothing.
        {u("São Paulo"), "   ", {}},
        // A district searches the streets of its municipality.
        {"Parelheiros", "bento", {u("Rua São Bento")}},
        {"Cidade Grande", u("são"), {}},
    };
    pick(uf, "SP");
    for (const Case &c : cases) {
        SCOPED_TRACE((c.locality + " / " + c.text).toStdString());
        if (localidade->displayText() != c.locality) pick(localidade, c.locality);
        search(c.text);
        EXPECT_TRUE(recorder.messages.isEmpty());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(child<QLabel>("lblUF")->text(), "SP");
        EXPECT_EQ(child<QLabel>("lblLocalidade")->text(), c.locality);
        if (c.names.isEmpty()) {
            EXPECT_EQ(zlv::outerHeight(screen), 240);
            EXPECT_FALSE(pages->isVisible());
            EXPECT_EQ(resultado->text(), u("Não foi encontrado CEP, para o logradouro informado."));
            EXPECT_EQ(textColor(resultado), kRed);
            EXPECT_EQ(qtde->text(), "");
            EXPECT_EQ(complemento->text(), "");
            EXPECT_TRUE(pesquisar->isEnabled());
            EXPECT_EQ(QApplication::focusWidget(), rua);
        } else {
            EXPECT_EQ(zlv::outerHeight(screen), 460);
            EXPECT_TRUE(streets->isVisible());
            EXPECT_EQ(column(streets, "LOGRADOURO"), c.names);
            EXPECT_EQ(textColor(resultado), kBlue);
            EXPECT_FALSE(pesquisar->isEnabled());
        }
    }
    // The database is still whole.
    search("teste 001");
    EXPECT_EQ(column(streets, "LOGRADOURO"), QStringList{"Rua Teste 001"});
}

TEST_F(LogradouroScreenTest, FoundStreetsFillTheGridAndTheResultLineCountsThem) {
    choose("SP", u("São Paulo"));
    search(u("são"));
    ASSERT_EQ(streets->rowCount(), 2);
    EXPECT_EQ(column(streets, "CEP"), (QStringList{"01009-000", "01011-000"}));
    EXPECT_EQ(column(streets, "Inicial"), (QStringList{"Centro", u("Sé")}));
    EXPECT_EQ(column(streets, "Final"), (QStringList{u("Sé"), ""}));
    EXPECT_FALSE(columnShown(streets, "LOC_NO"));
    EXPECT_EQ(pages->currentWidget(), child<QWidget>("tbsResultadoPesquisa"));

    EXPECT_EQ(resultado->text(), "Foram encontrados ");
    EXPECT_EQ(qtde->text(), "2 ");
    EXPECT_EQ(complemento->text(), "logradouros.");
    EXPECT_EQ(textColor(resultado), kBlue);
    EXPECT_TRUE(qtde->font().bold());
    EXPECT_EQ(qtde->pos(), QPoint(resultado->x() + resultado->width() + 1, resultado->y()));
    EXPECT_EQ(complemento->pos(), QPoint(qtde->x() + qtde->width(), resultado->y()));
    // The panel lies over the pages, above the grid.
    EXPECT_GT(panel->parentWidget()->children().indexOf(panel),
              panel->parentWidget()->children().indexOf(pages));

    search(u("joão"));
    EXPECT_EQ(resultLine(), u("Foi encontrado 1 logradouro."));
    EXPECT_EQ(screen->cursor().shape(), Qt::ArrowCursor);

    // A click in the street box empties the result line.
    QTest::mouseClick(rua, Qt::LeftButton);
    EXPECT_EQ(resultLine(), "");
}

TEST_F(LogradouroScreenTest, LargeUsersAndUnitsOnTheStreetsFound) {
    choose("SP", u("São Paulo"));

    search(u("joão"));
    ASSERT_TRUE(tabShown(child<QWidget>("tbsGrandesUsuarios")));
    ASSERT_TRUE(tabShown(child<QWidget>("tbsUnidadesOperacionais")));
    EXPECT_EQ(screen->streetNumbers(), "[1003]");
    EXPECT_EQ(column(users, "GRU_ENDERECO"),
              (QStringList{u("Avenida São João, 1"), u("Avenida São João, 32"),
                           u("Avenida São João, 35")}));
    EXPECT_EQ(column(users, "CEP"), (QStringList{"01009-901", "01009-900", "01009-902"}));
    EXPECT_EQ(column(units, "UOP_NO"), QStringList{"AC Central"});
    EXPECT_EQ(column(units, "CEP"), QStringList{"01009-970"});
    EXPECT_EQ(column(units, "BAI_NO"), QStringList{"Centro"});

    // Switching tabs rewrites the count with the list shown.
    switchTo(child<QWidget>("tbsGrandesUsuarios"));
    EXPECT_EQ(resultado->text(), "Foram encontrados ");
    EXPECT_EQ(qtde->text(), "3 ");
    EXPECT_EQ(complemento->text(), "logradouros.");
    EXPECT_EQ(complemento->x(), qtde->x() + qtde->width() + 1);
    EXPECT_EQ(textColor(resultado), kBlue);
    switchTo(child<QWidget>("tbsUnidadesOperacionais"));
    EXPECT_EQ(resultLine(), u("Foi encontrado 1 logradouro."));
    switchTo(child<QWidget>("tbsResultadoPesquisa"));
    EXPECT_EQ(resultLine(), u("Foi encontrado 1 logradouro."));

    // Every street found counts; a street without units gives no units tab.
    switchTo(child<QWidget>("tbsGrandesUsuarios"));
    search(u("são"));
    EXPECT_EQ(pages->currentWidget(), child<QWidget>("tbsResultadoPesquisa"));
    EXPECT_EQ(resultLine(), u("Foram encontrados 2 logradouros."));
    EXPECT_EQ(screen->streetNumbers(), "[1003,1004]");
    EXPECT_EQ(users->rowCount(), 4);
    search("bento");
    EXPECT_TRUE(tabShown(child<QWidget>("tbsGrandesUsuarios")));
    EXPECT_FALSE(tabShown(child<QWidget>("tbsUnidadesOperacionais")));
    EXPECT_EQ(column(users, "GRU_NO"), QStringList{u("Mosteiro de São Bento")});
    search("ant");
    EXPECT_FALSE(tabShown(child<QWidget>("tbsGrandesUsuarios")));
    EXPECT_FALSE(tabShown(child<QWidget>("tbsUnidadesOperacionais")));
    EXPECT_TRUE(tabShown(child<QWidget>("tbsResultadoPesquisa")));

    // No street found while the large users are shown: both tabs go with
    // the results, and the line says nothing was found.
    search(u("joão"));
    switchTo(child<QWidget>("tbsGrandesUsuarios"));
    search("xyz");
    EXPECT_FALSE(tabShown(child<QWidget>("tbsGrandesUsuarios")));
    EXPECT_FALSE(tabShown(child<QWidget>("tbsUnidadesOperacionais")));
    EXPECT_FALSE(pages->isVisible());
    EXPECT_EQ(resultLine(), u("Não foi encontrado CEP, para o logradouro informado."));
    EXPECT_EQ(textColor(resultado), kRed);
    // Nor does opening the locality list count as a switch of tabs.
    search(u("joão"));
    switchTo(child<QWidget>("tbsUnidadesOperacionais"));
    open(localidade);
    EXPECT_EQ(resultado->text(), "");
    EXPECT_FALSE(qtde->isVisible());
    EXPECT_FALSE(panel->isVisible());
    localidade->closeList();
}

TEST_F(LogradouroScreenTest, MoreThanTwoHundredStreetsListAndCountTwoHundred) {
    choose("SP", "Cidade Grande");
    search("teste");
    ASSERT_EQ(streets->rowCount(), 200);
    EXPECT_EQ(streets->cellText(199, streets->columnIndex("LOGRADOURO")), "Rua Teste 200");
    EXPECT_EQ(qtde->text(), "200 ");
    EXPECT_EQ(screen->streetNumbers().count(','), 199);
    // Only the streets listed count for the large users.
    EXPECT_EQ(column(users, "GRU_NO"), QStringList{"Primeira Rua"});
}

TEST_F(LogradouroScreenTest, BrasiliaSearchesTheWholeUf) {
    QLabel *caption = child<QLabel>("Label11");
    QLabel *name = child<QLabel>("lblLocalidade");
    choose("DF", u("Brasília"));
    QTest::keyClick(localidade, Qt::Key_Tab);  // leaving the picker
    for (zlv::DBGrid *grid : {streets, users, units}) {
        EXPECT_TRUE(columnShown(grid, "LOC_NO")) << grid->objectName().toStdString();
        EXPECT_EQ(grid->columnWidth(grid->columnIndex("LOC_NO")), 120);
    }
    search(u("são"));
    EXPECT_EQ(column(streets, "LOGRADOURO"),
              (QStringList{u("Quadra São Miguel"), u("Rua São Jorge")}));
    EXPECT_EQ(column(streets, "LOC_NO"), (QStringList{u("Brasília"), "Taguatinga"}));
    EXPECT_FALSE(caption->isVisible());
    EXPECT_FALSE(name->isVisible());
    ASSERT_TRUE(tabShown(child<QWidget>("tbsGrandesUsuarios")));
    EXPECT_EQ(column(users, "LOC_NO"), QStringList{"Taguatinga"});

    pick(localidade, "Taguatinga");
    QTest::keyClick(localidade, Qt::Key_Tab);
    for (zlv::DBGrid *grid : {streets, users, units})
        EXPECT_FALSE(columnShown(grid, "LOC_NO")) << grid->objectName().toStdString();
    search(u("são"));
    EXPECT_EQ(column(streets, "LOGRADOURO"), QStringList{u("Rua São Jorge")});
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(name->text(), "Taguatinga");
}

// Only the exact name "Brasília" searches the whole UF: another case or
// the name without its accent is a locality like any other.
TEST_F(LogradouroScreenTest, BrasiliaRuleNeedsTheExactName) {
    QLabel *caption = screen->findChild<QLabel *>("Label11");
    const QList<std::pair<QString, QString>> cases = {{u("BRASÍLIA"), u("Rua São Lucas")},
                                                      {"Brasilia", u("Rua São Marcos")}};
    for (const auto &[spelled, street] : cases) {
        SCOPED_TRACE(spelled.toStdString());
        choose("GO", spelled);
        QTest::keyClick(localidade, Qt::Key_Tab);  // leaving the picker
        for (zlv::DBGrid *grid : {streets, users, units})
            EXPECT_FALSE(columnShown(grid, "LOC_NO")) << grid->objectName().toStdString();
        search(u("são"));
        EXPECT_EQ(column(streets, "LOGRADOURO"), QStringList{street});
        EXPECT_TRUE(caption->isVisible());
        EXPECT_EQ(screen->findChild<QLabel *>("lblLocalidade")->text(), spelled);
    }
}

TEST_F(LogradouroScreenTest, StreetTypeNarrowsTheSearch) {
    choose("SP", u("São Paulo"));
    open(tipo);
    EXPECT_EQ(listRows(tipo), (QStringList{"Avenida", "Beco", u("Praça"), "Rua"}));
    tipo->closeList();
    search(u("são"));
    EXPECT_EQ(column(streets, "LOGRADOURO").size(), 2);

    // Opening the type list collapses the window to the pickers.
    pick(tipo, "Avenida");
    EXPECT_EQ(zlv::outerHeight(screen), 160);
    EXPECT_FALSE(pages->isVisible());
    EXPECT_FALSE(panel->isVisible());
    search(u("são"));
    EXPECT_EQ(column(streets, "LOGRADOURO"), QStringList{u("Avenida São João")});
    pick(tipo, "Rua");
    search(u("são"));
    EXPECT_EQ(column(streets, "LOGRADOURO"), QStringList{u("Rua São Bento")});
}

// Pesquisar is enabled by the street box alone and disabled by a change of
// locality and by a search that found streets.
TEST_F(LogradouroScreenTest, PesquisarFollowsTheStreetBox) {
    choose("SP", u("São Paulo"));
    EXPECT_FALSE(pesquisar->isEnabled());
    QTest::keyClick(localidade, Qt::Key_Tab);  // into the type picker
    EXPECT_FALSE(pesquisar->isEnabled());
    QTest::keyClick(tipo, Qt::Key_Tab);  // into the street box
    EXPECT_EQ(QApplication::focusWidget(), rua);
    EXPECT_TRUE(pesquisar->isEnabled());

    // Enter presses Pesquisar.
    type(rua, u("são"));
    QTest::keyClick(rua, Qt::Key_Return);
    EXPECT_EQ(streets->rowCount(), 2);
    EXPECT_FALSE(pesquisar->isEnabled());
    // With Pesquisar disabled, Enter is a key typed in the box: it enables
    // Pesquisar without searching; the next Enter searches.
    QTest::keyClick(rua, Qt::Key_Return);
    EXPECT_TRUE(pesquisar->isEnabled());
    EXPECT_EQ(streets->rowCount(), 2);
    rua->selectAll();
    type(rua, "a");
    QTest::keyClick(rua, Qt::Key_Return);
    EXPECT_EQ(column(streets, "LOGRADOURO"), QStringList{"Rua A"});
    EXPECT_FALSE(pesquisar->isEnabled());
    // Any other key typed enables it too.
    QTest::keyClick(rua, Qt::Key_End);
    EXPECT_FALSE(pesquisar->isEnabled());
    type(rua, "x");
    EXPECT_TRUE(pesquisar->isEnabled());

    // Another locality hides every result and brings the window back.
    pick(localidade, "Parelheiros");
    EXPECT_FALSE(pesquisar->isEnabled());
    EXPECT_FALSE(pages->isVisible());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(rua->text(), "");
    EXPECT_EQ(zlv::outerHeight(screen), 160);

    // The same UF again changes nothing; opening its list cleared the locality.
    pick(uf, "SP");
    EXPECT_EQ(localidade->value(), "");
    EXPECT_TRUE(localidade->isEnabled());

    // An empty street text is refused with a message; nothing else changes.
    pick(localidade, u("São Paulo"));
    QTest::mouseClick(rua, Qt::LeftButton);
    QTest::mouseClick(pesquisar, Qt::LeftButton);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].caption, "Zelvaro - Erro");
    EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);
    EXPECT_EQ(recorder.messages[0].text, "Informe texto que deseja pesquisar no campo logradouro");
    EXPECT_FALSE(pesquisar->isEnabled());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(zlv::outerHeight(screen), 160);
    recorder.clear();

    // Esc closes the screen.
    QTest::keyClick(rua, Qt::Key_Escape);
    QTRY_VERIFY(screen.isNull());
}

// The street search walks the locality's streets in name order on the index
// that also holds the accent-free name, so it stops at the 200th match
// without sorting; the follow-ups look the street numbers up by index.
TEST_F(LogradouroScreenTest, StatementsWalkTheIndexes) {
    // The plan's lines, the outer loop first.
    auto plan = [](const QStringList &sql, const QVariantList &params) {
        zlv::Query q;
        q.setSql(QStringList{"EXPLAIN QUERY PLAN"} + sql);
        for (int i = 0; i < params.size(); ++i) q.setParam(i, params[i]);
        q.open();
        QStringList lines;
        for (q.first(); !q.eof(); q.next()) lines << q.fieldByName("detail")->asString();
        return lines;
    };
    auto uses = [](const QString &line, const char *index) {
        return line.contains(
            QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(index))));
    };
    for (const auto &[wholeUf, index] :
         {std::pair{false, "IX_LOG_UF_LOC_NOME"}, std::pair{true, "IX_LOG_UF_NOME"}}) {
        const QStringList lines =
            wholeUf ? plan(zlv::sql::streetSearch(true, false), {"DF", "%SAO%"})
                    : plan(zlv::sql::streetSearch(false, false), {"SP", "%SAO%", 1});
        const std::string text = lines.join('\n').toStdString();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().contains("Log_logradouro")) << text;
        EXPECT_TRUE(uses(lines.first(), index)) << text;
        EXPECT_FALSE(lines.join('\n').contains("TEMP B-TREE")) << text;
    }
    const QStringList users = plan(zlv::sql::largeUsersOnStreets(false), {"SP", 1, "[1003]"});
    EXPECT_TRUE(uses(users.join('\n'), "IX_GRU_LOG")) << users.join('\n').toStdString();
    const QStringList units = plan(zlv::sql::unitsOnStreets(false), {"SP", 1, "[1003]"});
    EXPECT_TRUE(uses(units.join('\n'), "IX_UOP_LOG")) << units.join('\n').toStdString();
}

// The trigram index's look before the street search: it says "no street
// has it" only for texts the scan finds nowhere (whole UF or one locality,
// wildcards, accents, quotes), and says it for a text of no street (the
// screen's own tests search such texts, "xyz", on this index); a database
// without the index (or with a table of that name that is not ours) is
// always scanned.
TEST_F(LogradouroScreenTest, TrigramIndexSaysNoOnlyWhereTheScanFindsNothing) {
    zlv::Connection *db = zlv::sharedConnection();
    ASSERT_TRUE(db && db->hasStreetTrigrams());
    const auto rows = [&](bool wholeUf, bool byType, const QString &uf, int local,
                          const QString &text) {
        zlv::Query q;
        q.setSql(zlv::sql::streetSearch(wholeUf, byType));
        q.setMaxRecords(zlv::sql::kMaxStreetRows);
        q.setParamByName("UF", uf);
        q.setParamByName("RUA", zlv::sql::streetNamePattern(text));
        if (!wholeUf) q.setParamByName("LOCAL", local);
        if (byType) q.setParamByName("TIPO", "Rua");
        q.open();
        return q.recordCount();
    };
    const QStringList texts = {u("são"),   "SAO",           "rua",     "Teste 1", "teste",
                               "xqzw",     "100%",          "0%0",     "a_a",     "D'Av",
                               u("d'ávi"), "nada nada",     "  sao  ", u("JOÃO"), "Eixo",
                               "ulo",      "Rua Teste 205", "zz%zz",   "Q_Z"};
    int found = 0, none = 0;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const bool may = db->streetNamesMayMatch(text);
        none += may ? 0 : 1;
        int scanned = 0;
        for (const bool byType : {false, true}) {
            scanned += rows(false, byType, "SP", 1, text) + rows(false, byType, "SP", 5, text) +
                       rows(true, byType, "DF", 10, text) + rows(false, byType, "GO", 22, text);
        }
        if (!may) {
            EXPECT_EQ(scanned, 0);
        }
        found += scanned;
    }
    EXPECT_GT(found, 200);
    EXPECT_GE(none, 3);                          // xqzw, nada nada, zz%zz at least
    EXPECT_TRUE(db->streetNamesMayMatch("ab"));  // short: always scanned
    EXPECT_TRUE(zlv::sql::usesStreetTrigrams(u("são")));
    EXPECT_FALSE(zlv::sql::usesStreetTrigrams(" ab "));

    // Without the index, or with another table of its name.
    const QString copy = fixture().dir() + "/sem-indice.db";
    for (const char *change : {"DROP TABLE LOG_LOGRADOURO_TRGM",
                               "DROP TABLE LOG_LOGRADOURO_TRGM; "
                               "CREATE TABLE LOG_LOGRADOURO_TRGM (LOG_NO_SEM_ACENTO TEXT)"}) {
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(fixture().databasePath(), copy));
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, change, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
        zlv::Connection other;
        other.openFile(copy);
        EXPECT_FALSE(other.hasStreetTrigrams()) << change;
        EXPECT_TRUE(other.streetNamesMayMatch("xqzw")) << change;
    }
}

// On a database without our trigram table and indexes, the screen searches
// the streets as before until the address search's index is made (on a
// thread of its own, started by the first search), then through it: the
// same rows in the same order, the same 200, and the same large users and
// units on them.
TEST_F(LogradouroScreenTest, PlainDatabaseGivesTheSameRowsThroughTheAddressIndex) {
    const QString copy = fixture().dir() + "/sem-indices.db";
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(fixture().databasePath(), copy));
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &raw), SQLITE_OK);
    QStringList drops{"DROP TABLE LOG_LOGRADOURO_TRGM;"};
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql NOT NULL",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        drops << QStringLiteral("DROP INDEX \"%1\";")
                     .arg(QString::fromUtf8(
                         reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_exec(raw, drops.join("").toUtf8().constData(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    QTemporaryDir cache;
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    zlv::Connection *ours = zlv::sharedConnection();
    zlv::Connection plain;
    plain.openFile(copy);
    zlv::setSharedConnection(&plain);
    destroyScreen();
    SetUp();

    struct Search {
        const char *uf, *locality, *text;
    };
    const Search searches[] = {{"SP", u8"São Paulo", u8"são"},
                               {"SP", u8"São Paulo", "joão"},
                               {"SP", "Cidade Grande", "teste"},
                               {"DF", u8"Brasília", u8"são"},
                               {"SP", u8"São Paulo", "a"}};
    const auto grid = [](zlv::DBGrid *g) {
        QStringList cells;
        for (int r = 0; r < g->rowCount(); ++r)
            for (int c = 0; c < g->columnCount(); ++c) cells << g->cellText(r, c);
        return cells.join('|');
    };
    const auto results = [&] {
        QStringList all;
        for (const Search &c : searches) {
            choose(c.uf, QString::fromUtf8(c.locality));
            search(QString::fromUtf8(c.text));
            all << grid(streets) + "\n" + grid(users) + "\n" + grid(units);
        }
        return all;
    };
    const QStringList first = results();
    EXPECT_EQ(streets->rowCount(), 1);  // "Rua A"
    // The index is offered once it is whole.
    for (int waited = 0; waited < 30000 && !zlv::address::indexedStreets(plain, "SP", 0, "sao");
         waited += 20)
        QTest::qWait(20);
    ASSERT_TRUE(zlv::address::indexedStreets(plain, "SP", 0, "sao"));
    const QStringList indexed = results();
    zlv::address::offerStreetIndex(QString(), {});
    const QStringList scanned = results();
    for (int i = 0; i < int(std::size(searches)); ++i) {
        EXPECT_EQ(indexed[i], scanned[i]) << searches[i].text;
        EXPECT_EQ(first[i], scanned[i]) << searches[i].text;
    }
    EXPECT_TRUE(scanned[2].startsWith("Rua Teste 001|")) << scanned[2].toStdString();

    destroyScreen();
    zlv::access::stopStreetIndexMaking();
    zlv::setSharedConnection(ours);
    qputenv("XDG_CACHE_HOME", cacheBefore);
    SetUp();
}

}  // namespace
