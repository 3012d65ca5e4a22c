// The two base lookup screens: the UF / locality cascade driven by mouse and
// keys, Esc and close-means-destroy, the outer height, and the way descendant
// screens extend the handlers.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

#include "zlvConsultaLoc.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenTest.h"
#include "zlvSuiteFixture.h"
#include "zlvTestSupport.h"

namespace {

// Localities per UF: AC none, DF 3, GO 7, MT 9, SP 250 (past the cap).
struct UfRows {
    const char *uf;
    int localities;
};
// The counts sit around the list limit of 8 rows: GO needs 7 + 1 = 8 and just fits, MT would need
// 10 and is cut.
const UfRows kUfs[] = {{"AC", 0}, {"DF", 3}, {"GO", 7}, {"MT", 9}, {"SP", 250}};

QString localityName(const QString &uf, int i) {
    // Padded to three digits so that text order equals number order: "002" sorts before "010",
    // where plain "2" would come after "10".
    return QString("%1 Localidade %2").arg(uf).arg(i, 3, 10, QChar('0'));
}

class ScreensBaseTest : public zlv::test::SuiteFixture<ScreensBaseTest> {
public:
    static void fill(zlv::test::Fixture &f) {
        QList<QVariantList> ufs, locs;
        // Runs on across the UFs, so the keys stay unique in the whole table: DF takes 1 to 3 and
        // GO goes on from 4.
        int seq = 1;
        for (const UfRows &u : kUfs) {
            ufs << QVariantList{QString::fromLatin1(u.uf),
                                QString("Estado %1").arg(QLatin1String(u.uf))};
            // Inserted in reverse so that only ORDER BY gives name order.
            for (int i = u.localities; i >= 1; --i)
                locs << QVariantList{seq++, u.uf, localityName(QLatin1String(u.uf), i)};
        }
        f.add("LOG_FAIXA_UF", {"UFE_SG", "UFE_NO"}, ufs);
        f.add("LOG_LOCALIDADE", {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO"}, locs);
    }

    void SetUp() override {
        // Created before the screen, so that messages raised while it is built and shown are
        // recorded too.
        recorder = std::make_unique<zlv::MessageRecorder>();
        screen = new TfrmConsultaLocal;
        // An extra box for the tests to type into, to see when the screen empties its edit boxes.
        // The screen is its parent and deletes it; added before show, it becomes visible together
        // with the window.
        edit = new QLineEdit(screen);
        edit->setGeometry(10, 100, 100, 20);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        uf = zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo1");
        loc = zlv::test::control<zlv::LookupCombo>(screen, "RxDBLookupCombo2");
    }
    void TearDown() override {
        // Null when a test has already closed the screen, and deleting null does nothing. The
        // recorder goes last, so it outlives the window.
        delete screen.data();
        recorder.reset();
    }

    // Opens a picker's list with a click and clicks the row whose first
    // column reads `text`.
    void pick(zlv::LookupCombo *combo, const QString &text) {
        QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(combo->isListVisible());
        QTableView *view = combo->listView();
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex index = view->model()->index(r, 0);
            if (index.data().toString() == text) {
                // The row must be in view before its rectangle is used; in SP's long list a row
                // further down would otherwise lie outside the viewport and the click would miss.
                view->scrollTo(index);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                                  view->visualRect(index).center());
                ASSERT_FALSE(combo->isListVisible());
                return;
            }
        }
        FAIL() << "no row " << text.toStdString();
    }
    // Opens a list and leaves it without a choice, which separates the effects of opening from
    // those of picking.
    void dropDownAndEscape(zlv::LookupCombo *combo) {
        QTest::keyClick(combo, Qt::Key_F4);
        ASSERT_TRUE(combo->isListVisible());
        QTest::keyClick(combo->listView(), Qt::Key_Escape);
        ASSERT_FALSE(combo->isListVisible());
    }

