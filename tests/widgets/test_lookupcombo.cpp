// The lookup combo driven by real mouse and key events: which notices each
// interaction raises, in which order, and what the list shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QHoverEvent>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>

#include "zlvLookupCombo.h"
#include "zlvQuery.h"
#include "zlvSuiteFixture.h"
#include "zlvTestSupport.h"

namespace {

const char *const kLocalities[] = {
    "Abadiânia",     "Água Boa", "Água Limpa", "Alexânia", "Anápolis", "Bela Vista de Goiás",
    "Érico Cardoso", "Goiânia",  "Ipameri",    "Itaberaí", "Jataí",    "Vila Boa"};

// Five UFs; the list shows code and name, the key is the code.
class LookupComboTest : public zlv::test::SuiteFixture<LookupComboTest> {
public:
    static void fill(zlv::test::Fixture &f) {
        f.add("LOG_FAIXA_UF", {"UFE_SG", "UFE_NO"},
              {{"AC", "Acre"},
               {"DF", "Distrito Federal"},
               {"GO", "Goiás"},
               {"MT", "Mato Grosso"},
               {"SP", "São Paulo"}});
        // Names of one state in the order the list shows them, accents
        // among the plain letters.
        QList<QVariantList> localities;
        int seq = 1;
        for (const char *name : kLocalities)
            localities.push_back({seq++, "GO", QString::fromUtf8(name), QVariant(), 1, "M"});
        f.add("LOG_LOCALIDADE",
              {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
               "LOC_IN_TIPO_LOCALIDADE"},
              localities);
    }

    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(300, 200);
        label = new QLabel("UF : ", host.get());
        combo = new zlv::LookupCombo(host.get());
        combo->setObjectName("combo");
        combo->setGeometry(16, 26, 57, 25);
        label->setBuddy(combo);
        query = new zlv::Query(host.get());
        query->setSql({"select UFE_SG, UFE_NO from LOG_FAIXA_UF", "ORDER BY UFE_SG"});
        source = new zlv::DataSource(query, host.get());
        combo->setListSource(source);
        combo->setKeyField("UFE_SG");
        combo->setListFields({"UFE_SG", "UFE_NO"});
        combo->setListWidth(180);
        combo->setEmptyValue("< nenhum >");
        query->open();

        QObject::connect(combo, &zlv::LookupCombo::dropDown, [this] {
            log << "dropDown";
            if (onDropDown) onDropDown();
        });
        QObject::connect(combo, &zlv::LookupCombo::clicked,
                         [this] { log << "click " + combo->value(); });
        QObject::connect(combo, &zlv::LookupCombo::changed,
                         [this] { log << "change " + combo->value(); });
        QObject::connect(source, &zlv::DataSource::dataChange, [this] {
            log << QString("row %1 value %2").arg(query->recNo()).arg(combo->value());
        });
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    void TearDown() override {
        if (combo->isListVisible()) combo->closeList();
        host.reset();
    }

