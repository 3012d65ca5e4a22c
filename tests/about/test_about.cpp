// The about window: the data version read from log_controle each time it
// opens, the maker's details from the settings, the contact link with and
// without a browser, and the modal display that frees the window however it
// ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "zlvAbout.h"
#include "zlvConnection.h"
#include "zlvConsultaFaixaCep.h"
#include "zlvMessages.h"
#include "zlvSettings.h"
#include "zlvTelaPrincipal.h"
#include "zlvTestSupport.h"
#include "zlv_Global.h"

namespace {

// The expected dates are formatted through the system locale instead of being written out, so the
// comparisons hold whatever short date format the machine uses.
QString shortDate(int y, int m, int d) {
    return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat);
}

// Builds a database holding every UF plus the given {versao, data} rows. With an empty list
// nothing is added to log_controle, which is how the tests get a table without rows. Each caller
// keeps the returned fixture in a local for as long as it opens windows on it.
std::unique_ptr<zlv::test::Fixture> controleFixture(const QList<QVariantList> &rows) {
    auto f = std::make_unique<zlv::test::Fixture>();
    zlv::test::addAllUfs(*f);
    if (!rows.isEmpty()) f->add("log_controle", {"versao", "data"}, rows);
    f->build();
    return f;
}

// Searches the window that is open at this moment, so it is of use only inside the callback given
// to runModal. The result is null when no window is open or no label bears that name.
QLabel *label(const char *name) {
    return frmSobre ? frmSobre->findChild<QLabel *>(QLatin1String(name)) : nullptr;
}

// Runs the opener; `inside` runs while the window is shown modally, then the
// window is closed with Fechar if it is still there.
void runModal(const std::function<void()> &inside) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        if (!frmSobre || !QTest::qWaitForWindowExposed(frmSobre)) return;
        ran = true;
        inside();
        if (frmSobre)
            QTest::mouseClick(frmSobre->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    });
    // Never hang the run on a window left open by a failing check.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(10000);
    TfrmSobre::execute(frmTelaPrincipal, frmTelaPrincipal && frmTelaPrincipal->browserInstalled());
    EXPECT_TRUE(ran);
}

class AboutTest : public ::testing::Test {
public:
    // The browser flag is set by hand so that the results do not depend on what is installed on
    // the machine; the contact link test switches it.
    void SetUp() override {
        main = std::make_unique<TfrmTelaPrincipal>();
        main->setBrowserInstalled(true);
    }
    void TearDown() override {
        // A window left behind would make the next opening do nothing, since execute() opens no
        // second window, so each test must end with the global cleared.
        EXPECT_EQ(frmSobre, nullptr);
        main.reset();
    }
    // Declared before the main window, and so destroyed after it. It is one object for the whole
    // test, which is why tests that loop over cases clear it before each round.
    zlv::MessageRecorder recorder;
    std::unique_ptr<TfrmTelaPrincipal> main;
};