    std::unique_ptr<zlv::MessageRecorder> recorder;
    // Becomes null by itself when the window is destroyed, which is how the closing tests notice
    // it.
    QPointer<TfrmConsultaLocal> screen;
    // These three point into the screen made by SetUp. They dangle once it is destroyed, so tests
    // that build another screen look its controls up again.
    QLineEdit *edit = nullptr;
    zlv::LookupCombo *uf = nullptr;
    zlv::LookupCombo *loc = nullptr;
};

TEST_F(ScreensBaseTest, ShownWithUfListLoadedAndNothingChosen) {
    EXPECT_TRUE(zlv::test::control<zlv::Query>(screen, "qryLogFaixaUF")->active());
    EXPECT_EQ(zlv::test::control<zlv::Query>(screen, "qryLogFaixaUF")->recordCount(), 5);
    EXPECT_EQ(
        zlv::test::control<zlv::Query>(screen, "qryLogFaixaUF")->fieldByName("UFE_SG")->asString(),
        "AC");
    EXPECT_TRUE(zlv::test::control<zlv::Query>(screen, "qryLogLocalidade")->active());
    // Open but without rows, because no UF is chosen yet. This differs from the state after the UF
    // list has been opened, when the query is closed.
    EXPECT_EQ(zlv::test::control<zlv::Query>(screen, "qryLogLocalidade")->recordCount(), 0);
    EXPECT_EQ(uf->value(), "");
    EXPECT_EQ(loc->value(), "");
    EXPECT_FALSE(loc->isEnabled());
    EXPECT_EQ(loc->displayText(), "< escolha a Localidade >");
    EXPECT_TRUE(recorder->messages.isEmpty());
}

// UF pick reloads the localities (at most 200, by name); the locality list
// then opens with QtdeLinhasLista rows: count + 1, at most 8.
TEST_F(ScreensBaseTest, UfPickLoadsLocalitiesAndSizesTheirList) {
    struct Case {
        const char *uf;
        int loaded;
        int listRows;
    };
    // The cases share one screen, so each pick must replace the rows of the previous UF. List rows
    // are loaded + 1, cut at 8: 0 gives 1, 3 gives 4, 9 gives 8.
    const Case cases[] = {{"AC", 0, 1}, {"DF", 3, 4}, {"GO", 7, 8}, {"MT", 9, 8}, {"SP", 200, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uf);
        pick(uf, QLatin1String(c.uf));
        EXPECT_EQ(uf->value(), QString::fromLatin1(c.uf));
        EXPECT_EQ(uf->toolTip(), "Escolha a Unidade Federativa.");
        EXPECT_TRUE(loc->isEnabled());
        EXPECT_EQ(loc->value(), "");
        zlv::Query *q = zlv::test::control<zlv::Query>(screen, "qryLogLocalidade");
        ASSERT_TRUE(q->active());
        ASSERT_EQ(q->recordCount(), c.loaded);
        for (q->first(); !q->eof(); q->next())
            ASSERT_EQ(q->fieldByName("UFE_SG")->asString(), QString::fromLatin1(c.uf));
        if (c.loaded > 0) {
            // The loop above left the query past its last row, so it is moved back before reading.
            q->first();
            EXPECT_EQ(q->fieldByName("LOC_NO")->asString(), localityName(QLatin1String(c.uf), 1));
            // For SP this must be name 200, although 250 rows exist and they were inserted from
            // 250 down. So the rows are sorted before the cap is applied, not after.
            q->last();
            EXPECT_EQ(q->fieldByName("LOC_NO")->asString(),
                      localityName(QLatin1String(c.uf), c.loaded));
        }

        QTest::keyClick(loc, Qt::Key_F4);
        ASSERT_TRUE(loc->isListVisible());
        EXPECT_EQ(loc->dropDownCount(), c.listRows);
        EXPECT_EQ(loc->listVisibleRows(), c.listRows);
        // Opening the list takes the hint away; it returns with a pick.
        EXPECT_EQ(loc->toolTip(), "");
        QTest::keyClick(loc->listView(), Qt::Key_Escape);
    }
    EXPECT_TRUE(recorder->messages.isEmpty());
}

TEST_F(ScreensBaseTest, LocalityPickAndEveryClearEmptiesTheEditBoxes) {
    pick(uf, "DF");
    edit->setText("typed");
    pick(loc, localityName("DF", 2));
    EXPECT_EQ(loc->displayText(), localityName("DF", 2));
    EXPECT_FALSE(loc->value().isEmpty());
    EXPECT_EQ(loc->toolTip(), "Escolha a Localidade ");
    // This pick also opened the list, so the check does not tell which of the two steps emptied
    // the box. The steps below test them separately.
    EXPECT_EQ(edit->text(), "");

    // Opening the locality list clears the value: the edit boxes empty again
    // and picking the same locality still counts as a new choice.
    edit->setText("typed");
    QTest::keyClick(loc, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(loc->value(), "");
    EXPECT_EQ(edit->text(), "");
    // The first Down lands on name 001, the second on 002, which Return then picks.
    QTest::keyClick(loc->listView(), Qt::Key_Down);
    QTest::keyClick(loc->listView(), Qt::Key_Down);
    // Typed again with the list already open, so that the pick itself must empty the box.
    edit->setText("typed");
    QTest::keyClick(loc->listView(), Qt::Key_Return);
    EXPECT_EQ(loc->displayText(), localityName("DF", 2));
    EXPECT_EQ(edit->text(), "");
}

TEST_F(ScreensBaseTest, PickingTheSameUfAgainReloadsAndClearsTheLocality) {
    pick(uf, "GO");
    pick(loc, localityName("GO", 5));
    ASSERT_FALSE(loc->value().isEmpty());
    int reloads = 0;
    // Connected after the first GO pick, so the counter sees just the second one.
    QObject::connect(zlv::test::control<zlv::Query>(screen, "qryLogLocalidade"),
                     &zlv::Query::afterOpen, [&] { ++reloads; });
    pick(uf, "GO");
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(loc->value(), "");
    EXPECT_EQ(zlv::test::control<zlv::Query>(screen, "qryLogLocalidade")->recordCount(), 7);
}

// The open locality list follows the UF list's current row: moved in code
// with the picker's value (as a master-detail link would), the locality
// list is re-run at once for the UF, without its picker being opened.
TEST_F(ScreensBaseTest, OpenLocalityListFollowsTheUfListsCurrentRow) {
    pick(uf, "DF");
    auto *ufs = screen->findChild<zlv::Query *>("qryLogFaixaUF");
    auto *localities = screen->findChild<zlv::Query *>("qryLogLocalidade");
    ASSERT_TRUE(ufs && localities);
    ASSERT_TRUE(localities->active());
    ASSERT_EQ(localities->recordCount(), 3);
    int reruns = 0;
    QObject::connect(localities, &zlv::Query::afterOpen, [&] { ++reruns; });
    for (const char *code : {"GO", "MT", "AC"}) {
        SCOPED_TRACE(code);
        // Sets the picker's value, while the query's current row is moved separately below.
        uf->setValue(code);
        // Stays -1 when the code is not found; the ASSERT after the loop then stops before moveTo
        // gets a bad row.
        int row = -1;
        for (int r = 0; r < ufs->recordCount(); ++r)
            if (ufs->valueAt(r, ufs->fieldByName("UFE_SG")->index()).toString() == code) row = r;
        ASSERT_GE(row, 0);
        // Reset after setValue, so that a rerun counted below comes from moving the row.
        reruns = 0;
        ufs->moveTo(row);
        EXPECT_GE(reruns, 1);
        ASSERT_TRUE(localities->active());
        // The expected count comes straight from kUfs. That works because 7, 9 and 0 all lie under
        // the cap of 200; SP would need 200 instead of 250.
        int rows = 0;
        for (const UfRows &u : kUfs)
            if (QLatin1String(u.uf) == QLatin1String(code)) rows = u.localities;
        EXPECT_EQ(localities->recordCount(), rows);
        for (localities->first(); !localities->eof(); localities->next())
            EXPECT_EQ(localities->fieldByName("UFE_SG")->asString(), code);
        EXPECT_FALSE(loc->isListVisible());
    }
    EXPECT_TRUE(recorder->messages.isEmpty());
}

TEST_F(ScreensBaseTest, OpeningTheUfListWithoutAPickClearsEveryChoice) {
    pick(uf, "DF");
    pick(loc, localityName("DF", 1));
    edit->setText("typed");

    dropDownAndEscape(uf);
    EXPECT_EQ(uf->value(), "");
    EXPECT_EQ(loc->value(), "");
    EXPECT_EQ(edit->text(), "");
    // Closed, not merely empty, so the locality list below has to cope with a query that has no
    // result at all.
    EXPECT_FALSE(zlv::test::control<zlv::Query>(screen, "qryLogLocalidade")->active());
    EXPECT_EQ(uf->toolTip(), "");  // comes back only with a pick
    // Here the locality picker stays enabled, unlike on the operational-unit screen, where opening
    // the UF list disables it.
    EXPECT_TRUE(loc->isEnabled());

    // The locality list of a closed query: one empty row, no error.
    QTest::mouseClick(loc, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(loc->isListVisible());
    EXPECT_EQ(loc->listVisibleRows(), 1);
    EXPECT_EQ(loc->listView()->model()->rowCount(), 0);
    // Return with no row to take must leave the value empty.
    QTest::keyClick(loc->listView(), Qt::Key_Return);
    EXPECT_EQ(loc->value(), "");
    EXPECT_TRUE(recorder->messages.isEmpty());
}

TEST_F(ScreensBaseTest, EscFechaAndCloseBoxDestroyTheScreen) {
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));

    // Esc with a list open closes only the list.
    QTest::keyClick(uf, Qt::Key_F4);
    QTest::keyClick(uf->listView(), Qt::Key_Escape);
    // Delivers any pending delete first; otherwise a screen closed by mistake would still seem
    // alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(screen.isNull());

    QTest::keyClick(edit, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());

    // The screen from SetUp is gone by now, so each round builds its own and closes it in a
    // different way.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "Fechar" : "close box");
        screen = new TfrmConsultaLocal;
        screen->show();
        if (how == 0)
            QTest::mouseClick(zlv::test::control<QPushButton>(screen, "btnFechar"), Qt::LeftButton);
        else
            screen->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(screen.isNull());
    }
}

