// Navigation from the main window: menu entries, toolbar and shortcuts open
// one window per screen, from every window, and nothing while the about
// window is modal; help pages open through the URL seam; Sair ends all.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "zlvAbout.h"
#include "zlvConsulta.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvScreenTest.h"
#include "zlvSuiteFixture.h"
#include "zlvTelaPrincipal.h"
#include "zlvTestSupport.h"
#include "zlv_Global.h"

namespace {

// Drives a real main window with synthetic keys, clicks and triggered actions, then judges the
// outcome by which top-level windows are visible under these object names and by the messages and
// URLs the recorder caught. The suite shares one fixture and makes its folder the program's
// directory, while every test gets its own recorder and main window. Closed screens are deleted
// through posted events, so a test flushes those before it checks that a screen is gone. Teardown
// destroys the lookup screens before the main window, and the recorder last.
const char *const kScreens[] = {"frmConsultaLogradouro",
                                "frmConsultaBairro",
                                "frmConsultaCEP",
                                "frmConsultaGrandeUsuario",
                                "frmConsultaUnidadeOperacional",
                                "frmConsultaCxaPostal",
                                "frmConsultaCPC",
                                "frmConsultaFaixaCEP"};

// A hidden window counts as absent, so a screen that was closed but not yet deleted is not found.
// With duplicates the first match is returned; use windowsNamed to detect them.
QWidget *screenNamed(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return w;
    }
    return nullptr;
}

// Each match adds 1 through the bool result of the comparison. A result of 0 means the screen did
// not open, and 2 means a second copy was made instead of the first being raised.
int windowsNamed(const QString &name) {
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->objectName() == name && w->isVisible();
    return n;
}

// Qt holds deleteLater() requests until control returns to an event loop, which a test body does
// not do by itself. Sending the DeferredDelete events by hand, for every receiver, destroys the
// objects now, so a QPointer to them reads null on the next line.
void processDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class NavigationTest : public zlv::test::SuiteFixture<NavigationTest> {
public:
    // Two states are enough here: the tests only need a value such as GO that a state picker can
    // hold and that differs from its empty start.
    static void fill(zlv::test::Fixture &f) {
        f.add("LOG_FAIXA_UF", {"UFE_SG", "UFE_NO"}, {{"DF", "Distrito Federal"}, {"GO", "Goiás"}});
    }
    // While the suite runs the program's directory is the fixture's.
    static void SetUpTestSuite() {
        // The base class goes first because fixture().dir() is read two lines below.
        SuiteFixture::SetUpTestSuite();
        s_oldDir = DirAplicacao();
        setDirAplicacao(fixture().dir() + "/");
    }
    static void TearDownTestSuite() {
        // The reverse of the setup: the old directory is back before the base class takes the
        // fixture down.
        setDirAplicacao(s_oldDir);
        SuiteFixture::TearDownTestSuite();
    }

    void SetUp() override {
        // Made before the window, so that it already exists while the window starts up.
        recorder = std::make_unique<zlv::MessageRecorder>();
        main = std::make_unique<TfrmTelaPrincipal>();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        ASSERT_FALSE(main->terminationRequested());
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }
    void TearDown() override {
        zlv::destroyLookupScreens();
        // The screens' pending deletions run while the main window and the recorder still exist.
        processDeletes();
        main.reset();
        recorder.reset();
    }

    // A key pressed in a window, as the user would: to its focus widget.
    static void press(QWidget *window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);  // the shortcuts do not depend on it
        // QWidget::focusWidget() is the child this window remembers as focused, even when the
        // window is not the active one. A window with no such child gets the key itself.
        QWidget *target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    }

    static QString s_oldDir;
    std::unique_ptr<zlv::MessageRecorder> recorder;
    std::unique_ptr<TfrmTelaPrincipal> main;
};

QString NavigationTest::s_oldDir;