TEST_F(AboutTest, DataVersionOfTheNewestRow) {
    struct Case {
        const char *name;
        QList<QVariantList> rows;
        QString expected;
    };
    // The full text is expected only when the newest row has both a label and a date; otherwise
    // the design text "0701" stays. In the first case the newest date, 2015-03-10, is in the
    // middle row, so taking the first or the last row inserted would fail. That case also has a
    // version 0701, but a row's version is always shown with the "- " prefix, so the two cannot be
    // confused.
    const QList<Case> cases = {
        {"several rows",
         {{"1412", "2014-12-01"}, {"1503", "2015-03-10"}, {"0701", "2007-01-15"}},
         "- 1503, atualizada até: " + shortDate(2015, 3, 10)},
        {"one row",
         {{"1001", QDate(2010, 1, 5)}},
         "- 1001, atualizada até: " + shortDate(2010, 1, 5)},
        {"empty table", {}, "0701"},
        {"newest label null", {{"1412", "2014-12-01"}, {QVariant(), "2015-03-10"}}, "0701"},
        {"newest date null sorts first, the dated row is newest",
         {{"1412", "2014-12-01"}, {"1503", QVariant()}},
         "- 1412, atualizada até: " + shortDate(2014, 12, 1)},
        {"only row without a date", {{"1503", QVariant()}}, "0701"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto fixture = controleFixture(c.rows);
        runModal([&] {
            ASSERT_NE(label("lblVersaoDados"), nullptr);
            EXPECT_EQ(label("lblVersao")->text(), "Versão: 2015");
            EXPECT_EQ(label("lblVersaoDados")->text(), c.expected);
            // The version label has a fixed height in the window but a sliding left edge: at least
            // 160, and further right if the label before it needs the room.
            EXPECT_EQ(label("lblVersaoDados")->y(), 54);
            EXPECT_GE(label("lblVersaoDados")->x(), 160);
            // QRect::right() is the last pixel inside the label, so right() + 1 is the first one
            // past it. If lblVersao ended at pixel 169, this label would have to start at 171 or
            // later, which leaves at least one pixel free between them.
            EXPECT_GT(label("lblVersaoDados")->x(), label("lblVersao")->geometry().right() + 1);
        });
        // A missing row, label or date is an ordinary state that falls back silently, unlike a
        // missing table, which is reported.
        EXPECT_TRUE(recorder.messages.isEmpty());
    }
}

// Each opening is a fresh window that reads the table again.
TEST_F(AboutTest, ReopeningReadsTheVersionAgain) {
    auto first = controleFixture({{"1412", "2014-12-01"}});
    // A QPointer turns null when the object is destroyed, so it proves that the window was deleted
    // and not just that frmSobre was reset.
    QPointer<TfrmSobre> window;
    runModal([&] {
        window = frmSobre;
        EXPECT_EQ(label("lblVersaoDados")->text(),
                  "- 1412, atualizada até: " + shortDate(2014, 12, 1));
    });
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(frmSobre, nullptr);

    // The first fixture is still alive here, so the text 1601 can come only from reading the newer
    // database at this opening, not from a value kept from the first one.
    auto second = controleFixture({{"1412", "2014-12-01"}, {"1601", "2016-01-20"}});
    runModal([&] {
        EXPECT_EQ(label("lblVersaoDados")->text(),
                  "- 1601, atualizada até: " + shortDate(2016, 1, 20));
    });
    EXPECT_EQ(frmSobre, nullptr);
}

// A database without log_controle: the error goes to the default handler and
// the window still opens with the design text.
TEST_F(AboutTest, MissingControlTableIsReportedAndTheWindowOpens) {
    auto fixture = controleFixture({{"1412", "2014-12-01"}});
    const QString copy = QDir(fixture->dir()).filePath("sem_controle.db");
    // The table is dropped from a copy, so the fixture's own database stays whole for the
    // connection that uses it.
    ASSERT_TRUE(QFile::copy(fixture->databasePath(), copy));
    // QFile::copy carries the permissions over, and DROP TABLE needs a file that can be written.
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE log_controle", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    zlv::Connection connection;
    connection.openFile(copy);
    zlv::Connection *previous = zlv::sharedConnection();
    zlv::setSharedConnection(&connection);

    bool shown = false;
    runModal([&] {
        shown = frmSobre->isVisible();
        EXPECT_EQ(label("lblVersaoDados")->text(), "0701");
    });
    // Put back before the first ASSERT below, since a failed ASSERT leaves the function at once
    // and the local connection would be destroyed while still shared.
    zlv::setSharedConnection(previous);
    EXPECT_TRUE(shown);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].caption, QString::fromUtf8(zlv::kApplicationTitle));
    EXPECT_TRUE(recorder.messages[0].text.contains("log_controle"))
        << recorder.messages[0].text.toStdString();
}

TEST_F(AboutTest, OpensModalWithItsTextsInTheirPlaces) {
    auto fixture = controleFixture({});
    // The maker's texts are compared with the settings in force, not with literals, so the check
    // follows the configuration.
    const zlv::Settings &s = zlv::settings();
    runModal([&] {
        TfrmSobre *w = frmSobre;
        EXPECT_EQ(w->windowTitle(), "ZLVe - Zelvaro");
        EXPECT_EQ(w->size(), QSize(405, 516));
        // Equal minimum and maximum sizes are what make the window impossible to resize.
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), w);
        EXPECT_EQ(w->focusWidget(), w->findChild<QPushButton *>("BitBtn1"));

        // The title twice, white underneath and one pixel up and left.
        EXPECT_EQ(label("lblTituloBranco")->pos(), QPoint(80, 5));
        EXPECT_EQ(label("lblTitulo")->pos(), QPoint(81, 6));
        EXPECT_EQ(label("lblTituloBranco")->palette().color(QPalette::WindowText),
                  QColor(Qt::white));
        EXPECT_EQ(label("lblTitulo")->text(), "ZLVe - Zelvaro");
        EXPECT_EQ(label("lblTitulo")->font().pixelSize(), 21);
        EXPECT_TRUE(label("lblTitulo")->font().bold());
        EXPECT_EQ(label("lblCopyright")->pos(), QPoint(287, 34));

        const QStringList lookups = label("lblConsultas")->text().split('\n');
        // Asserted before the lines are indexed. A failing ASSERT leaves only this lambda;
        // runModal then still closes the window.
        ASSERT_EQ(lookups.size(), 11);
        EXPECT_EQ(lookups[0], "Este aplicativo permite consulta de:");
        EXPECT_EQ(lookups[1], "");
        EXPECT_EQ(lookups[7], "- Unidade Operacional da QMR;");
        EXPECT_EQ(lookups[10], "- Faixa de CEP.");

        EXPECT_EQ(label("lblFabricante")->text(),
                  QStringList({s.makerName, s.makerAddress[0], s.makerAddress[1]}).join('\n'));
        EXPECT_EQ(label("lblTelefone1")->text(), s.telephones[0]);
        EXPECT_EQ(label("lblTelefone3")->text(), s.telephones[2]);
        EXPECT_EQ(label("lblProduzido")->pos(), QPoint(80, 253));
        EXPECT_EQ(label("lblAtendimento")->pos(), QPoint(81, 325));
        for (const auto &[name, place] :
             {std::pair<const char *, QRect>{"pnlConsultas", QRect(80, 68, 321, 183)},
              {"pnlFabricante", QRect(80, 267, 321, 55)},
              {"pnlAtendimento", QRect(80, 340, 321, 125)},
              {"BitBtn1", QRect(158, 478, 89, 28)}})
            EXPECT_EQ(w->findChild<QWidget *>(QLatin1String(name))->geometry(), place) << name;

        QLabel *link = label("Label10");
        EXPECT_EQ(link->text(), "Fale conosco - Internet");
        EXPECT_EQ(link->toolTip(), "Click para conectar ao Site dos Quelmar.");
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    });
}

