// The command line answers as the screens do: the same fixture, the screen
// driven as a user drives it, and the lookup's rows compared with what the
// screen shows, row by row, in order.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "cli_fixture.h"
#include "zlvConsLogradouro.h"
#include "zlvConsUnidadeOperacional.h"
#include "zlvConsultaBairro.h"
#include "zlvConsultaCEP.h"
#include "zlvConsultaCPC.h"
#include "zlvConsultaCxaPostal.h"
#include "zlvConsultaFaixaCep.h"
#include "zlvConsultaGrandeUsuario.h"
#include "zlvDBGrid.h"
#include "zlvLookup.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvTestSupport.h"

using zlv::lookup::Row;
using zlv::test::pick;

namespace {

// Accented literals go through here because they are UTF-8. QLatin1String would make one character
// of each byte, so "Sé" would come out as three characters and match nothing on the screen. The
// plain ASCII codes, names and numbers below can use QLatin1String.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

// The lookup's rows of one kind, as lines of the given fields.
QList<QStringList> rowsOf(const QList<Row> &rows, const QString &tipo, const QStringList &fields) {
    // The rows keep the lookup's order and the cells keep the order of the fields, so comparing
    // the result with a grid also checks sorting. Callers must list the fields in the same order
    // as the grid columns they compare with.
    QList<QStringList> out;
    for (const Row &r : rows) {
        if (r.tipo != tipo) continue;
        QStringList line;
        for (const QString &f : fields) line << r.get(f).toString();
        out << line;
    }
    return out;
}

// The number ranges of a row's field, as "first-last" lines.
QStringList rangesOf(const Row &row, const QString &field) {
    // The field holds a list of pairs: a pair of 1 and 200 becomes "1-200", the form gridRanges
    // gives. A value that is not a list yields no lines, and a pair that is too short yields an
    // empty half instead of an access past its end.
    QStringList out;
    for (const QVariant &range : row.get(field).toList()) {
        const QVariantList pair = range.toList();
        out << pair.value(0).toString() + QLatin1Char('-') + pair.value(1).toString();
    }
    return out;
}

// The first two columns of a grid's rows, as "first-last" lines.
QStringList gridRanges(zlv::DBGrid *grid) {
    QStringList out;
    // A hidden grid counts as having no ranges, whatever rows it may still hold, because the
    // comparison is with what a user sees.
    if (!grid->isVisible()) return out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->cellText(r, 0) + QLatin1Char('-') + grid->cellText(r, 1);
    return out;
}

// The names a picker's list offers, in its order.
QStringList listNames(zlv::Query *list, const QString &column) {
    // The names are copied out by row number before the callers start picking from them, so their
    // loops run over a fixed list whatever the picks do to the query.
    QStringList names;
    for (int r = 0; r < list->recordCount(); ++r)
        names << list->valueAt(r, list->fieldByName(column)->index()).toString();
    return names;
}

// The cells of a grid, as lines of the given columns.
QList<QStringList> gridRows(zlv::DBGrid *grid, const QStringList &fields) {
    QList<QStringList> out;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList line;
        for (const QString &f : fields) {
            // A field the grid lacks gives a visible marker. A blank cell there could equal an
            // empty value from the lookup and hide a misspelt column name.
            const int c = grid->columnIndex(f);
            line << (c < 0 ? QStringLiteral("<no column>") : grid->cellText(r, c));
        }
        out << line;
    }
    return out;
}

// Screens and lookup run in the test's own process over the same fixture, which SetUp asks for
// before a test creates either of them.
class CliScreensTest : public ::testing::Test {
protected:
    void SetUp() override { clifixture::fixture(); }
    // Collects the messages the screens raise during one test. Tests that loop over several cases
    // clear it, so that a count or a last message belongs to the current case.
    zlv::MessageRecorder recorder;
};

// --- the CEP screen ------------------------------------------------------------