// Each shortcut, each toolbar button and each menu entry opens its screen.
TEST_F(NavigationTest, EveryEntryOpensItsScreenAndAllEightStayOpen) {
    struct Entry {
        const char *screen;
        int key;
        Qt::KeyboardModifiers mods;
        const char *button;
        const char *tooltip;
        const char *action;
    };
    // The letter alone does not identify a screen: Ctrl+P opens frmConsultaCxaPostal and Alt+P
    // opens frmConsultaCPC. The modifier has to travel with the key.
    const Entry entries[] = {
        {"frmConsultaLogradouro", Qt::Key_L, Qt::ControlModifier, "SpeedButton7",
         "Localidade/Logradouro", "mniLogradouro"},
        {"frmConsultaBairro", Qt::Key_B, Qt::ControlModifier, "SpeedButton1", "Bairro",
         "mniBairro"},
        {"frmConsultaCEP", Qt::Key_C, Qt::AltModifier, "SpeedButton4", "CEP", "mniCEP"},
        {"frmConsultaGrandeUsuario", Qt::Key_G, Qt::ControlModifier, "SpeedButton6",
         "Grande Usuário", "mniGrandeUsuario"},
        {"frmConsultaUnidadeOperacional", Qt::Key_U, Qt::ControlModifier, "SpeedButton8",
         "Unidade Operacional", "mniUnidOperacional"},
        {"frmConsultaCxaPostal", Qt::Key_P, Qt::ControlModifier, "SpeedButton2", "Caixa Postal",
         "mniCxaPostal"},
        {"frmConsultaCPC", Qt::Key_P, Qt::AltModifier, "SpeedButton3", "Caixa Postal Comunitária",
         "mniCPC"},
        {"frmConsultaFaixaCEP", Qt::Key_F, Qt::ControlModifier, "SpeedButton5", "Faixa de CEP",
         "mniFaixas"},
    };
    // Eight entries are tried in three ways, 24 openings in all. Each pass ends by destroying the
    // screens; otherwise the toolbar pass would find the windows left by the shortcuts and its
    // counts of 1 would prove nothing.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "shortcut" : way == 1 ? "toolbar" : "menu");
        for (const Entry &e : entries) {
            SCOPED_TRACE(e.screen);
            if (way == 0) {
                press(main.get(), e.key, e.mods);
            } else if (way == 1) {
                auto *b = main->findChild<QToolButton *>(QLatin1String(e.button));
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->toolTip(), QString::fromUtf8(e.tooltip));
                EXPECT_EQ(b->size(), QSize(33, 33));
                QTest::mouseClick(b, Qt::LeftButton);
            } else {
                auto *a = main->findChild<QAction *>(QLatin1String(e.action));
                ASSERT_NE(a, nullptr);
                a->trigger();
            }
            EXPECT_EQ(windowsNamed(QLatin1String(e.screen)), 1);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // Alt+C opened no menu
        }
        // All eight together, each once.
        for (const char *name : kScreens) EXPECT_EQ(windowsNamed(QLatin1String(name)), 1) << name;
        EXPECT_TRUE(recorder->messages.isEmpty());
        zlv::destroyLookupScreens();
        processDeletes();
    }
}

// The address lookup has its menu entry and shortcut (no toolbar button).
TEST_F(NavigationTest, TheAddressEntryOpensItsScreen) {
    ASSERT_NE(main->mniEndereco, nullptr);
    EXPECT_EQ(main->mniEndereco->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_TRUE(main->findChild<QMenu *>("Consulta1")->actions().contains(main->mniEndereco));
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "shortcut" : "menu");
        if (way == 0)
            press(main.get(), Qt::Key_E, Qt::ControlModifier);
        else
            main->mniEndereco->trigger();
        EXPECT_EQ(windowsNamed(QStringLiteral("frmConsultaEndereco")), 1);
        if (way == 1) main->mniEndereco->trigger();  // again: the same window comes forward
        EXPECT_EQ(windowsNamed(QStringLiteral("frmConsultaEndereco")), 1);
        EXPECT_TRUE(recorder->messages.isEmpty());
        zlv::destroyLookupScreens();
        processDeletes();
    }
}