// From the menu, the window opens over the main window, its parent, and
// takes from it whether a browser is there.
TEST_F(AboutTest, OpensFromTheMenuOverTheMainWindow) {
    auto fixture = controleFixture({});
    QPointer<QWidget> parent;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!frmSobre || !frmSobre->isVisible()) return;
        poll.stop();
        parent = frmSobre->parentWidget();
        recorder.clear();
        QTest::mouseClick(label("Label10"), Qt::LeftButton);
        frmSobre->close();
    });
    poll.start(20);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(10000);
    QAction *about = main->findChild<QAction *>(QStringLiteral("Sobre1"));
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_EQ(parent.data(), main.get());
    EXPECT_EQ(recorder.openedUrls, QList<QUrl>{QUrl(zlv::settings().contactUrl)});
}

TEST_F(AboutTest, ContactLinkOpensTheSiteOrWarnsWithoutABrowser) {
    auto fixture = controleFixture({});
    // The same click is made with and without a browser. In both rounds the window has to survive
    // it: the link neither closes the window nor ends the modal display.
    for (bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "browser" : "no browser");
        recorder.clear();
        main->setBrowserInstalled(browser);
        bool stillOpen = false;
        runModal([&] {
            QTest::mouseClick(label("Label10"), Qt::LeftButton);
            stillOpen = frmSobre && frmSobre->isVisible();
        });
        EXPECT_TRUE(stillOpen);
        if (browser) {
            EXPECT_EQ(recorder.openedUrls, QList<QUrl>{QUrl(zlv::settings().contactUrl)});
            EXPECT_TRUE(recorder.messages.isEmpty());
        } else {
            EXPECT_TRUE(recorder.openedUrls.isEmpty());
            ASSERT_EQ(recorder.messages.size(), 1);
            EXPECT_EQ(recorder.messages[0].caption, "Zelvaro - Erro");
            EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Warning);
            // The warning is a single text whose three lines are separated by a carriage return,
            // so it is split on '\r' and not on '\n'.
            EXPECT_EQ(recorder.messages[0].text.split('\r'),
                      (QStringList{"O seu computador pode não estar conectado à Internet",
                                   "ou não estar corretamente configurado para acessá-la!",
                                   "Nestas condições não será possível visitar nosso site!"}));
        }
    }
}