TEST_F(CliScreensTest, CepGivesTheCepScreensTabsAndRows) {
    // gridFields and rowFields pair up by position: the first grid column is compared with the
    // first row field, and so on. A column added to one list needs its counterpart at the same
    // place in the other.
    struct Tab {
        const char *name;
        const char *tipo;
        QStringList gridFields;
        QStringList rowFields;
    };
    // The order of this list matters. The visible tabs are collected in this order and compared
    // with the order in which the kinds first appear in the lookup's rows.
    const QList<Tab> tabs = {
        {"tbsLocalidade", "localidade", {"LOC_NO", "CEP", "UFE_SG"}, {"localidade", "cep", "uf"}},
        {"tbsLogradouro",
         "logradouro",
         {"LOGRADOURO", "CEP", "INICIAL", "FINAL", "LOC_NO", "UFE_SG"},
         {"logradouro", "cep", "bairro", "bairro_final", "localidade", "uf"}},
        {"tbsGrandeUsuario",
         "grande_usuario",
         {"GRU_NO", "GRU_ENDERECO", "CEP", "LOC_NO", "BAI_NO", "UFE_SG"},
         {"nome", "endereco", "cep", "localidade", "bairro", "uf"}},
        {"tbsUnidadeOperacional",
         "unidade",
         {"UOP_NO", "UOP_ENDERECO", "CEP", "LOC_NO", "BAI_NO", "UFE_SG"},
         {"nome", "endereco", "cep", "localidade", "bairro", "uf"}},
        {"tbsCPC",
         "cpc",
         {"CPC_NO", "CPC_ENDERECO", "CEP", "LOC_NO", "UFE_SG"},
         {"nome", "endereco", "cep", "localidade", "uf"}},
    };

    // The QPointer turns null if the screen is destroyed on its own, and the delete at the end
    // then does nothing.
    QPointer<TfrmConsultaCEP> screen = new TfrmConsultaCEP();
    frmConsultaCEP = screen;
    screen->show();
    screen->activateWindow();
    // The keys below are meant for an active window with the focus in the edit, so the test stops
    // here if activation does not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    auto *edt = screen->findChild<QLineEdit *>("edtCep");
    auto *pages = screen->findChild<QTabWidget *>("PageControl1");
    auto *grid = screen->findChild<zlv::DBGrid *>("dbgResultado");
    ASSERT_TRUE(edt && pages && grid);

    zlv::lookup::Lookup lookup;
    // Prefixes that find several kinds, whole CEPs of each kind, a typed
    // hyphen, and a CEP of nothing.
    for (const char *typed : {"700", "70150900", "010", "0100", "01001000", "64900-000", "70002970",
                              "70009991", "99999999"}) {
        SCOPED_TRACE(typed);
        // One screen serves all the typed values, so the previous text is selected and removed
        // first. Without that, "70150900" would be typed onto the "700" of the case before.
        QTest::mouseClick(edt, Qt::LeftButton, {}, QPoint(5, 5));
        edt->selectAll();
        QTest::keyClick(edt, Qt::Key_Backspace);
        QTest::keyClicks(edt, QLatin1String(typed));
        QTest::keyClick(edt, Qt::Key_Return);

        // The screen receives the keys exactly as typed, the hyphen of "64900-000" included, while
        // the lookup receives the text through cepDigits. Equal rows therefore check that
        // conversion too.
        const QList<Row> rows = lookup.byCep(zlv::lookup::cepDigits(QLatin1String(typed)));
        // Each kind is noted once, at its first row, which gives the order of the kinds without
        // depending on how many rows each has.
        QStringList kinds;
        for (const Row &r : rows) {
            if (!kinds.contains(r.tipo)) kinds << r.tipo;
        }
        QStringList shownKinds;
        for (const Tab &t : tabs) {
            QWidget *page = screen->findChild<QWidget *>(QLatin1String(t.name));
            const int index = pages->indexOf(page);
            // Both checks are needed: isTabVisible speaks of the tab within its widget and can be
            // true while the whole widget is hidden. When nothing is found, hidden pages leave
            // shownKinds empty, as kinds is.
            if (!pages->isVisible() || !pages->isTabVisible(index)) continue;
            shownKinds << QLatin1String(t.tipo);
            // The tabs share one grid, so a tab has to be brought to the front before its rows can
            // be read. The click goes to the tab bar, in whose coordinates tabRect answers.
            QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                              pages->tabBar()->tabRect(index).center());
            // If the click missed, the grid would still hold another kind's rows and the
            // comparison below would mislead, so the test ends here.
            ASSERT_EQ(pages->currentIndex(), index);
            EXPECT_EQ(gridRows(grid, t.gridFields), rowsOf(rows, t.tipo, t.rowFields)) << t.name;
        }
        // The loop compares rows just for the tabs that are visible. This line catches the other
        // case, a kind the lookup returns while its tab stays hidden, as well as a different
        // order.
        EXPECT_EQ(shownKinds, kinds);
    }
    delete screen.data();
}

