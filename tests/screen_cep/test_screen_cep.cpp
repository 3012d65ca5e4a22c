// The lookup by CEP number, driven by real key and mouse events: the key
// filter, the hyphen put in on leaving the box, the five searches with their
// tabs, counts and nouns, the two layouts, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "cep_fixture.h"
#include "zlvConsultaCEP.h"
#include "zlvDBGrid.h"
#include "zlvHistory.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenRobot.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

namespace {

using cepfixture::Kind;

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

const char *const kTabs[cepfixture::kKinds] = {"tbsLocalidade", "tbsLogradouro", "tbsGrandeUsuario",
                                               "tbsUnidadeOperacional", "tbsCPC"};

class ConsultaCEPTest : public zlv::test::ScreenTest<TfrmConsultaCEP, ConsultaCEPTest> {
public:
    ConsultaCEPTest() : ScreenTest(frmConsultaCEP) {}

    static void fill(zlv::test::Fixture &f) { cepfixture::fill(f); }

    void SetUp() override {
        openScreen(true);
        edt = child<QLineEdit>("edtCep");
        tabs = child<QTabWidget>("PageControl1");
        grid = child<zlv::DBGrid>("dbgResultado");
        ASSERT_TRUE(edt->hasFocus());
    }
    void TearDown() override { destroyScreen(); }

    QLabel *label(const char *name) { return child<QLabel>(name); }
    QString labelText(const char *name) { return label(name)->text(); }
    static QColor colorOf(QWidget *w) { return w->palette().color(QPalette::WindowText); }

