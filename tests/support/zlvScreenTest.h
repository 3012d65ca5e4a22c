// The fixture the lookup screen tests share: the suite's database, built
// once from the rows its `static void fill(Fixture &)` adds (SuiteFixture),
// and a fresh screen for every test, opened as the navigation opens it, its
// controls found by objectName, and on the way out destroyed with its global
// reference checked empty. A suite says only what differs:
//
//   class BairroTest : public zlv::test::ScreenTest<TfrmConsultaBairro, BairroTest> {
//   public:
//       BairroTest() : ScreenTest(frmConsultaBairro) {}
//       static void fill(zlv::test::Fixture &f) { ... }
//       void SetUp() override { openScreen(false); }
//       void TearDown() override { destroyScreen(); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvSuiteFixture.h"

namespace zlv::test {

// The control of a screen that has this objectName and kind. A missing one
// fails the test at once, by name, instead of a null pointer further on.
template <typename T>
T *control(const QObject *screen, const char *name) {
    T *found = screen ? screen->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!found) {
        const std::string what = std::string("no ") + T::staticMetaObject.className() + " named " +
                                 name + " on the screen";
        ADD_FAILURE() << what;
        throw std::runtime_error(what);
    }
    return found;
}

// Screen: the screen's class; Suite: the test suite itself.
template <typename Screen, typename Suite>
class ScreenTest : public SuiteFixture<Suite> {
protected:
    // reference: the screen's global reference, which the navigation sets.
    explicit ScreenTest(QPointer<Screen> &reference) : m_reference(reference) {}

    // Creates the screen, sets its reference and shows it (its FormShow
    // runs); with activate it is then the active window.
    void openScreen(bool activate) {
        screen = new Screen();
        m_reference = screen;
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.data()));
        if (activate) {
            screen->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(screen.data()));
        }
    }

    // Destroys the screen, an open list closed first, and checks that its
    // reference emptied itself.
    void destroyScreen() {
        if (screen) {
            for (auto *combo : screen->template findChildren<zlv::LookupCombo *>())
                if (combo->isListVisible()) combo->closeList();
            delete screen.data();
        }
        EXPECT_EQ(m_reference, nullptr);
    }

    // The objectNames the focus passes through from start, one Tab after
    // another: start's and then those of steps - 1 more controls. The one it
    // rests on after the last Tab goes to *landed.
    static QStringList tabWalk(QWidget *start, int steps, QWidget **landed = nullptr) {
        QStringList order;
        QWidget *w = start;
        for (int i = 0; i < steps && w; ++i) {
            order << w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
            if (!w) ADD_FAILURE() << "no control has the focus after Tab " << i + 1;
        }
        if (landed) *landed = w;
        return order;
    }

    // Each caption (a label by objectName) names its control as its buddy.
    void expectBuddies(const QList<QPair<const char *, QWidget *>> &buddies) const {
        for (const auto &[name, control] : buddies)
            EXPECT_EQ(child<QLabel>(name)->buddy(), control) << name;
    }

    void expectNoMessages() const {
        EXPECT_TRUE(recorder.messages.isEmpty())
            << (recorder.messages.isEmpty() ? "" : recorder.messages.first().text.toStdString());
    }

    template <typename T = QWidget>
    T *child(const char *name) const {
        return control<T>(screen.data(), name);
    }

    zlv::MessageRecorder recorder;
    QPointer<Screen> screen;

private:
    QPointer<Screen> &m_reference;
};

}  // namespace zlv::test