TEST_F(ScreensBaseTest, OuterHeightIncludesTheFrame) {
    auto fresh = std::make_unique<TfrmConsultaLocal>();
    // The unique_ptr owns this window; deletion on close as well would free it twice.
    fresh->setAttribute(Qt::WA_DeleteOnClose, false);
    zlv::setOuterHeight(fresh.get(), 221);
    // Checked before and after show, because the real frame is known just once the window is on
    // screen, and the height must hold in both states.
    EXPECT_EQ(zlv::outerHeight(fresh.get()), 221);
    fresh->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.get()));
    EXPECT_EQ(fresh->frameGeometry().height(), 221);
    EXPECT_EQ(zlv::outerHeight(fresh.get()), 221);
    zlv::setOuterHeight(fresh.get(), 268);
    EXPECT_EQ(fresh->frameGeometry().height(), 268);
    EXPECT_EQ(fresh->width(), 543);  // still fixed-size, width unchanged
    // Equal limits mean that the user cannot change the height: the setter has to move both along
    // with it.
    EXPECT_EQ(fresh->minimumHeight(), fresh->maximumHeight());
}

// A descendant written as the header says: the overrides run, base first,
// FormShow once on the first show, and a destroyed window empties only the
// reference that points at it.
QStringList trace;

class Child : public TfrmConsultaLocal {
protected:
    void FormShow() override {
        TfrmConsultaLocal::FormShow();
        // Written after the base handler ran, so "open=1" proves that the base had already opened
        // the query. Calling the base last would record a different state.
        trace << QString("FormShow locality open=%1").arg(qryLogLocalidade->active());
    }
    void RxDBLookupCombo1Click() override {
        TfrmConsultaLocal::RxDBLookupCombo1Click();
        trace << QString("Click locality enabled=%1").arg(RxDBLookupCombo2->isEnabled());
    }
};