TEST_F(NavigationTest, OpenScreenComesForwardUnchangedAndClosedOneComesBackFresh) {
    main->mniBairro->trigger();
    auto *bairro = qobject_cast<TfrmConsulta *>(screenNamed("frmConsultaBairro"));
    ASSERT_NE(bairro, nullptr);
    main->mniGrandeUsuario->trigger();
    QPointer<QWidget> grande = screenNamed("frmConsultaGrandeUsuario");
    ASSERT_FALSE(grande.isNull());
    // Marks this window: a screen built anew starts with an empty picker, so finding GO later
    // shows that the same window came forward with its state kept.
    zlv::test::control<zlv::LookupCombo>(bairro, "RxDBLookupCombo1")->setValue("GO");

    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    main->mniBairro->trigger();
    EXPECT_EQ(screenNamed("frmConsultaBairro"), bairro);
    EXPECT_EQ(windowsNamed("frmConsultaBairro"), 1);
    EXPECT_EQ(zlv::test::control<zlv::LookupCombo>(bairro, "RxDBLookupCombo1")->value(), "GO");
    EXPECT_TRUE(QTest::qWaitForWindowActive(bairro));

    // Closing one screen leaves the other's window and reference alone.
    QPointer<QWidget> closed = bairro;
    bairro->close();
    processDeletes();
    // Closing has to delete the screen, not just hide it. From here on the plain pointer bairro
    // dangles and must not be used.
    ASSERT_TRUE(closed.isNull());
    main->mniGrandeUsuario->trigger();
    // If closing the other screen had also deleted this one, the QPointer would be null and could
    // not equal the window found here.
    EXPECT_EQ(screenNamed("frmConsultaGrandeUsuario"), grande.data());

    main->mniBairro->trigger();
    auto *fresh = qobject_cast<TfrmConsulta *>(screenNamed("frmConsultaBairro"));
    ASSERT_NE(fresh, nullptr);
    // The empty value is what proves a new window. Comparing addresses would not, since a new
    // object may be placed where the deleted one was.
    EXPECT_EQ(zlv::test::control<zlv::LookupCombo>(fresh, "RxDBLookupCombo1")->value(), "");
}