// Only a web page or a mail address goes to the system's "open" action; any
// other contact address is shown in a warning and not opened.
TEST_F(AboutTest, OnlyWebAndMailContactAddressesAreOpened) {
    auto fixture = controleFixture({});
    // A copy and not a reference, because setSettings replaces the current settings in each round
    // and the original must be restored at the end.
    const zlv::Settings original = zlv::settings();
    // The pairs mark the limits of the rule: the scheme is matched in any case, blanks around the
    // address are ignored, an address without a scheme is refused, and so are an http address
    // without a host and a mail address that starts with a dash.
    const struct {
        const char *address;
        bool opened;
    } cases[] = {
        {"https://www.quelmar.com.br/servicos/falecomosquelmar/", true},
        {"http://quelmar.com.br/", true},
        {"HTTPS://QUELMAR.COM.BR/", true},
        {"mailto:atendimento@quelmar.com.br", true},
        {"  https://quelmar.com.br/  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-x", false},
        {"--help", false},
        {"ftp://quelmar.com.br/", false},
        {"quelmar.com.br", false},
        {"http:///sem-servidor", false},
        {"mailto:-x", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        zlv::Settings s = original;
        s.contactUrl = QString::fromUtf8(c.address);
        zlv::setSettings(s);
        recorder.clear();
        runModal([&] { QTest::mouseClick(label("Label10"), Qt::LeftButton); });
        if (c.opened) {
            ASSERT_EQ(recorder.openedUrls.size(), 1);
            // The address is opened without the blanks around it, while the warning below must
            // quote it exactly as it stands in the settings.
            EXPECT_EQ(recorder.openedUrls[0], QUrl(s.contactUrl.trimmed()));
            EXPECT_TRUE(recorder.messages.isEmpty());
        } else {
            EXPECT_TRUE(recorder.openedUrls.isEmpty())
                << recorder.openedUrls.value(0).toString().toStdString();
            ASSERT_EQ(recorder.messages.size(), 1);
            EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Warning);
            EXPECT_TRUE(recorder.messages[0].text.contains("\"" + s.contactUrl + "\""))
                << recorder.messages[0].text.toStdString();
        }
    }
    zlv::setSettings(original);
}

// Fechar, the close box and Esc all end the modal display and free the window.
TEST_F(AboutTest, EveryWayOfClosingFreesTheWindow) {
    auto fixture = controleFixture({});
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        QPointer<TfrmSobre> window;
        runModal([&] {
            window = frmSobre;
            if (way == 0)
                QTest::mouseClick(frmSobre->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
            if (way == 1) frmSobre->close();
            if (way == 2) QTest::keyClick(frmSobre, Qt::Key_Escape);
        });
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(frmSobre, nullptr);
    }
    // While one is open, the opener does nothing more.
    runModal([&] {
        QPointer<TfrmSobre> open = frmSobre;
        TfrmSobre::execute(frmTelaPrincipal,
                           frmTelaPrincipal && frmTelaPrincipal->browserInstalled());
        EXPECT_EQ(frmSobre, open.data());
    });
}

// While the window is open, the main window's shortcuts do nothing: Ctrl+F
// opens the range screen before and after, not in between.
TEST_F(AboutTest, WhileOpenTheMainWindowsShortcutsDoNothing) {
    auto fixture = controleFixture({});
    const QString previousDir = DirAplicacao();
    // The program folder is shared by the whole process, so the former one is kept and put back on
    // the last line. absolutePath() gives no closing slash, so it is added.
    setDirAplicacao(QDir(fixture->dir()).absolutePath() + "/");
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    ASSERT_FALSE(main->terminationRequested());
    main->activateWindow();
    // Qt fires a window's shortcuts only while that window is active, so the test must wait for
    // activation before it presses any key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));

    // The key goes to the native window handle, not to the widget, so it passes through Qt's
    // shortcut handling as a real key press does. The widget must have been shown, as it has no
    // handle before that.
    auto ctrlF = [](QWidget *w) {
        QTest::keyClick(w->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    };
    // A control run: it proves that Ctrl+F works here at all, without which the null pointer
    // checked further down would mean nothing.
    ctrlF(main.get());
    ASSERT_NE(frmConsultaFaixaCEP, nullptr) << "Ctrl+F does not open the range screen at all";
    delete frmConsultaFaixaCEP;
    ASSERT_EQ(frmConsultaFaixaCEP, nullptr);

    bool stillOpen = false;
    runModal([&] {
        // The key is tried on the about window's handle, on its widget and on the main window's
        // handle, so no route to the shortcut is left out.
        ctrlF(frmSobre);
        QTest::keyClick(frmSobre, Qt::Key_F, Qt::ControlModifier);
        ctrlF(main.get());
        // Lets queued events run while the about window is still open, so a range screen opened
        // with a delay would be caught as well.
        QCoreApplication::processEvents();
        stillOpen = frmSobre && frmSobre->isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(frmConsultaFaixaCEP, nullptr);
    delete frmConsultaFaixaCEP;

    // The menu entry opens the window; afterwards the shortcut works again.
    QTimer::singleShot(0, [] {
        if (frmSobre && QTest::qWaitForWindowExposed(frmSobre)) frmSobre->close();
    });
    // trigger() returns only after the about window has closed; the timer queued above closes it
    // from inside the modal loop.
    main->findChild<QAction *>("Sobre1")->trigger();
    EXPECT_EQ(frmSobre, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    ctrlF(main.get());
    EXPECT_NE(frmConsultaFaixaCEP, nullptr);
    delete frmConsultaFaixaCEP;
    main->hide();
    setDirAplicacao(previousDir);
}

}  // namespace
