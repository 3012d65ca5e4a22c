// The program's screens on a real display, for the screen-reader test.
// Builds the accessibility fixture and opens every lookup screen through the
// navigation. On the CEP screen it types 70300 and presses Pesquisar; on the
// others it picks UF, locality and item from the keyboard. It prints
//   PICKED <title> TAB <picker's accessible name> TAB <text in the box>
// for every picker it set, then "READY <rows of the CEP grid>", and then
// obeys the reader's commands on standard input:
//   PICK  picks another neighbourhood on the neighbourhood screen (PICKED)
//   OPEN  opens that picker's list and makes its second row current
//         (OPENED <title> TAB <name> TAB <rows> TAB <current row's text>)
// It quits after a minute at most, so a broken run never lingers.
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "a11y_fixture.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

QString accessibleName(QObject *object) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

void say(const char *what, QWidget *screen, zlv::LookupCombo *combo, const QString &rest) {
    std::printf("%s %s\t%s\t%s\n", what, qPrintable(screen->windowTitle()),
                qPrintable(accessibleName(combo)), qPrintable(rest));
    std::fflush(stdout);
}

// Alt+Down opens the list. A command of the reader may come while another
// screen holds the window system's focus, and the key then goes to that
// window's shortcuts: the list is opened as that key would.
void openList(zlv::LookupCombo *combo) {
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    if (!combo->isListVisible()) combo->openList();
}

// Opens the list from the keyboard, walks to the row with the arrow keys
// and picks it with Enter, as a user of the keyboard alone does.
bool pick(QWidget *screen, const char *name, const QString &text) {
    auto *combo = screen->findChild<zlv::LookupCombo *>(QLatin1String(name));
    if (!combo || !combo->isEnabled()) {
        std::printf("NOTE %s is missing or disabled\n", name);
        return false;
    }
    combo->setFocus(Qt::TabFocusReason);
    openList(combo);
    if (!combo->isListVisible()) {
        std::printf("NOTE the list of %s did not open (visible %d, popup %p)\n", name,
                    combo->isVisible(), static_cast<void *>(QApplication::activePopupWidget()));
        return false;
    }
    QTableView *list = combo->listView();
    QAbstractItemModel *model = list->model();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == text) row = r;
    if (row < 0) {
        std::printf("NOTE %s holds %d rows, not %s\n", name, model->rowCount(), qPrintable(text));
        QTest::keyClick(list, Qt::Key_Escape);
        return false;
    }
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < row; ++i) QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    say("PICKED", screen, combo, combo->displayText());
    return true;
}

struct Picks {
    zlv::LookupScreen screen;
    QList<std::pair<const char *, const char *>> picks;
};

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zlv-a11y-harness"));

    zlv::test::Fixture fixture;
    zlv::test::fillAccessibilityFixture(fixture);
    fixture.build();
    zlv::MessageRecorder recorder;  // a message box would block the reader

    using S = zlv::LookupScreen;
    const QList<Picks> screens = {
        {S::Logradouro, {{"RxDBLookupCombo1", "DF"}, {"RxDBLookupCombo2", "Brasília"}}},
        {S::Bairro,
         {{"RxDBLookupCombo1", "DF"},
          {"RxDBLookupCombo2", "Brasília"},
          {"RxDBLookupCombo3", "Asa Sul"}}},
        {S::GrandeUsuario,
         {{"RxDBLookupCombo1", "DF"},
          {"RxDBLookupCombo2", "Brasília"},
          {"RxDBLookupCombo3", "Banco Central do Brasil"}}},
        {S::UnidOperacional,
         {{"RxDBLookupCombo1", "DF"},
          {"RxDBLookupCombo2", "Brasília"},
          {"RxDBLookupCombo3", "AC Asa Sul"}}},
        {S::CxaPostal, {{"RxDBLookupCombo1", "DF"}, {"RxDBLookupCombo2", "Brasília"}}},
        {S::CPC,
         {{"RxDBLookupCombo1", "DF"},
          {"RxDBLookupCombo2", "Brasília"},
          {"RxDBLookupCombo3", "CPC Vila Planalto"}}},
        {S::Faixas,
         {{"RxDBLookupCombo1", "DF"},
          {"RxDBLookupCombo2", "Brasília"},
          {"RxDBLookupCombo3", "Asa Sul"}}},
    };
    QWidget *bairro = nullptr;
    for (const Picks &p : screens) {
        QWidget *screen = nullptr;
        zlv::guarded([&] { screen = zlv::openLookupScreen(p.screen); });
        if (!screen || !QTest::qWaitForWindowExposed(screen)) {
            std::printf("FAILED a screen did not open\n");
            return 2;
        }
        screen->activateWindow();
        (void)QTest::qWaitForWindowActive(screen, 1000);
        for (const auto &[name, text] : p.picks) {
            if (!pick(screen, name, u(text))) {
                std::printf("FAILED %s: could not pick %s in %s\n",
                            qPrintable(screen->windowTitle()), text, name);
                return 2;
            }
        }
        if (p.screen == S::Bairro) bairro = screen;
    }

    QWidget *screen = nullptr;
    zlv::guarded([&] { screen = zlv::openLookupScreen(zlv::LookupScreen::CEP); });
    if (!screen || !QTest::qWaitForWindowExposed(screen)) {
        std::printf("FAILED the CEP screen did not open\n");
        return 2;
    }
    screen->activateWindow();
    (void)QTest::qWaitForWindowActive(screen, 1000);
    auto *edtCep = screen->findChild<QLineEdit *>(QStringLiteral("edtCep"));
    auto *btnPesquisar = screen->findChild<QPushButton *>(QStringLiteral("btnPesquisar"));
    auto *grid = screen->findChild<zlv::DBGrid *>(QStringLiteral("dbgResultado"));
    if (!edtCep || !btnPesquisar || !grid) {
        std::printf("FAILED the CEP screen lacks edtCep, btnPesquisar or dbgResultado\n");
        return 2;
    }
    edtCep->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edtCep, QStringLiteral("70300"));
    btnPesquisar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(btnPesquisar, Qt::Key_Space);  // Space on the focused button
    for (const zlv::RecordedMessage &m : recorder.messages)
        std::printf("MESSAGE %s: %s\n", qPrintable(m.caption), qPrintable(m.text));
    std::printf("READY %d\n", grid->rowCount());
    std::fflush(stdout);

    // The reader's commands.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[64] = {};
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            // The reader is done: end normally, so the fixture's folder goes.
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const QByteArray command = QByteArray(buffer, static_cast<int>(n)).trimmed();
        bairro->activateWindow();
        (void)QTest::qWaitForWindowActive(bairro, 1000);
        auto *combo = bairro->findChild<zlv::LookupCombo *>(QStringLiteral("RxDBLookupCombo3"));
        if (command == "PICK") {
            if (!pick(bairro, "RxDBLookupCombo3", QStringLiteral("Asa Norte")))
                std::printf("FAILED could not pick Asa Norte\n");
        } else if (command == "OPEN") {
            combo->setFocus(Qt::TabFocusReason);
            openList(combo);
            QTableView *list = combo->listView();
            // The second row becomes current as the arrow keys make it.
            list->setCurrentIndex(list->model()->index(1, 0));
            say("OPENED", bairro, combo,
                QStringLiteral("%1\t%2")
                    .arg(list->model()->rowCount())
                    .arg(list->currentIndex().data().toString()));
        }
        std::fflush(stdout);
    });

    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