TEST_F(NavigationTest, ShortcutsWorkFromTheLookupScreens) {
    main->mniCxaPostal->trigger();
    QWidget *caixa = screenNamed("frmConsultaCxaPostal");
    ASSERT_NE(caixa, nullptr);
    // Puts the focus in a text box, so the shortcut is sent to a widget that handles keys of its
    // own.
    if (auto *edit = caixa->findChild<QLineEdit *>()) edit->setFocus();

    press(caixa, Qt::Key_B, Qt::ControlModifier);
    QWidget *bairro = screenNamed("frmConsultaBairro");
    ASSERT_NE(bairro, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(bairro));

    // Also with a picker's list open: the list closes, the screen comes forward.
    bairro->close();
    processDeletes();
    auto *ufPicker = caixa->findChild<zlv::LookupCombo *>("RxDBLookupCombo1");
    ASSERT_NE(ufPicker, nullptr);
    QTest::keyClick(ufPicker, Qt::Key_F4);
    ASSERT_TRUE(ufPicker->isListVisible());
    // Sent to the list rather than to the picker, because the open list is what holds the focus.
    QTest::keyClick(ufPicker->listView(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(ufPicker->isListVisible());
    bairro = screenNamed("frmConsultaBairro");
    ASSERT_NE(bairro, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(bairro));

    // Alt+P on a screen whose Pesquisar button has the same mnemonic opens the
    // community box screen; Pesquisar is not pressed.
    int pesquisar = 0;
    if (auto *b = caixa->findChild<QPushButton *>("btnPesquisar"))
        QObject::connect(b, &QPushButton::clicked, [&] { ++pesquisar; });
    press(caixa, Qt::Key_P, Qt::AltModifier);
    EXPECT_NE(screenNamed("frmConsultaCPC"), nullptr);
    EXPECT_EQ(pesquisar, 0);

    // Drops what was recorded so far, so that the count of one URL belongs to F1 alone.
    recorder->clear();
    press(bairro, Qt::Key_F1);
    ASSERT_EQ(recorder->openedUrls.size(), 1);
    EXPECT_EQ(recorder->openedUrls[0], QUrl::fromLocalFile(fixture().dir() + "/Help/ZLVe/1.html"));
    EXPECT_TRUE(recorder->messages.isEmpty());
}

TEST_F(NavigationTest, HelpPagesOpenFromTheProgramDirectory) {
    struct Page {
        const char *action;
        const char *path;
    };
    const Page pages[] = {{"LocalizarAjuda1", "Help/ZLVe/1.html"},
                          {"FormasdeEndereamento1", "Help/Endereçamento/1.html"},
                          {"EstruturadoCEP1", "Help/Estrutura/1.html"}};
    // A directory with blanks and an accented letter.
    const QString dir = fixture().dir() + QString::fromUtf8("/Meus Programas/Endereçamento/");
    // This test never creates the directory; only the URL built from its name is checked.
    setDirAplicacao(dir);
    for (const Page &p : pages) {
        SCOPED_TRACE(p.action);
        recorder->clear();
        main->findChild<QAction *>(QLatin1String(p.action))->trigger();
        ASSERT_EQ(recorder->openedUrls.size(), 1);
        const QUrl url = recorder->openedUrls[0];
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), "file");
        // toLocalFile() undoes the percent encoding, so blanks and accented letters must come back
        // exactly as they went in.
        EXPECT_EQ(url.toLocalFile(), dir + QString::fromUtf8(p.path));
        EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith("file:///"));
        EXPECT_TRUE(recorder->messages.isEmpty());  // a missing page is not reported
    }
    // The directory is shared by the whole suite, so the tests that follow need the fixture's
    // again.
    setDirAplicacao(fixture().dir() + "/");

    // The pages ship with the program.
    const QString shipped = qEnvironmentVariable("ZLV_SOURCE_DIR") + "/resources/";
    // Looks in the source tree named by ZLV_SOURCE_DIR, so the variable must be set where the
    // tests run; unset, the path would begin at /resources/.
    for (const Page &p : pages)
        EXPECT_TRUE(QFile::exists(shipped + QString::fromUtf8(p.path))) << p.path;
}

TEST_F(NavigationTest, ShortcutsDoNothingWhileTheAboutWindowIsModal) {
    main->mniBairro->trigger();
    QWidget *bairro = screenNamed("frmConsultaBairro");
    ASSERT_NE(bairro, nullptr);
    recorder->clear();
    // Shows that the lambda below ran. If it never did, its checks would be skipped without a
    // failure.
    bool ranInside = false;
    // Queued before the about window opens, because the trigger further down does not return while
    // that window is modal. The timer then fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        ranInside = true;
        QWidget *about = QApplication::activeModalWidget();
        EXPECT_NE(about, nullptr);
        if (!about) return;
        // The cast gives the braced list a single element type, which its deduction requires. The
        // keys go to the dialog, an open screen and the main window in turn.
        for (QWidget *target : {about, bairro, static_cast<QWidget *>(main.get())}) {
            QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_F1);
            QTest::keyClick(target, Qt::Key_C, Qt::AltModifier);
        }
        EXPECT_EQ(screenNamed("frmConsultaLogradouro"), nullptr);
        EXPECT_EQ(screenNamed("frmConsultaCEP"), nullptr);
        EXPECT_TRUE(recorder->openedUrls.isEmpty());
        // Ends the modal loop; without it the trigger that opened the window would not return.
        about->close();
    });
    main->Sobre1->trigger();
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Once it is gone they work again.
    press(main.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_NE(screenNamed("frmConsultaLogradouro"), nullptr);
}