// --- the street screen ---------------------------------------------------------

class StreetScreen {
public:
    // Opens the screen and looks up its controls by object name. The wait is checked with EXPECT
    // because the fatal ASSERT macros return from the function, which a constructor does not
    // allow.
    StreetScreen() {
        screen = new TfrmConsultaLogradouro();
        frmConsultaLogradouro = screen;
        screen->show();
        screen->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen));
        uf = screen->findChild<zlv::LookupCombo *>("RxDBLookupCombo1");
        localidade = screen->findChild<zlv::LookupCombo *>("RxDBLookupCombo2");
        tipo = screen->findChild<zlv::LookupCombo *>("cmbTipoLogradouro");
        rua = screen->findChild<QLineEdit *>("edtLogradouro");
        edtCep = screen->findChild<QLineEdit *>("edtCep");
        pesquisar = screen->findChild<QPushButton *>("btnPesquisar");
        streets = screen->findChild<zlv::DBGrid *>("dbgLogradouro");
        users = screen->findChild<zlv::DBGrid *>("dbgGrandeUsuario");
        units = screen->findChild<zlv::DBGrid *>("dbgUnidadeOperacional");
        pages = screen->findChild<QTabWidget *>("PageControl1");
    }
    // Each case builds its own StreetScreen, and deleting the form here ends it before the next
    // case opens another, so no picks or results carry over.
    ~StreetScreen() { delete screen.data(); }

    // Replaces the street text and presses the search button. The pickers are left alone, so the
    // callers must have picked the UF and locality before.
    void search(const QString &text) {
        QTest::mouseClick(rua, Qt::LeftButton);
        rua->selectAll();
        QTest::keyClick(rua, Qt::Key_Backspace);
        // keyClick takes a plain char, which suits the ASCII letters. Other letters are sent as an
        // event that carries the character as its text: in "são", the s and the o are key clicks
        // and the ã goes by the second branch.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(rua, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, rua, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::mouseClick(pesquisar, Qt::LeftButton);
    }
    // Tells whether the grid's tab is offered, which isVisible on the grid would not: a grid on a
    // tab that is not in front is invisible even when the tab is there to be clicked.
    bool shown(zlv::DBGrid *grid) {
        // Climbs from the grid to the ancestor that is a page of the tab widget, since indexOf
        // gives -1 for the widgets in between. A grid outside the tabs ends with a null page,
        // which the return tests before using it and answers with false.
        QWidget *page = grid->parentWidget();
        while (page && pages->indexOf(page) < 0) page = page->parentWidget();
        return pages->isVisible() && page && pages->isTabVisible(pages->indexOf(page));
    }

    QPointer<TfrmConsultaLogradouro> screen;
    // These controls are children of the screen and are deleted with it, so the pointers must not
    // be used after the StreetScreen is gone.
    zlv::LookupCombo *uf, *localidade, *tipo;
    QLineEdit *rua, *edtCep;
    QPushButton *pesquisar;
    zlv::DBGrid *streets, *users, *units;
    QTabWidget *pages;
};