    // Real events: a click on the box opens the list, a click on a row picks it.
    void clickBox() { QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(10, 10)); }
    void clickRow(int row) {
        ASSERT_TRUE(combo->isListVisible());
        QTableView *view = combo->listView();
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    void listKey(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(combo->listView(), key, mods);
    }

    // The picker over the localities of GO, one list column, keyed by the
    // sequence number.
    void useLocalities() {
        query->close();
        query->setSql({"SELECT LOC_NU_SEQUENCIAL, LOC_NO FROM LOG_LOCALIDADE",
                       "WHERE UFE_SG = 'GO'", "ORDER BY LOC_NO"});
        combo->setKeyField("LOC_NU_SEQUENCIAL");
        combo->setListFields({"LOC_NO"});
        combo->setListWidth(200);
        query->open();
    }
    QString currentListText() const {
        const QModelIndex current = combo->listView()->currentIndex();
        return current.isValid() ? current.data().toString() : QString("(none)");
    }

    std::unique_ptr<QWidget> host;
    QLabel *label = nullptr;
    zlv::LookupCombo *combo = nullptr;
    zlv::Query *query = nullptr;
    zlv::DataSource *source = nullptr;
    QStringList log;
    std::function<void()> onDropDown;
};

// The contract as a table: an interaction from a given value, and every
// notice it raises, in order. "row r value v" is the list source's row-changed
// notice, with the cursor's row and the picker's value at that moment.
TEST_F(LookupComboTest, EachInteractionRaisesItsNoticesInOrder) {
    struct Case {
        const char *name;
        QString start;
        bool clearOnDropDown;
        std::function<void(LookupComboTest &)> act;
        QStringList expected;
        QString endValue;
    };
    const QList<Case> cases = {
        {"mouse pick of another row",
         "",
         false,
         [](LookupComboTest &t) {
             t.clickBox();
             t.clickRow(3);
         },
         {"dropDown", "row 3 value MT", "click MT", "change MT"},
         "MT"},
        {"keyboard pick: F4, Down, Down, Enter",
         "",
         false,
         [](LookupComboTest &t) {
             QTest::keyClick(t.combo, Qt::Key_F4);
             t.listKey(Qt::Key_Down);
             t.listKey(Qt::Key_Down);
             t.listKey(Qt::Key_Return);
         },
         {"dropDown", "row 1 value DF", "click DF", "change DF"},
         "DF"},
        {"Alt+Down opens, Enter on the chosen row's neighbour",
         "DF",
         false,
         [](LookupComboTest &t) {
             QTest::keyClick(t.combo, Qt::Key_Down, Qt::AltModifier);
             t.listKey(Qt::Key_Down);
             t.listKey(Qt::Key_Enter);
         },
         {"dropDown", "row 2 value GO", "click GO", "change GO"},
         "GO"},
        {"pick the row the cursor is already on: row-changed still comes",
         "",
         false,
         [](LookupComboTest &t) {
             t.clickBox();
             t.clickRow(0);
         },
         {"dropDown", "row 0 value AC", "click AC", "change AC"},
         "AC"},
        {"pick the row already chosen: nothing",
         "SP",
         false,
         [](LookupComboTest &t) {
             t.clickBox();
             t.clickRow(4);
         },
         {"dropDown"},
         "SP"},
        {"Enter on the chosen row, the list opened on it: nothing",
         "GO",
         false,
         [](LookupComboTest &t) {
             QTest::keyClick(t.combo, Qt::Key_F4);
             t.listKey(Qt::Key_Return);
         },
         {"dropDown"},
         "GO"},
        {"the drop-down handler clears the value: the same row counts again",
         "SP",
         true,
         [](LookupComboTest &t) {
             t.clickBox();
             t.clickRow(4);
         },
         {"dropDown", "change ", "row 4 value SP", "click SP", "change SP"},
         "SP"},
        {"open then Esc: no pick",
         "DF",
         false,
         [](LookupComboTest &t) {
             t.clickBox();
             t.listKey(Qt::Key_Escape);
         },
         {"dropDown"},
         "DF"},
        {"open then F4 again: no pick",
         "DF",
         false,
         [](LookupComboTest &t) {
             QTest::keyClick(t.combo, Qt::Key_F4);
             t.listKey(Qt::Key_F4);
         },
         {"dropDown"},
         "DF"},
        {"open then click on the box: the list closes, no pick",
         "DF",
         false,
         [](LookupComboTest &t) {
             t.clickBox();
             t.clickBox();
         },
         {"dropDown"},
         "DF"},
        {"Enter with no row highlighted: no pick",
         "",
         false,
         [](LookupComboTest &t) {
             t.clickBox();
             t.listKey(Qt::Key_Return);
         },
         {"dropDown"},
         ""},
        {"set in code to another value: change only",
         "DF",
         false,
         [](LookupComboTest &t) { t.combo->setValue("MT"); },
         {"change MT"},
         "MT"},
        {"set in code to the same value: nothing",
         "DF",
         false,
         [](LookupComboTest &t) { t.combo->setValue("DF"); },
         {},
         "DF"},
        {"cleared in code: change only",
         "DF",
         false,
         [](LookupComboTest &t) { t.combo->clearValue(); },
         {"change "},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        combo->setValue(c.start);
        query->first();
        log.clear();
        onDropDown = c.clearOnDropDown ? std::function<void()>([this] { combo->clearValue(); })
                                       : std::function<void()>();
        c.act(*this);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(combo->value(), c.endValue);
        EXPECT_FALSE(combo->isListVisible());
    }
}

TEST_F(LookupComboTest, ListOpensOnlyWhenEnabledAndShowsDropDownCountRows) {
    combo->setEnabled(false);
    clickBox();
    QTest::keyClick(combo, Qt::Key_F4);
    EXPECT_FALSE(combo->isListVisible());
    EXPECT_TRUE(log.isEmpty());

    combo->setEnabled(true);
    struct Case {
        int dropDownCount;
        int rows;
    };
    // Fewer rows than the count leave blank room; more scroll.
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{8, 8}}) {
        SCOPED_TRACE(c.dropDownCount);
        combo->setDropDownCount(c.dropDownCount);
        clickBox();
        ASSERT_TRUE(combo->isListVisible());
        EXPECT_EQ(combo->listVisibleRows(), c.rows);
        EXPECT_EQ(combo->listView()->model()->rowCount(), 5);
        EXPECT_EQ(combo->listView()->window()->width(), 180);
        listKey(Qt::Key_Escape);
    }
}