TEST_F(NavigationTest, SairEndsEverythingWithScreensOpen) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "Sair entry" : way == 1 ? "Sair button" : "close box");
        // The first round uses the window from SetUp. Later rounds build their own, since each
        // round ends by releasing it.
        if (!main) {
            main = std::make_unique<TfrmTelaPrincipal>();
            main->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        }
        main->mniBairro->trigger();
        main->mniFaixas->trigger();
        QPointer<QWidget> a = screenNamed("frmConsultaBairro");
        QPointer<QWidget> b = screenNamed("frmConsultaFaixaCEP");
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(b.isNull());
        if (way == 0)
            main->Sair2->trigger();
        else if (way == 1)
            QTest::mouseClick(main->findChild<QToolButton *>("SpeedButton9"), Qt::LeftButton);
        else
            main->close();
        processDeletes();
        // The test owns the main window, so it is only hidden here and can still be asked. The
        // lookup screens must be really destroyed, hence the null checks.
        EXPECT_FALSE(main->isVisible());
        EXPECT_TRUE(a.isNull());
        EXPECT_TRUE(b.isNull());
        EXPECT_TRUE(recorder->messages.isEmpty());  // no question asked
        // Makes the next round start from a new window. After the last round the pointer is empty,
        // and TearDown's reset has nothing to do.
        main.reset();
    }
}

}  // namespace

// Every entry of the menu bar has a letter of its own: Alt and that letter
// opens that one menu (two entries of one letter would take turns).
TEST_F(NavigationTest, EveryMenuOfTheBarHasItsOwnLetter) {
    QMenuBar *bar = main->findChild<QMenuBar *>("MainMenu1");
    ASSERT_NE(bar, nullptr);
    QHash<QChar, QString> letters;
    for (QAction *entry : bar->actions()) {
        if (entry->isSeparator()) continue;
        const QString text = entry->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        ASSERT_TRUE(amp >= 0 && amp + 1 < text.size()) << text.toStdString() << " has no letter";
        const QChar letter = text.at(amp + 1).toLower();
        EXPECT_FALSE(letters.contains(letter))
            << text.toStdString() << " and " << letters.value(letter).toStdString() << " share Alt+"
            << QString(letter).toStdString();
        letters.insert(letter, text);
    }
    EXPECT_GE(letters.size(), 4);
    // Within each menu too, no two entries share a letter.
    for (QAction *entry : bar->actions()) {
        if (!entry->menu()) continue;
        QHash<QChar, QString> items;
        for (QAction *item : entry->menu()->actions()) {
            const QString text = item->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            if (item->isSeparator() || amp < 0 || amp + 1 >= text.size()) continue;
            const QChar letter = text.at(amp + 1).toLower();
            EXPECT_FALSE(items.contains(letter))
                << text.toStdString() << " and " << items.value(letter).toStdString()
                << " share a letter in " << entry->text().toStdString();
            items.insert(letter, text);
        }
    }
    // Alt+letter opens its menu, and again the same one (Alt+C is the CEP
    // screen's shortcut, which comes first).
    for (const char *name : {"Arquivo1", "Ajuda1", "Arquivo1"}) {
        QMenu *menu = main->findChild<QMenu *>(name);
        ASSERT_NE(menu, nullptr) << name;
        const QString text = menu->menuAction()->text();
        const QChar letter = text.at(text.indexOf(QLatin1Char('&')) + 1).toUpper();
        for (int time = 0; time < 2; ++time) {
            QTest::keyClick(main.get(), static_cast<Qt::Key>(letter.unicode()), Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }))
                << name << " did not open on Alt+" << QString(letter).toStdString() << "; open: "
                << (QApplication::activePopupWidget()
                        ? QApplication::activePopupWidget()->objectName().toStdString()
                        : std::string("none"));
            if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
            EXPECT_TRUE(
                QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        }
    }
}
