// Window titles as the window system gets them: the main window, the eight
// lookup screens, the about window and every kind of message box, under the
// program's own application object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "zlvAbout.h"
#include "zlvApplication.h"
#include "zlvError.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvTelaPrincipal.h"
#include "zlvTestSupport.h"
#include "zlv_Global.h"

namespace {

// The title a window manager is given for a window. Qt's platform plugins
// (xcb, wayland, windows) pass a window's title on with the application's
// display name appended, unless no display name was set or the title already
// ends with it; the offscreen platform keeps the bare title, so the same rule
// is applied here.
QString titleAsTheWindowSystemGetsIt(const QWindow *window) {
    const QString title = window->title();
    // Whether a display name was set: an unset one follows the application
    // name, a set one does not.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("zlv-title-probe"));
    const QString display = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    const bool displayNameSet = display != QLatin1String("zlv-title-probe");
    if (displayNameSet && !title.endsWith(display)) {
        return title.isEmpty() ? display : title + QString::fromUtf8(" \u2014 ") + display;
    }
    return title.isEmpty() ? name : title;
}

// As UTF-8, so that a failure prints readable titles.
std::string shownTitle(QWidget *w) {
    if (!w || !w->windowHandle()) return "<no window>";
    return titleAsTheWindowSystemGetsIt(w->windowHandle()).toStdString();
}

// Runs `open` (which shows a modal box or dialog) and returns the title of the
// modal window it showed, closing it.
std::string modalTitle(const std::function<void()> &open) {
    std::string title = "<no modal window>";
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && ++tries < 500) return;
        if (modal) {
            title = shownTitle(modal);
            modal->close();
        }
        poll.stop();
    });
    poll.start(10);
    open();
    poll.stop();
    return title;
}

const QString kApp = QString::fromUtf8("ZLVe\u00AE - Zelvaro");
const std::string kAppTitle = kApp.toStdString();

}  // namespace

TEST(Titles, EveryWindowAndMessageShowsExactlyItsOwnTitle) {
    zlv::test::Fixture fixture;
    zlv::test::addAllUfs(fixture);
    fixture.build();
    setDirAplicacao(fixture.dir() + "/");

    // What the taskbar shows for the program.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), kApp);

    auto recorder = std::make_unique<zlv::MessageRecorder>();
    auto main = std::make_unique<TfrmTelaPrincipal>();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    ASSERT_FALSE(main->terminationRequested());
    EXPECT_EQ(shownTitle(main.get()), kAppTitle);

    using S = zlv::LookupScreen;
    const struct {
        S screen;
        const char *title;
    } screens[] = {
        {S::Logradouro, "Consulta CEP de Localidade/Logradouro"},
        {S::Bairro, "Consulta CEP por Bairro"},
        {S::CEP, "Consulta pelo número do CEP"},
        {S::GrandeUsuario, "Consulta Grande Usuário "},
        {S::UnidOperacional, "Consulta Unidade Operacional "},
        {S::CxaPostal, "Consulta Caixa Postal"},
        {S::CPC, "Consulta Caixa Postal Comunitária"},
        {S::Faixas, "Consulta Faixa de CEP"},
    };
    for (const auto &s : screens) {
        QWidget *w = zlv::openLookupScreen(s.screen);
        ASSERT_NE(w, nullptr) << s.title;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_EQ(shownTitle(w), s.title);
    }
    EXPECT_TRUE(recorder->messages.isEmpty()) << recorder->messages.value(0).text.toStdString();
    zlv::destroyLookupScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Real boxes from here on.
    recorder.reset();
    EXPECT_EQ(modalTitle([] { TfrmSobre::execute(); }), "ZLVe - Zelvaro");
    const struct {
        const char *what;
        std::function<void()> show;
        std::string title;
    } boxes[] = {
        {"error", [] { zlv::showError("x"); }, "Zelvaro - Erro"},
        {"warning", [] { zlv::showWarning("x"); }, "Zelvaro - Erro"},
        {"answer", [] { zlv::showAnswer("x"); }, "Zelvaro - Consulta Concluída"},
        {"default handler", [] { zlv::showUncaughtError(QStringLiteral("x")); }, kAppTitle},
    };
    for (const auto &b : boxes) EXPECT_EQ(modalTitle(b.show), b.title) << b.what;
    main.reset();
}

// The default handler adds a full stop only after a last character that
// sorts after ".", on the way every uncaught error takes.
TEST(DefaultHandler, FullStopOnlyAfterACharacterThatSortsAfterThePoint) {
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"no such table: LOG_CPC", "no such table: LOG_CPC."},  // a letter
        {"código 14", "código 14."},                            // a digit
        {"Banco de dados não encontrado: /x/ZLVE.db", "Banco de dados não encontrado: /x/ZLVE.db."},
        {"caminho /dados/", "caminho /dados/."},  // "/" is the first sign after "."
        {"ligação:", "ligação:."},                // ":" sorts after "." too
        {"Não há conexão", "Não há conexão."},    // an accented last letter
        {"Não foi possível!", "Não foi possível!"},
        {"erro (SQLITE_BUSY)", "erro (SQLITE_BUSY)"},
        {"texto com um branco ", "texto com um branco "},
        {"já tem ponto.", "já tem ponto."},
        {"reticências...", "reticências..."},
        {"vírgula,", "vírgula,"},
        {"hífen-", "hífen-"},
        {"aspas\"", "aspas\""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(zlv::defaultHandlerText(message).toStdString(), c.shown);

        zlv::MessageRecorder recorder;
        zlv::guarded([&] { throw zlv::Error(message); });
        ASSERT_EQ(recorder.messages.size(), 1) << c.message;
        EXPECT_EQ(recorder.messages[0].caption, kApp);
        EXPECT_EQ(recorder.messages[0].text.toStdString(), c.shown);
        EXPECT_EQ(recorder.messages[0].icon, zlv::MessageIcon::Error);
    }
}

// The program's own application object, as main() makes it.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    zlv::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