TEST_F(LookupComboTest, DropDownHandlerRunsBeforeTheListIsBuilt) {
    // The handler changes the row count and re-runs the query for other rows:
    // the list that opens shows both changes.
    onDropDown = [this] {
        combo->setDropDownCount(2);
        query->close();
        query->setSql(
            {"select UFE_SG, UFE_NO from LOG_FAIXA_UF", "WHERE UFE_SG > 'F'", "ORDER BY UFE_SG"});
        query->open();
    };
    clickBox();
    ASSERT_TRUE(combo->isListVisible());
    EXPECT_EQ(combo->listVisibleRows(), 2);
    ASSERT_EQ(combo->listView()->model()->rowCount(), 3);
    EXPECT_EQ(combo->listView()->model()->index(0, 1).data().toString(),
              QString::fromUtf8("Goiás"));
    clickRow(2);
    EXPECT_EQ(combo->value(), "SP");
    EXPECT_EQ(query->recNo(), 2);
}

TEST_F(LookupComboTest, ClosedListQueryGivesOneEmptyRowAndNoPick) {
    query->close();
    clickBox();
    ASSERT_TRUE(combo->isListVisible());
    EXPECT_EQ(combo->listVisibleRows(), 1);
    EXPECT_EQ(combo->listView()->model()->rowCount(), 0);
    listKey(Qt::Key_Down);
    listKey(Qt::Key_Return);
    EXPECT_FALSE(combo->isListVisible());
    EXPECT_EQ(log, QStringList{"dropDown"});
    EXPECT_EQ(combo->value(), "");
}

TEST_F(LookupComboTest, BoxShowsTheChosenRowAndTheHintAndIsNamedByItsCaption) {
    EXPECT_EQ(combo->displayText(), "< nenhum >");
    combo->setValue("SP");
    EXPECT_EQ(combo->displayText(), "SP");
    combo->setDisplayField("UFE_NO");
    EXPECT_EQ(combo->displayText(), QString::fromUtf8("São Paulo"));
    // The value stays when the list closes; the box has nothing to show then.
    query->close();
    EXPECT_EQ(combo->value(), "SP");
    EXPECT_EQ(combo->displayText(), "");
    query->open();
    EXPECT_EQ(combo->displayText(), QString::fromUtf8("São Paulo"));

    combo->setHint("Escolha a Unidade Federativa.");
    EXPECT_EQ(combo->toolTip(), "Escolha a Unidade Federativa.");
    combo->setShowHint(false);
    EXPECT_EQ(combo->toolTip(), "");
    combo->setShowHint(true);
    EXPECT_EQ(combo->toolTip(), "Escolha a Unidade Federativa.");

    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(combo);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    EXPECT_EQ(a->text(QAccessible::Name), "UF : ");
    EXPECT_EQ(a->text(QAccessible::Value), QString::fromUtf8("São Paulo"));
}