    // Clicks into the CEP box, types the text and presses Enter.
    void search(const QString &typed) {
        QTest::mouseClick(edt, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(edt->hasFocus());
        edt->selectAll();
        QTest::keyClick(edt, Qt::Key_Backspace);
        QTest::keyClicks(edt, typed);
        ASSERT_EQ(edt->text(), typed);
        QTest::keyClick(edt, Qt::Key_Return);
    }
    QStringList visibleTabs() {
        QStringList out;
        for (const char *name : kTabs) {
            if (tabs->isTabVisible(tabs->indexOf(child<QWidget>(name)))) out << QLatin1String(name);
        }
        return out;
    }
    // Clicks a tab the way the user does.
    void clickTab(const char *name) {
        const int index = tabs->indexOf(child<QWidget>(name));
        ASSERT_TRUE(tabs->isTabVisible(index)) << name;
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                          tabs->tabBar()->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    // The grid's column of a field, as drawn.
    QStringList gridColumn(const char *field) {
        const int c = grid->columnIndex(QLatin1String(field));
        EXPECT_GE(c, 0) << field;
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) out << grid->cellText(r, c);
        return out;
    }
    // "Foram encontrados " | "2 " | " Logradouros", read off the labels.
    QString resultLine() {
        return labelText("lblResultadoPesquisa") + "|" + labelText("lblqtdeRegistro") + "|" +
               labelText("lblComplemento");
    }
    void expectResultLineLaidOut() {
        QLabel *a = label("lblResultadoPesquisa");
        QLabel *b = label("lblqtdeRegistro");
        QLabel *c = label("lblComplemento");
        EXPECT_EQ(b->y(), a->y());
        EXPECT_EQ(c->y(), a->y());
        EXPECT_EQ(b->x(), a->x() + a->width() + 1);
        EXPECT_EQ(c->x(), b->x() + b->width() + 1);
        // Each label is as wide as its text, trailing blanks included.
        for (QLabel *l : {a, b, c})
            EXPECT_EQ(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
    }
    void expectCompact() {
        EXPECT_EQ(zlv::outerHeight(screen), TfrmConsultaCEP::kChoosingHeight);
        EXPECT_EQ(child<QPushButton>("btnPesquisar")->pos(), QPoint(488, 60));
        EXPECT_EQ(child<QPushButton>("btnFechar")->pos(), QPoint(597, 60));
        EXPECT_FALSE(tabs->isVisible());
        EXPECT_FALSE(child<QWidget>("Panel2")->isVisible());
        EXPECT_FALSE(grid->isVisible());
    }
    void expectExpanded() {
        EXPECT_EQ(zlv::outerHeight(screen), TfrmConsultaCEP::kResultsHeight);
        EXPECT_EQ(child<QPushButton>("btnPesquisar")->pos(), QPoint(488, 382));
        EXPECT_EQ(child<QPushButton>("btnFechar")->pos(), QPoint(597, 382));
        EXPECT_TRUE(tabs->isVisible());
        EXPECT_TRUE(child<QWidget>("Panel2")->isVisible());
        EXPECT_TRUE(grid->isVisible());
        EXPECT_EQ(grid->geometry(), QRect(9, 128, 681, 243));
    }
    void expectFreshMessage() {
        EXPECT_EQ(labelText("lblMensagem"), TfrmConsultaCEP::kDefaultMessage);
        EXPECT_EQ(colorOf(label("lblMensagem")), kBlack);
    }

    QLineEdit *edt = nullptr;
    QTabWidget *tabs = nullptr;
    zlv::DBGrid *grid = nullptr;
};

TEST_F(ConsultaCEPTest, OpensCompactWithTheCepBoxFocused) {
    EXPECT_EQ(screen->windowTitle(), "Consulta pelo número do CEP");
    EXPECT_EQ(screen->width(), 703);
    EXPECT_EQ(screen->frameGeometry().topLeft(), QPoint(21, 94));
    expectCompact();
    expectFreshMessage();
    EXPECT_FALSE(child<zlv::LookupCombo>("RxDBLookupCombo1")->isVisible());
    EXPECT_FALSE(label("Label1")->isVisible());
    EXPECT_FALSE(label("lblResultadoPesquisa")->isVisible());
    EXPECT_EQ(edt->geometry(), QRect(17, 19, 105, 30));
    EXPECT_EQ(edt->font().pixelSize(), 19);
    EXPECT_EQ(edt->toolTip(), "Digite o número do CEP sem o hífen");
    EXPECT_EQ(label("Label2")->buddy(), edt);
    EXPECT_EQ(child<QPushButton>("btnPesquisar")->toolTip(), "Pesquisar o CEP digitado");
    EXPECT_TRUE(child<QPushButton>("btnFechar")->toolTip().isEmpty());
    EXPECT_EQ(child<QPushButton>("btnFechar")->statusTip(), "Encerrar a pesquisa por CEP");
    QStringList examples;
    for (const char *name : {"Label3", "Label7", "Label8", "Label6"}) examples << labelText(name);
    EXPECT_EQ(examples, QStringList({"032", "70150", "34515410", "47850-991"}));
    EXPECT_EQ(labelText("Label4"), "Exemplos:");
    EXPECT_TRUE(visibleTabs().isEmpty());

    // Tab goes from the CEP box to Pesquisar, then Fechar; the tab control is
    // no Tab stop.
    QTest::keyClick(edt, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnPesquisar"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnFechar"));
}

// One key at a time into a box prepared as given; what the box holds
// afterwards and whether the refusal message came.
TEST_F(ConsultaCEPTest, BoxTakesDigitsAndASixthHyphenAndRefusesTheRest) {
    struct Case {
        const char *before;
        int cursor;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *after;
        bool refused;
    };
    const Case cases[] = {
        {"", 0, Qt::Key_7, {}, "7", false},
        {"1234", 4, Qt::Key_0, {}, "12340", false},
        {"123", 3, Qt::Key_Backspace, {}, "12", false},
        {"12", 2, Qt::Key_Return, {}, "12", false},  // two characters: no search either
        {"12345", 5, Qt::Key_Minus, {}, "12345-", false},
        {"123456", 5, Qt::Key_Minus, {}, "12345-6", false},  // it stands sixth once inserted
        {"123456", 6, Qt::Key_Minus, {}, "123456", true},
        {"1234", 4, Qt::Key_Minus, {}, "1234", true},
        {"", 0, Qt::Key_Minus, {}, "", true},
        {"123", 3, Qt::Key_A, {}, "123", true},
        {"123", 3, Qt::Key_Space, {}, "123", true},
        {"123", 3, Qt::Key_Period, {}, "123", true},
        {"123", 3, Qt::Key_V, Qt::ControlModifier, "123", true},  // paste by keyboard
        {"123", 3, Qt::Key_C, Qt::ControlModifier, "123", true},
        {"123456789", 9, Qt::Key_1, {}, "123456789", false},  // full: dropped, no message
        {"12345", 2, Qt::Key_Delete, {}, "1245", false},      // types no character
    };
    QApplication::clipboard()->setText("9");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + key " + std::to_string(c.key));
        edt->setText(QString::fromUtf8(c.before));
        edt->setCursorPosition(c.cursor);
        // The key first puts the default message back, in black.
        label("lblMensagem")->setText("x");
        recorder.clear();
        QTest::keyClick(edt, c.key, c.modifiers);
        EXPECT_EQ(edt->text(), QString::fromUtf8(c.after));
        if (c.refused) {
            ASSERT_EQ(recorder.messages.size(), 1);
            EXPECT_EQ(recorder.messages[0].caption, "Zelvaro - Erro");
            EXPECT_EQ(recorder.messages[0].text,
                      "Digite números de 0 a 9 ou hifem(-) na 6ª posição");
            EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);
        } else {
            EXPECT_TRUE(recorder.messages.isEmpty());
        }
        // Enter goes to Pesquisar and Delete types nothing: neither reaches the filter.
        if (c.key != Qt::Key_Delete && c.key != Qt::Key_Return) expectFreshMessage();
    }
    // Nothing was searched along the way.
    EXPECT_FALSE(child<zlv::Query>("qryLocalidade")->active());
    expectCompact();
}