// Runs each search on the screen and through Lookup::streets, then compares streets, large users
// and units separately. The two sides get different spellings of the same locality, which also
// checks that case and accents do not matter to the lookup.
TEST_F(CliScreensTest, LogradouroGivesTheStreetScreensRows) {
    // The first line is what is picked or typed on the screen, the second what the lookup gets
    // instead. The text is common to both, and an empty tipoOnScreen means that no type is picked.
    struct Case {
        QString ufOnScreen, localityOnScreen, text, tipoOnScreen;
        QString ufTyped, localityTyped;  // as a user of the command writes them
    };
    const QList<Case> cases = {
        // Brasília searches the whole UF: Taguatinga's street comes too.
        {"DF", u("Brasília"), "nacoes", {}, "df", "brasilia"},
        {"DF", u("Brasília"), "eixo", {}, "DF", u("BRASÍLIA")},
        {"SP", u("São Paulo"), u("são"), {}, "sp", "sao paulo"},
        {"SP", u("São Paulo"), "s", {}, "SP", "Sao Paulo"},  // one letter: the whole name
        {"SP", u("São Paulo"), "rua", "Rua", "SP", u("são paulo")},
        // A district searches the streets of its municipality.
        {"SP", "Parelheiros", "e", {}, "SP", "PARELHEIROS"},
        {"SP", "Parelheiros", "direita", {}, "sp", "parelheiros"},
        {"SP", u("São Paulo"), "nada disso", {}, "SP", "sao paulo"},
    };
    zlv::lookup::Lookup lookup;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.localityTyped + " / " + c.text).toStdString());
        StreetScreen s;
        pick(s.uf, c.ufOnScreen);
        pick(s.localidade, c.localityOnScreen);
        if (!c.tipoOnScreen.isEmpty()) pick(s.tipo, c.tipoOnScreen);
        s.search(c.text);
        // This test compares rows alone. Whatever messages the picks and the search raised are
        // dropped, and a search without results is checked as empty lists on both sides.
        recorder.clear();

        zlv::lookup::Place place;
        place.uf = c.ufTyped;
        place.locality = c.localityTyped;
        // The type is given in lower case, "rua" for the screen's "Rua". An empty type stays
        // empty, matching the screen where none was picked.
        const QList<Row> rows = lookup.streets(place, c.text, c.tipoOnScreen.toLower());

        // Stays empty when the streets grid is hidden, so the comparison then requires that the
        // lookup returned no street rows either.
        QList<QStringList> screenStreets;
        if (s.streets->isVisible()) {
            screenStreets = gridRows(s.streets, {"LOGRADOURO", "CEP", "Inicial", "LOC_NO"});
            zlv::Query *q =
                zlv::test::control<zlv::Query>(s.screen.data(), "qryPesquisaLogradouro");
            // The final neighbourhood is read from the query behind the grid, moving it to the
            // record with the same number as the grid row. It is appended last, which is why
            // bairro_final closes the field list below, unlike in the CEP test. The cells were
            // copied before the query moves.
            for (int r = 0; r < screenStreets.size(); ++r) {
                q->moveTo(r);
                screenStreets[r] << q->fieldByName(QStringLiteral("Final"))->asString();
            }
        }
        EXPECT_EQ(screenStreets,
                  rowsOf(rows, "logradouro",
                         {"logradouro", "cep", "bairro", "localidade", "bairro_final"}));
        const QStringList onStreet{"GRU_NO", "GRU_ENDERECO", "CEP", "BAI_NO", "LOC_NO"};
        // Large users and units carry the same five field names in the lookup's rows, so this list
        // serves both comparisons. The column names of the two grids differ.
        const QStringList fields{"nome", "endereco", "cep", "bairro", "localidade"};
        EXPECT_EQ(s.shown(s.users) ? gridRows(s.users, onStreet) : QList<QStringList>(),
                  rowsOf(rows, "grande_usuario", fields));
        EXPECT_EQ(s.shown(s.units)
                      ? gridRows(s.units, {"UOP_NO", "UOP_ENDERECO", "CEP", "BAI_NO", "LOC_NO"})
                      : QList<QStringList>(),
                  rowsOf(rows, "unidade", fields));
    }
}

// For these localities, picking is enough: the screen raises one message and fills in the CEP
// without a search. The lookup, given an empty street text, has to answer with a single row of
// kind "localidade".
TEST_F(CliScreensTest, LogradouroAnswersALocalityWithOneCepAtOnce) {
    zlv::lookup::Lookup lookup;
    for (const auto &[ufCode, name, typed] :
         {std::tuple{"DF", "Cruzeiro", "cruzeiro"},
          std::tuple{"SP", "Águas de São Pedro", "aguas de sao pedro"}}) {
        StreetScreen s;
        pick(s.uf, QLatin1String(ufCode));
        pick(s.localidade, u(name));
        ASSERT_EQ(recorder.messages.size(), 1);
        // The recorder lives through both rounds of the loop. Without this, the second round would
        // count the first one's message as well and find two.
        recorder.clear();
        zlv::lookup::Place place;
        place.uf = QLatin1String(ufCode);
        place.locality = u(typed);
        const QList<Row> rows = lookup.streets(place, {});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].tipo, "localidade");
        EXPECT_EQ(rows[0].get("cep").toString(), s.edtCep->text());
        // The lookup was given "aguas de sao pedro" and has to answer with the stored spelling,
        // "Águas de São Pedro".
        EXPECT_EQ(rows[0].get("localidade").toString(), u(name));
    }
}

// --- the neighbourhood screen --------------------------------------------------