// Adds no behaviour; a separate type gives it a reference of its own beside Child's.
class GrandChild : public Child {};

QPointer<Child> childReference;
QPointer<GrandChild> grandChildReference;

TEST_F(ScreensBaseTest, DescendantsExtendTheHandlersAndEmptyOnlyTheirOwnReference) {
    // The trace is global and keeps entries from earlier windows, so it is emptied before each
    // part.
    trace.clear();
    childReference = new Child;
    grandChildReference = new GrandChild;
    // A second pointer to the same window, to compare childReference with after the other window
    // is deleted.
    const QPointer<Child> child = childReference;
    // Shown twice with a hide between, yet a single FormShow entry is expected.
    child->show();
    child->hide();
    child->show();
    EXPECT_EQ(trace, QStringList{"FormShow locality open=1"});

    trace.clear();
    pick(zlv::test::control<zlv::LookupCombo>(child, "RxDBLookupCombo1"), "DF");
    EXPECT_EQ(trace, QStringList{"Click locality enabled=1"});

    delete grandChildReference.data();
    EXPECT_EQ(grandChildReference, nullptr);
    EXPECT_EQ(childReference, child.data());  // another window's reference stays

    child->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(child.isNull());
    EXPECT_EQ(childReference, nullptr);
}

TEST_F(ScreensBaseTest, ErrorWhileShowingGoesToTheDefaultHandler) {
    zlv::Connection *shared = zlv::sharedConnection();
    // Without a shared connection the queries fail to open while the window is shown, which
    // provokes the error.
    zlv::setSharedConnection(nullptr);
    auto broken = std::make_unique<TfrmConsultaLocal>();
    broken->setAttribute(Qt::WA_DeleteOnClose, false);
    broken->show();
    // Restored before the first check: a failing ASSERT returns at once and would leave the
    // following tests without a connection.
    zlv::setSharedConnection(shared);
    ASSERT_EQ(recorder->messages.size(), 1);
    EXPECT_EQ(recorder->messages[0].caption, QString::fromUtf8(zlv::kApplicationTitle));
    // The error is reported once and does not keep the window from appearing.
    EXPECT_TRUE(broken->isVisible());
}

}  // namespace