TEST_F(LookupComboTest, TextHandlerOfTheListFieldsIsUsed) {
    query->close();
    query->setOnGetText("UFE_NO",
                        [](const zlv::Field &, const QString &raw) { return raw.toUpper(); });
    query->open();
    clickBox();
    EXPECT_EQ(combo->listView()->model()->index(1, 1).data().toString(), "DISTRITO FEDERAL");
    listKey(Qt::Key_Escape);
}

// The list follows the pointer only when the pointer moves. A pointer left
// where the list drops down gets move notices at the same place when the
// list scrolls under it (typing scrolls it): those must not change the row
// that Enter picks.
TEST_F(LookupComboTest, PointerAtRestOverTheListNeverChangesTheRow) {
    useLocalities();
    combo->setDropDownCount(3);
    QTableView *view = combo->listView();
    QWidget *viewport = view->viewport();
    // Where the second row will be, then the pointer put there before the
    // list opens again, as a user leaves it after a click on the box.
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(combo->isListVisible());
    const QPoint rest = view->visualRect(view->model()->index(1, 0)).center();
    const QPoint restGlobal = viewport->mapToGlobal(rest);
    listKey(Qt::Key_Escape);
    QCursor::setPos(restGlobal);
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(combo->isListVisible());
    ASSERT_EQ(viewport->mapToGlobal(rest), restGlobal);
    QTest::mouseMove(viewport, rest);  // the notice a window gets under a resting pointer
    EXPECT_EQ(currentListText(), "(none)");

    log.clear();
    QTest::keyClicks(view, "ita");  // scrolls the list under the pointer
    EXPECT_EQ(currentListText(), QString::fromUtf8("Itaberaí"));
    QTest::mouseMove(viewport, rest);
    QHoverEvent hover(QEvent::HoverMove, rest, viewport->mapToGlobal(rest), rest);
    QCoreApplication::sendEvent(viewport, &hover);
    EXPECT_EQ(currentListText(), QString::fromUtf8("Itaberaí"));
    listKey(Qt::Key_Return);
    EXPECT_EQ(log, (QStringList{"row 9 value 10", "click 10", "change 10"}));

    // A real movement does move the row.
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(combo->isListVisible());
    const QModelIndex top = view->indexAt(QPoint(5, 2));
    const QModelIndex below = view->model()->index(top.row() + 2, 0);
    QTest::mouseMove(viewport, view->visualRect(below).center());
    EXPECT_EQ(view->currentIndex().row(), below.row());
    listKey(Qt::Key_Return);
    EXPECT_EQ(combo->value(), QString::number(below.row() + 1));
}