TEST_F(CliScreensTest, BairroGivesTheNeighbourhoodScreensStreets) {
    // The first two fields are picked on the screen, the last two are the same names as a user of
    // the command may type them.
    struct Case {
        QString locality, bairro, localityTyped, bairroTyped;
    };
    // Parelheiros (situation 2) offers São Paulo's neighbourhoods.
    const QList<Case> cases = {
        {u("São Paulo"), u("Sé"), "sao paulo", "se"},
        {u("São Paulo"), "Centro", "SAO PAULO", "centro"},
        {"Parelheiros", u("Jardim São Luís"), "parelheiros", "jardim sao luis"}};
    zlv::lookup::Lookup lookup;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bairroTyped.toStdString());
        QPointer<TfrmConsultaBairro> screen = new TfrmConsultaBairro();
        frmConsultaBairro = screen;
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        // The pickers are driven from the outermost in: UF, locality, neighbourhood. The locality
        // decides which neighbourhoods are offered, so the third pick depends on the second.
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1"), "SP");
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2"), c.locality);
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo3"), c.bairro);
        // The cells are copied as text here, so the list outlives the screen deleted below. A
        // hidden grid counts as no streets.
        const QList<QStringList> shown =
            zlv::test::control<zlv::DBGrid>(screen, "RxDBGrid1")->isVisible()
                ? gridRows(zlv::test::control<zlv::DBGrid>(screen, "RxDBGrid1"),
                           {"LOG_NOME", "CEP", "Inicial", "Final"})
                : QList<QStringList>();
        delete screen.data();

        zlv::lookup::Place place;
        place.uf = "sp";
        place.locality = c.localityTyped;
        place.neighbourhood = c.bairroTyped;
        EXPECT_EQ(shown, rowsOf(lookup.neighbourhoodStreets(place), "logradouro",
                                {"logradouro", "cep", "bairro", "bairro_final"}));
    }
}

// --- the large-user screen -----------------------------------------------------

TEST_F(CliScreensTest, GrandeUsuarioGivesWhatTheLargeUserScreenShowsForEachName) {
    // One screen is kept for all the names: UF and locality are picked once, and each further pick
    // of a name has to replace the address, neighbourhood and CEP of the one before.
    QPointer<TfrmConsultaGrandeUsuario> screen = new TfrmConsultaGrandeUsuario();
    frmConsultaGrandeUsuario = screen;
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1"), "SP");
    pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2"), u("São Paulo"));
    // The names in the order the name picker lists them.
    QStringList names;
    zlv::Query *list = zlv::test::control<zlv::Query>(screen, "qryLogGrandeUsuario");
    for (int r = 0; r < list->recordCount(); ++r)
        names << list->valueAt(r, list->fieldByName(QStringLiteral("GRU_NO"))->index()).toString();
    QList<QStringList> shown;
    for (const QString &name : names) {
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo3"), name);
        // The boxes are read right after the pick, in the order name, address, neighbourhood, CEP,
        // which the field list of the final comparison repeats.
        shown << QStringList{name, zlv::test::control<QLineEdit>(screen, "edtEndereco")->text(),
                             zlv::test::control<QLineEdit>(screen, "edtBairro")->text(),
                             zlv::test::control<QLineEdit>(screen, "edtCEP")->text()};
    }
    delete screen.data();

    zlv::lookup::Lookup lookup;
    zlv::lookup::Place place;
    place.uf = "SP";
    place.locality = "sao paulo";
    const QList<Row> rows = lookup.largeUsers(place);
    // Fixes the expected count first, so that two empty lists cannot pass as agreement.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(shown, rowsOf(rows, "grande_usuario", {"nome", "endereco", "bairro", "cep"}));
}

// --- the unit screen -----------------------------------------------------------

