// The program's CEP screen on a real display, for the screen-reader test:
// builds the accessibility fixture, opens the screen through the navigation,
// types 70300 and presses Pesquisar, prints "READY <rows>" and then waits
// for the reader (at most a minute, so a broken run never lingers).
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "a11y_fixture.h"
#include "zlvDBGrid.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"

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

    QWidget *screen = nullptr;
    zlv::guarded([&] { screen = zlv::openLookupScreen(zlv::LookupScreen::CEP); });
    if (!screen || !QTest::qWaitForWindowExposed(screen)) {
        std::printf("FAILED the CEP screen did not open\n");
        return 2;
    }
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

    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