TEST_F(ConsultaCEPTest, LeavingTheBoxPutsTheHyphenAfterTheFifthDigit) {
    const std::pair<const char *, const char *> cases[] = {
        {"34515410", "34515-410"},
        {"70150", "70150"},
        {"032", "032"},
        {"47850-991", "47850-991"},
        {"123456", "12345-6"},
        {"123456789", "12345-6789"},  // ten characters: the box's limit is for typing only
    };
    for (const auto &[typed, shown] : cases) {
        QTest::mouseClick(edt, Qt::LeftButton, {}, QPoint(5, 5));
        edt->clear();
        QTest::keyClicks(edt, QString::fromUtf8(typed));
        QTest::keyClick(edt, Qt::Key_Tab);
        EXPECT_FALSE(edt->hasFocus());
        EXPECT_EQ(edt->text(), QString::fromUtf8(shown)) << typed;
    }
    EXPECT_TRUE(recorder.messages.isEmpty());

    // Nine digits are no CEP: that search finds nothing, it is not cut to eight.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(screen->typedDigits(), "123456789");
    EXPECT_EQ(labelText("lblMensagem"), TfrmConsultaCEP::kNothingFoundMessage);
}

TEST_F(ConsultaCEPTest, PastedTextIsCutToNineCharacters) {
    edt->setText("12");
    edt->setCursorPosition(2);
    QApplication::clipboard()->setText("3456789012345");
    edt->paste();  // what the context menu's Paste does
    EXPECT_EQ(edt->text(), "123456789");
    EXPECT_EQ(edt->cursorPosition(), 9);
}

TEST_F(ConsultaCEPTest, TwoCharactersDoNotSearch) {
    search("03");
    EXPECT_TRUE(edt->hasFocus());
    EXPECT_FALSE(child<zlv::Query>("qryLocalidade")->active());
    EXPECT_TRUE(recorder.messages.isEmpty());
    expectCompact();
    expectFreshMessage();
    EXPECT_FALSE(label("lblResultadoPesquisa")->isVisible());

    // Pressing Pesquisar with the mouse gives the focus back to the box.
    QTest::mouseClick(child<QPushButton>("btnPesquisar"), Qt::LeftButton);
    EXPECT_TRUE(edt->hasFocus());
    EXPECT_FALSE(child<zlv::Query>("qryLocalidade")->active());
}