// Type to jump: every key counts, from the first one after the list opens;
// accents and case do not matter; a text found inside a name is found too;
// one letter typed again steps through the names that begin with it.
TEST_F(LookupComboTest, TypingJumpsToTheNameWhateverItsAccentsAndCase) {
    useLocalities();
    struct Case {
        const char *typed;
        const char *current;
    };
    const Case cases[] = {
        {"agua", "Água Boa"},     {"AGUA L", "Água Limpa"},
        {"eri", "Érico Cardoso"}, {"goiania", "Goiânia"},
        {"a", "Abadiânia"},       {"aaa", "Água Limpa"},
        {"limpa", "Água Limpa"},  {"vila b", "Vila Boa"},
        {"j", "Jataí"},           {"ÁGUA BOA", "Água Boa"},
        {"kw", "(none)"},         {"bela vista de goias", "Bela Vista de Goiás"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::keyClick(combo, Qt::Key_F4);
        ASSERT_TRUE(combo->isListVisible());
        QTest::keyClicks(combo->listView(), QString::fromUtf8(c.typed));
        EXPECT_EQ(currentListText(), QString::fromUtf8(c.current));
        if (QString::fromUtf8(c.current) != "(none)") {
            EXPECT_TRUE(combo->listView()->selectionModel()->isRowSelected(
                combo->listView()->currentIndex().row(), {}));
        }
        listKey(Qt::Key_Escape);
    }

    // Keys that reach the box while its list is open count as well, and
    // Enter picks the row they found.
    QTest::keyClick(combo, Qt::Key_F4);
    log.clear();
    QTest::keyClicks(combo, "anap");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_FALSE(combo->isListVisible());
    EXPECT_EQ(log, (QStringList{"row 4 value 5", "click 5", "change 5"}));
    EXPECT_EQ(combo->displayText(), QString::fromUtf8("Anápolis"));
}

TEST_F(LookupComboTest, HomeAndEndGoToTheFirstAndLastRow) {
    useLocalities();
    combo->setDropDownCount(4);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *picked;
    };
    const Case cases[] = {{Qt::Key_End, {}, "Vila Boa"},
                          {Qt::Key_Home, {}, "Abadiânia"},
                          {Qt::Key_End, Qt::ControlModifier, "Vila Boa"},
                          {Qt::Key_Home, Qt::ControlModifier, "Abadiânia"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picked);
        combo->clearValue();
        QTest::keyClick(combo, Qt::Key_F4);
        ASSERT_TRUE(combo->isListVisible());
        listKey(Qt::Key_Down);
        listKey(Qt::Key_Down);
        listKey(c.key, c.mods);
        EXPECT_EQ(currentListText(), QString::fromUtf8(c.picked));
        listKey(Qt::Key_Return);
        EXPECT_FALSE(combo->isListVisible());
        EXPECT_EQ(combo->displayText(), QString::fromUtf8(c.picked));
    }
}

// What a screen reader is told: the picker's value is the text it shows,
// also as text; the open list is a list whose children are its rows, the
// current one selected and focused. (The notices themselves need the real
// accessibility bus: the AT-SPI test hears them.)
TEST_F(LookupComboTest, ScreenReaderReadsTheValueAndTheListRows) {
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(combo);
    ASSERT_TRUE(box && box->textInterface());
    EXPECT_EQ(box->textInterface()->text(0, -1), "< nenhum >");

    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(combo->isListVisible());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(combo->listView());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "UF : ");
    EXPECT_EQ(box->child(0), list);
    ASSERT_EQ(list->childCount(), 5);
    QStringList rows;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), list);
        rows << row->text(QAccessible::Name);
    }
    EXPECT_EQ(rows, (QStringList{"AC Acre", "DF Distrito Federal", QString::fromUtf8("GO Goiás"),
                                 "MT Mato Grosso", QString::fromUtf8("SP São Paulo")}));

    listKey(Qt::Key_Down);
    listKey(Qt::Key_Down);
    listKey(Qt::Key_Down);
    EXPECT_TRUE(list->child(2)->state().selected);
    EXPECT_TRUE(list->child(2)->state().focused);
    EXPECT_FALSE(list->child(1)->state().selected);
    listKey(Qt::Key_Return);
    EXPECT_EQ(box->text(QAccessible::Value), "GO");
    EXPECT_EQ(box->textInterface()->text(0, box->textInterface()->characterCount()), "GO");

    combo->setDisplayField("UFE_NO");
    combo->setValue("SP");
    EXPECT_EQ(box->textInterface()->text(0, -1), QString::fromUtf8("São Paulo"));
    // The list's rows are read anew after the list query re-runs.
    query->close();
    query->open();
    QTest::keyClick(combo, Qt::Key_F4);
    EXPECT_EQ(list->childCount(), 5);
    EXPECT_EQ(list->child(4)->text(QAccessible::Name), QString::fromUtf8("SP São Paulo"));
    listKey(Qt::Key_Escape);
}

}  // namespace