TEST_F(CliScreensTest, UnidadeGivesWhatTheUnitScreenShowsForEachName) {
    // Brasília's unit has two box ranges; of São Paulo's, one has boxes
    // and one is marked "s", which means none.
    for (const auto &[ufCode, name, typed] :
         {std::tuple{"DF", "Brasília", "brasilia"}, std::tuple{"SP", "São Paulo", "SAO PAULO"}}) {
        SCOPED_TRACE(typed);
        QPointer<TfrmConsultaUnidadeOperacional> screen = new TfrmConsultaUnidadeOperacional();
        frmConsultaUnidadeOperacional = screen;
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1"),
             QLatin1String(ufCode));
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2"), u(name));
        // The names come from the query behind the picker, so every unit it offers is visited, in
        // its order, and the lookup must return the same units in that order.
        const QStringList names =
            listNames(zlv::test::control<zlv::Query>(screen, "qryLogUnidadeOperacional"), "UOP_NO");
        QList<QStringList> shown;
        for (const QString &unit : names) {
            pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo3"), unit);
            auto *grid = zlv::test::control<zlv::DBGrid>(screen, "RxDBGrid1");
            // Each line has five fixed texts followed by one per box range, so a unit with two
            // ranges gives seven. The marker records whether the grid is shown at all, because
            // gridRanges returns nothing both for a hidden grid and for an empty one.
            shown << (QStringList{unit,
                                  zlv::test::control<QLineEdit>(screen, "edtEndereco")->text(),
                                  zlv::test::control<QLineEdit>(screen, "edtBairro")->text(),
                                  zlv::test::control<QLineEdit>(screen, "edtCEP")->text(),
                                  grid->isVisible() ? "caixas" : "sem caixas"}
                      << gridRanges(grid));
        }
        delete screen.data();

        zlv::lookup::Lookup lookup;
        zlv::lookup::Place place;
        place.uf = QLatin1String(ufCode).toString().toLower();
        place.locality = u(typed);
        QList<QStringList> answered;
        // Builds lines of the same shape from the lookup's rows, with the caixa_postal flag
        // standing against the visibility of the grid.
        for (const Row &row : lookup.units(place)) {
            answered << (QStringList{row.get("nome").toString(), row.get("endereco").toString(),
                                     row.get("bairro").toString(), row.get("cep").toString(),
                                     row.get("caixa_postal").toBool() ? "caixas" : "sem caixas"}
                         << rangesOf(row, "faixas_caixa_postal"));
        }
        // Equality alone would also hold for two empty lists, which would mean that no unit had
        // been compared.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown, answered);
    }
}

// --- the PO box screen -----------------------------------------------------------

TEST_F(CliScreensTest, CaixaPostalFindsTheUnitThePoBoxScreenFinds) {
    // The box number is kept as text because the same characters go to both sides: " +10" is typed
    // into the edit and passed to the lookup with its blank and sign.
    struct Case {
        const char *uf, *locality, *typed, *numero;
    };
    // A box of each unit with boxes, one past every range, one of the unit
    // marked "s", and a number with blanks and a sign as the screen takes it.
    const QList<Case> cases = {
        {"DF", "Brasília", "brasilia", "1500"}, {"SP", "São Paulo", "sao paulo", "150"},
        {"DF", "Brasília", "brasilia", "5000"}, {"SP", "São Paulo", "sao paulo", "30"},
        {"DF", "Brasília", "brasilia", " +10"},
    };
    zlv::lookup::Lookup lookup;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.numero);
        QPointer<TfrmConsultaCxaPostal> screen = new TfrmConsultaCxaPostal();
        frmConsultaCxaPostal = screen;
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1"), QLatin1String(c.uf));
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2"), u(c.locality));
        // Messages raised while picking are dropped, so that one found after the search tells that
        // the search itself was refused.
        recorder.clear();
        auto *edt = zlv::test::control<QLineEdit>(screen, "edtCxPostal");
        QTest::mouseClick(edt, Qt::LeftButton);
        QTest::keyClicks(edt, QLatin1String(c.numero));
        QTest::mouseClick(zlv::test::control<QPushButton>(screen, "btnPesquisar"), Qt::LeftButton);
        // Holds either the unit's four texts or the one message shown instead. The other side is
        // built the same way, so a unit on one side and a refusal on the other also differ.
        QStringList shown;
        if (recorder.messages.isEmpty()) {
            for (const char *box : {"edtUnidOper", "edtEndereco", "edtBairro", "edtCEP"})
                shown << zlv::test::control<QLineEdit>(screen, box)->text();
        } else {
            // The box breaks the message's line with a carriage return.
            shown << recorder.messages.last().text.replace(QChar(13), QLatin1Char('\n'));
        }
        delete screen.data();

        zlv::lookup::Place place;
        place.uf = QLatin1String(c.uf);
        place.locality = u(c.typed);
        QStringList answered;
        try {
            // A box that no unit serves is reported by a LookupError, not by an empty list, so a
            // normal return must hold exactly one row.
            const QList<Row> rows = lookup.poBoxUnit(place, QLatin1String(c.numero));
            ASSERT_EQ(rows.size(), 1);
            for (const char *field : {"nome", "endereco", "bairro", "cep"})
                answered << rows[0].get(QLatin1String(field)).toString();
        } catch (const zlv::lookup::LookupError &e) {
            // The lookup names the locality as stored, as the picker shows it.
            answered << e.message();
        }
        EXPECT_EQ(shown, answered);
    }
}