TEST_F(ConsultaCEPTest, ThreeDigitsSearchThePrefix) {
    search("032");
    EXPECT_EQ(screen->typedDigits(), "032");
    EXPECT_EQ(visibleTabs(), QStringList({"tbsLogradouro", "tbsGrandeUsuario"}));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsLogradouro");
    expectExpanded();
    EXPECT_EQ(resultLine(), "Foram encontrados |2 | Logradouros");
    EXPECT_EQ(gridColumn("LOGRADOURO"), QStringList({"Rua Alfa", "Rua Beta"}));
    EXPECT_EQ(gridColumn("CEP"), QStringList({"03201-000", "03202-000"}));
    EXPECT_TRUE(child<QPushButton>("btnPesquisar")->isEnabled());
    expectResultLineLaidOut();
}

TEST_F(ConsultaCEPTest, FiveDigitsFindTheStreetFirst) {
    search("70150");
    EXPECT_EQ(edt->text(), "70150");
    EXPECT_EQ(visibleTabs(), QStringList({"tbsLogradouro", "tbsGrandeUsuario"}));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsLogradouro");
    EXPECT_EQ(gridColumn("LOGRADOURO"), QStringList({"Praça dos Três Poderes"}));
    clickTab("tbsGrandeUsuario");
    EXPECT_EQ(gridColumn("GRU_NO"), QStringList({"Palácio do Planalto"}));
    EXPECT_EQ(gridColumn("CEP"), QStringList({"70150-900"}));
}

TEST_F(ConsultaCEPTest, OneStreetIsSingularAndTheTabClickRewordsIt) {
    search("34515410");
    EXPECT_EQ(visibleTabs(), QStringList({"tbsLogradouro"}));
    expectExpanded();
    EXPECT_EQ(resultLine(), "Foi encontrado |1 |Logradouro");
    EXPECT_EQ(colorOf(label("lblResultadoPesquisa")), kBlue);
    EXPECT_TRUE(label("lblqtdeRegistro")->isVisible());
    EXPECT_TRUE(label("lblComplemento")->isVisible());
    expectResultLineLaidOut();
    EXPECT_EQ(gridColumn("LOGRADOURO"), QStringList({"Rua Dom Pedro II"}));
    EXPECT_EQ(gridColumn("INICIAL"), QStringList({"Centro"}));
    EXPECT_EQ(gridColumn("LOC_NO"), QStringList({"Sabará"}));

    // The tab is already active: clicking it enters the tab control.
    clickTab("tbsLogradouro");
    EXPECT_EQ(resultLine(), "Foi encontrado |1| Logradouro");
    expectResultLineLaidOut();

    // Back into the CEP box: a fresh compact screen.
    QTest::mouseClick(edt, Qt::LeftButton, {}, QPoint(5, 5));
    expectCompact();
    expectFreshMessage();
    EXPECT_TRUE(visibleTabs().isEmpty());
    EXPECT_EQ(resultLine(), "||");
}

TEST_F(ConsultaCEPTest, HyphenOrNotTheSameSearch) {
    search("47850-991");
    const QString withHyphen = screen->searchKey();
    EXPECT_EQ(screen->typedDigits(), "47850991");
    EXPECT_EQ(visibleTabs(), QStringList({"tbsCPC"}));
    EXPECT_EQ(resultLine(), "Foi encontrado |1 |Caixa Postal Comunitária (CPC)");
    const QStringList names = gridColumn("CPC_NO");

    search("47850991");
    EXPECT_EQ(screen->searchKey(), withHyphen);
    EXPECT_EQ(visibleTabs(), QStringList({"tbsCPC"}));
    EXPECT_EQ(gridColumn("CPC_NO"), names);
    EXPECT_EQ(names, QStringList({"CPC Vila Nova"}));
    EXPECT_EQ(gridColumn("CEP"), QStringList({"47850-991"}));
}

TEST_F(ConsultaCEPTest, OnlyLargeUsersAndCommunityBoxes) {
    search("47850");
    EXPECT_EQ(visibleTabs(), QStringList({"tbsGrandeUsuario", "tbsCPC"}));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsGrandeUsuario");
    EXPECT_EQ(grid->dataSource(), child<zlv::DataSource>("dtsGrandeUsuario"));
    EXPECT_EQ(gridColumn("GRU_NO"), QStringList({"Prefeitura Municipal"}));
    EXPECT_EQ(resultLine(), "Foi encontrado |1 |Grande Usuário");
}

// From the keyboard alone: Ctrl+Tab and Ctrl+Shift+Tab walk the visible
// tabs, skipping hidden ones, and each step rewrites the result line as a
// click on the tab does.
TEST_F(ConsultaCEPTest, CtrlTabWalksTheVisibleTabs) {
    search("47850");
    ASSERT_EQ(tabs->currentWidget()->objectName(), "tbsGrandeUsuario");
    QTest::keyClick(child<QLineEdit>("edtCep"), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsCPC");
    EXPECT_EQ(grid->dataSource(), child<zlv::DataSource>("dtsCPC"));
    EXPECT_EQ(gridColumn("CEP"), QStringList({"47850-991"}));
    QTest::keyClick(child<QLineEdit>("edtCep"), Qt::Key_Tab, Qt::ControlModifier);  // wraps round
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsGrandeUsuario");
    QTest::keyClick(child<QLineEdit>("edtCep"), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsCPC");
}

// "700" finds two rows of every kind: each tab gives its own count and
// plural noun, and its own columns.
TEST_F(ConsultaCEPTest, EveryKindHasItsPluralAndColumns) {
    search("700");
    EXPECT_EQ(visibleTabs().size(), 5);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tbsLocalidade");
    EXPECT_EQ(resultLine(), "Foram encontrados |2 | Localidades");
    EXPECT_EQ(screen->pluralNoun(), " Localidades");

    struct Expect {
        const char *tab;
        const char *noun;
        QStringList titles;
    };
    const Expect expected[] = {
        {"tbsLogradouro",
         " Logradouros",
         {"Logradouro", "CEP", "Bairro Inicial", "Bairro Final", "Localidade", "UF"}},
        {"tbsGrandeUsuario",
         " Grandes Usuários",
         {"Nome", "Endereço", "CEP", "Localidade", "Bairro", "UF", "LOG_NU_SEQUENCIAL"}},
        {"tbsUnidadeOperacional",
         " Unidades Operacionais",
         {"Nome da Unidade", "Endereço", "CEP", "Localidade", "Bairro", "UF"}},
        {"tbsCPC",
         " Caixas Postais Comunitárias (CPC)",
         {"Nome", "Endereço", "CEP", "Localidade", "UF"}},
        {"tbsLocalidade", " Localidades", {"Localidade / Subordinação", "CEP", "UF"}},
    };
    for (const Expect &e : expected) {
        clickTab(e.tab);
        EXPECT_EQ(resultLine(), QString("Foram encontrados |2|") + e.noun);
        EXPECT_EQ(screen->pluralNoun(), e.noun);
        expectResultLineLaidOut();
        QStringList titles;
        for (int c = 0; c < grid->columnCount(); ++c) {
            if (grid->column(c).visible)
                titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        }
        EXPECT_EQ(titles, e.titles) << e.tab;
    }
    // The street of the second row has a final neighbourhood; the first has none.
    clickTab("tbsLogradouro");
    EXPECT_EQ(gridColumn("FINAL"), QStringList({"", "Asa Sul"}));
}

TEST_F(ConsultaCEPTest, CepCellsAreDecryptedFormattedAndBlue) {
    search("700");
    QStringList ceps = gridColumn("CEP");
    ceps.sort();
    EXPECT_EQ(ceps, QStringList({"70000-000", "70010-000"}));
    grid->clearSelection();
    const QImage image = grid->viewport()->grab().toImage();
    auto bluePixels = [&](int column) {
        return zlv::test::bluePixels(image, grid->visualRect(grid->model()->index(1, column)));
    };
    // Row 1 is not the current row, so its colours are the handler's.
    EXPECT_GT(bluePixels(grid->columnIndex("CEP")), 0);
    EXPECT_EQ(bluePixels(grid->columnIndex("LOC_NO")), 0);
}

TEST_F(ConsultaCEPTest, NoMatchStaysCompactAndRed) {
    search("70150");  // first a search with results
    expectExpanded();
    search("999");
    expectCompact();
    EXPECT_EQ(labelText("lblMensagem"), "Nenhum Logradouro localizado para o CEP informado.");
    EXPECT_EQ(colorOf(label("lblMensagem")), kRed);
    EXPECT_TRUE(visibleTabs().isEmpty());
    EXPECT_TRUE(label("lblResultadoPesquisa")->isVisibleTo(child<QWidget>("Panel2")));
    EXPECT_FALSE(label("lblqtdeRegistro")->isVisibleTo(screen));
    EXPECT_FALSE(label("lblComplemento")->isVisibleTo(screen));
    EXPECT_TRUE(child<QPushButton>("btnPesquisar")->isEnabled());
    EXPECT_TRUE(recorder.messages.isEmpty());

    // The next key puts the default message back.
    QTest::keyClick(edt, Qt::Key_Backspace);
    expectFreshMessage();
}

// Every prefix of every CEP of the fixture, three to eight digits: the tabs
// and the rows under them are exactly the rows whose plain CEP starts with
// the digits, and CEPs come decrypted in the display form.
TEST_F(ConsultaCEPTest, PrefixFindsEveryRowThatStartsWithItAndNothingElse) {
    QStringList prefixes = {"999", "0320", "10321"};  // misses, near misses
    for (const cepfixture::Row &r : cepfixture::rows())
        for (int n = 3; n <= 8; ++n) prefixes << r.cep.left(n);
    prefixes.removeDuplicates();
    for (const QString &prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        search(prefix);
        std::map<QString, QStringList> expected, found;
        for (int k = 0; k < cepfixture::kKinds; ++k) {
            const QStringList ceps = cepfixture::cepsStartingWith(Kind(k), prefix);
            if (!ceps.isEmpty()) expected[QLatin1String(kTabs[k])] = ceps;
        }
        for (const QString &tab : visibleTabs()) {
            clickTab(tab.toLatin1().constData());
            QStringList ceps = gridColumn("CEP");
            ceps.sort();
            found[tab] = ceps;
        }
        EXPECT_EQ(found, expected);
        if (expected.empty()) {
            EXPECT_EQ(labelText("lblMensagem"), TfrmConsultaCEP::kNothingFoundMessage);
        }
    }
}

// A pasted text with a character other than a digit or a hyphen reaches the
// search key's conversion error; the screen stays as it was.
TEST_F(ConsultaCEPTest, PastedLetterIsAConversionError) {
    search("70150");
    const QString line = resultLine();
    QApplication::clipboard()->setText("7a");
    edt->setCursorPosition(0);
    edt->paste();
    ASSERT_EQ(edt->text(), "7a70150");
    recorder.clear();
    QTest::keyClick(edt, Qt::Key_Return);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].caption, QString::fromUtf8(zlv::kApplicationTitle));
    EXPECT_EQ(recorder.messages[0].text, "'a' is not a valid integer value.");
    EXPECT_EQ(screen->searchKey().size(), 10);  // still the key of "70150"
    EXPECT_TRUE(child<QPushButton>("btnPesquisar")->isEnabled());
    expectExpanded();
    EXPECT_EQ(resultLine(), line);

    // Leaving the box: the same error, and the text is not reformatted.
    recorder.clear();
    QTest::keyClick(edt, Qt::Key_Tab);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].text, "'a' is not a valid integer value.");
    EXPECT_EQ(edt->text(), "7a70150");
}