// --- the community box screen ----------------------------------------------------

TEST_F(CliScreensTest, CpcGivesWhatTheCommunityBoxScreenShowsForEachName) {
    QPointer<TfrmConsultaCPC> screen = new TfrmConsultaCPC();
    frmConsultaCPC = screen;
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1"), "DF");
    pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2"), u("Brasília"));
    // Read once the locality is picked and before any box is, so the loop follows the picker's own
    // order.
    const QStringList names =
        listNames(zlv::test::control<zlv::Query>(screen, "qryLogCPC"), "CPC_NO");
    QList<QStringList> shown;
    for (const QString &name : names) {
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo3"), name);
        // Three texts and then one per range. There is no marker for the grid's visibility here,
        // so a hidden grid and one without rows compare alike.
        shown << (QStringList{name, zlv::test::control<QLineEdit>(screen, "edtEndereco")->text(),
                              zlv::test::control<QLineEdit>(screen, "edtCep")->text()}
                  << gridRanges(zlv::test::control<zlv::DBGrid>(screen, "dbgCPC")));
    }
    delete screen.data();

    zlv::lookup::Lookup lookup;
    zlv::lookup::Place place;
    place.uf = "df";
    place.locality = "BRASILIA";
    QList<QStringList> answered;
    for (const Row &row : lookup.communityBoxes(place)) {
        answered << (QStringList{row.get("nome").toString(), row.get("endereco").toString(),
                                 row.get("cep").toString()}
                     << rangesOf(row, "faixas"));
    }
    // Together with the equality below, this also requires that the screen offered two names, and
    // it rules out agreement between empty lists.
    ASSERT_EQ(answered.size(), 2);
    EXPECT_EQ(shown, answered);
}

// --- the range screen ------------------------------------------------------------

TEST_F(CliScreensTest, FaixaGivesTheRangesTheRangeScreenShows) {
    struct Case {
        const char *uf, *locality, *typed;  // no locality: the UF's ranges
    };
    // São Paulo has two ranges, Brasília one.
    const QList<Case> cases = {{"SP", nullptr, nullptr},
                               {"DF", nullptr, nullptr},
                               {"SP", "São Paulo", "sao paulo"},
                               {"DF", "Brasília", "BRASÍLIA"}};
    zlv::lookup::Lookup lookup;
    for (const Case &c : cases) {
        // The typed name is null in the cases for a whole UF, and a null pointer must not be
        // appended to a string, so an empty text takes its place.
        SCOPED_TRACE(std::string(c.uf) + " " + (c.typed ? c.typed : ""));
        QPointer<TfrmConsultaFaixaCEP> screen = new TfrmConsultaFaixaCEP();
        frmConsultaFaixaCEP = screen;
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1"), QLatin1String(c.uf));
        // Leaving the second picker untouched is what asks the screen for the UF's own ranges. The
        // lookup side does the same by leaving place.locality unset.
        if (c.locality)
            pick(zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2"), u(c.locality));
        QStringList shown;
        // The screen has two pairs of boxes, numbered 01 and 02, and shows as many as there are
        // ranges. Brasília, with one, leaves the second pair hidden and gives a single line. A
        // third range from the lookup would make the comparison fail.
        for (const char *n : {"01", "02"}) {
            auto *first = zlv::test::control<QLineEdit>(
                screen, (QByteArray("edtInicioFaixa") + n).constData());
            auto *last =
                zlv::test::control<QLineEdit>(screen, (QByteArray("edtFimFaixa") + n).constData());
            if (first->isVisible()) shown << first->text() + QLatin1Char(' ') + last->text();
        }
        delete screen.data();

        zlv::lookup::Place place;
        place.uf = QLatin1String(c.uf);
        if (c.typed) place.locality = u(c.typed);
        QStringList answered;
        for (const Row &row : lookup.ranges(place))
            answered << row.get("cep_inicial").toString() + QLatin1Char(' ') +
                            row.get("cep_final").toString();
        // Keeps a case from passing because neither side found a range.
        EXPECT_FALSE(answered.isEmpty());
        EXPECT_EQ(shown, answered);
    }
}

}  // namespace