// A database error during the five searches goes to the default handler;
// the steps after it do not run, but Pesquisar is usable again.
TEST_F(ConsultaCEPTest, DatabaseErrorLeavesPesquisarEnabled) {
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.db");
    cepfixture::WritableCopy(fixture().databasePath(), broken)
        .exec("DROP TABLE LOG_GRANDE_USUARIO");
    zlv::Connection connection;
    connection.openFile(broken);
    zlv::Connection *good = zlv::sharedConnection();
    zlv::setSharedConnection(&connection);

    search("700");
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].caption, QString::fromUtf8(zlv::kApplicationTitle));
    EXPECT_TRUE(recorder.messages[0].text.startsWith("no such table"))
        << recorder.messages[0].text.toStdString();
    EXPECT_TRUE(child<QPushButton>("btnPesquisar")->isEnabled());
    EXPECT_TRUE(edt->hasFocus());
    // The two searches before the failing one ran; nothing was shown yet.
    EXPECT_TRUE(child<zlv::Query>("qryLogradouro")->active());
    EXPECT_FALSE(child<zlv::Query>("qryGrandeUsuario")->active());
    expectCompact();

    // Pesquisar with the mouse, and then by Enter on the focused button.
    zlv::setSharedConnection(good);
    recorder.clear();
    QTest::mouseClick(child<QPushButton>("btnPesquisar"), Qt::LeftButton);
    EXPECT_TRUE(recorder.messages.isEmpty());
    expectExpanded();
    EXPECT_EQ(visibleTabs().size(), 5);
    EXPECT_TRUE(child<QPushButton>("btnPesquisar")->hasFocus());
    QTest::keyClick(child<QPushButton>("btnPesquisar"), Qt::Key_Return);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(resultLine(), "Foram encontrados |2 | Localidades");
}

// Input that waits in the queue while a search runs is handled after it,
// never in the middle: the search answers for the digits it started with.
TEST_F(ConsultaCEPTest, QueuedTypingWaitsForTheSearchToEnd) {
    search("70150");
    ASSERT_EQ(visibleTabs(), QStringList({"tbsLogradouro", "tbsGrandeUsuario"}));
    edt->setText("032");
    QCoreApplication::postEvent(
        edt, new QKeyEvent(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4")));
    child<QPushButton>("btnPesquisar")->click();
    EXPECT_EQ(screen->typedDigits(), "032");
    EXPECT_EQ(edt->text(), "032");
    EXPECT_EQ(resultLine(), "Foram encontrados |2 | Logradouros");
    QCoreApplication::processEvents();
    EXPECT_EQ(edt->text(), "0324");  // typed once the search was over
}

TEST_F(ConsultaCEPTest, EscCloses) {
    QTest::keyClick(edt, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }));
    EXPECT_EQ(frmConsultaCEP, nullptr);
}

}  // namespace

namespace {

// A CEP this release lacks but the CEP history knows: the message line says
// what replaced it; a CEP the history does not know keeps the not-found text.
TEST_F(ConsultaCEPTest, ACepTheHistoryKnowsSaysWhatReplacedIt) {
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_DATA_HOME", value); }
    } restore{previous};

    zlv::history::Comparison c;
    c.older = {"2024.1", "2024-01-31"};
    c.newer = {"2024.2", "2024-02-29"};
    c.producer = zlv::settings().makerName;
    zlv::history::Change recoded;
    recoded.tipo = "logradouro";
    recoded.mudanca = zlv::history::kRecoded;
    recoded.cep = "77001000";
    recoded.numero = 1;
    recoded.endereco = {"Avenida JK", {}, "Centro", "Palmas", "TO"};
    recoded.cepNovo = "77001100";
    recoded.numeroNovo = 1;
    recoded.enderecoNovo = recoded.endereco;
    zlv::history::Change retired = recoded;
    retired.mudanca = zlv::history::kRetired;
    retired.cep = "77001001";
    retired.cepNovo.clear();
    retired.enderecoNovo = {};
    c.changes = {recoded, retired};
    zlv::history::record(c, zlv::history::userHistoryPath());

    search("77001-000");
    EXPECT_EQ(labelText("lblMensagem"), QString::fromUtf8("Este CEP foi alterado para 77001-100 "
                                                          "(versão 2024.2): Avenida JK, Centro, "
                                                          "Palmas/TO"));
    EXPECT_EQ(colorOf(label("lblMensagem")), kBlue);
    expectCompact();
    search("77001001");
    EXPECT_TRUE(labelText("lblMensagem").startsWith(QString::fromUtf8("Este CEP foi extinto")));
    EXPECT_EQ(colorOf(label("lblMensagem")), kRed);
    search("77009999");
    EXPECT_EQ(labelText("lblMensagem"), TfrmConsultaCEP::kNothingFoundMessage);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
