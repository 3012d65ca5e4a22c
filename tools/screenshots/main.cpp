// zlve-screenshots: the pictures of the user's manual, taken from the running
// program. Opens the main window on a runtime directory (ZLVE.ini, ZLVE.udl,
// ZLVE.db; normally the sample database of <build>/zelvaro), drives each
// window with real mouse and key events into a typical state and saves
// QWidget::grab of it as a PNG.
//
//   zlve-screenshots RUNTIME_DIR OUTPUT_DIR
//
// Runs headless (offscreen platform, 96 dpi). Arial and MS Sans Serif, the
// fonts the windows are designed in, are drawn with Liberation Sans, which
// has the same metrics as Arial.
//
// Each example names the rows it prefers (real capitals and places of the
// sample data); when the data no longer holds them, the tool walks the
// picker's list for the first row that gives the same kind of state, so the
// pictures survive changes to the sample synthesiser. It prints what it
// chose and fails when no row gives the state.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "zlvAbout.h"
#include "zlvApplication.h"
#include "zlvBancoEnderecos.h"
#include "zlvDBGrid.h"
#include "zlvDataLink.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

namespace {

QString g_outDir;

[[noreturn]] void fail(const QString &why) {
    std::fprintf(stderr, "zlve-screenshots: %s\n", qPrintable(why));
    std::exit(1);
}

void note(const QString &what) {
    std::fprintf(stderr, "zlve-screenshots: %s\n", qPrintable(what));
}

// Lets queued events, repaints and deferred deletions run.
void settle(int ms = 40) {
    QTest::qWait(ms);
}

template <typename T>
T *child(QWidget *screen, const char *name) {
    T *c = screen->findChild<T *>(QLatin1String(name));
    if (!c)
        fail(QStringLiteral("%1 has no control %2").arg(screen->objectName(), QLatin1String(name)));
    return c;
}

zlv::LookupCombo *combo(QWidget *screen, int n) {
    const QByteArray name = "RxDBLookupCombo" + QByteArray::number(n);
    return child<zlv::LookupCombo>(screen, name.constData());
}

// The pictures show one fixed time in the status bar's clock, so that a new
// run leaves unchanged pictures unchanged. Set right before each grab: the
// clock ticks again only in the event loop.
void fixClock() {
    if (!frmTelaPrincipal) return;
    if (auto *clock = frmTelaPrincipal->findChild<QLabel *>(QStringLiteral("lblDataHora")))
        clock->setText(
            TfrmTelaPrincipal::textoDataHora(QDateTime(QDate(2015, 3, 31), QTime(10, 30, 0))));
}

void save(QWidget *window, const QString &name) {
    settle();
    fixClock();
    // The database opens again with the first screen, which shows the
    // sample's line again: the pictures are of the windows, not the sample.
    if (frmTelaPrincipal && frmTelaPrincipal->lblBancoExemplo)
        frmTelaPrincipal->lblBancoExemplo->hide();
    const QString path = QDir(g_outDir).filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(path)) fail(QStringLiteral("cannot write %1").arg(path));
    note(QStringLiteral("wrote %1").arg(path));
}

// ---- pickers, driven as a user does: a click on the box opens the list,
// a click on a row picks it.

void openList(zlv::LookupCombo *c) {
    if (!c->isEnabled()) fail(QStringLiteral("picker %1 is disabled").arg(c->objectName()));
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, c->height() / 2));
    settle();
    if (!c->isListVisible())
        fail(QStringLiteral("the list of %1 did not open").arg(c->objectName()));
}

QStringList listTexts(zlv::LookupCombo *c) {
    QStringList out;
    QAbstractItemModel *m = c->listView()->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
    return out;
}

void clickRow(zlv::LookupCombo *c, int row) {
    QTableView *view = c->listView();
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    settle(10);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    settle();
    if (c->isListVisible()) c->closeList();
    settle();
}

bool pick(zlv::LookupCombo *c, const QString &shown) {
    openList(c);
    const int row = listTexts(c).indexOf(shown);
    if (row < 0) {
        c->closeList();
        settle();
        return false;
    }
    clickRow(c, row);
    return true;
}

void mustPick(zlv::LookupCombo *c, const QString &shown) {
    if (!pick(c, shown))
        fail(QStringLiteral("\"%1\" is not in the list of %2").arg(shown, c->objectName()));
}

// Picks `preferred` when the list has it and it gives the state `ok`;
// otherwise the first row in list order that does. Returns the row's text.
QString pickWhere(zlv::LookupCombo *c, const QString &preferred, const std::function<bool()> &ok,
                  const QString &state) {
    if (!preferred.isEmpty() && pick(c, preferred) && ok()) return preferred;
    openList(c);
    const int rows = listTexts(c).size();
    c->closeList();
    settle();
    for (int r = 0; r < rows; ++r) {
        openList(c);
        QString text = listTexts(c).value(r);
        clickRow(c, r);
        if (ok()) {
            if (!preferred.isEmpty())
                note(QStringLiteral("\"%1\" not usable; took \"%2\" for %3")
                         .arg(preferred, text, state));
            return text;
        }
    }
    fail(QStringLiteral("no row of %1 gives %2").arg(c->objectName(), state));
}

void typeInto(QLineEdit *edit, const QString &text) {
    edit->setFocus(Qt::MouseFocusReason);
    settle(10);
    QTest::keyClicks(edit, text);
    settle(10);
}

void press(QPushButton *button) {
    if (!button->isEnabled() || !button->isVisible())
        fail(QStringLiteral("%1 cannot be pressed").arg(button->objectName()));
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

int visibleTabs(QTabWidget *tabs) {
    int n = 0;
    for (int i = 0; i < tabs->count(); ++i) n += tabs->isTabVisible(i) ? 1 : 0;
    return n;
}

void clickTab(QTabWidget *tabs, QWidget *page) {
    const int i = tabs->indexOf(page);
    if (i < 0 || !tabs->isTabVisible(i))
        fail(QStringLiteral("tab %1 is not shown").arg(page->objectName()));
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    settle();
}

QWidget *open(zlv::LookupScreen which) {
    QWidget *screen = zlv::openLookupScreen(which);
    if (!screen) return nullptr;
    if (!QTest::qWaitForWindowExposed(screen)) fail(QStringLiteral("a screen was not shown"));
    screen->activateWindow();
    if (!QTest::qWaitForWindowActive(screen))
        note(QStringLiteral("a screen did not become active"));
    settle();
    return screen;
}

void closeScreen(QWidget *screen) {
    QPointer<QWidget> alive(screen);
    screen->close();
    settle();
    if (alive) delete alive.data();
}

// ---- the windows

void mainWindowShots(TfrmTelaPrincipal &mainWindow) {
    save(&mainWindow, QStringLiteral("tela-principal"));

    // The same window with the "Consulta" menu open, the menu painted over it.
    mainWindow.MainMenu1->setActiveAction(mainWindow.Consulta1->menuAction());
    settle(100);
    QMenu *menu = mainWindow.Consulta1;
    if (!menu->isVisible()) fail(QStringLiteral("the Consulta menu did not open"));
    fixClock();
    QPixmap picture = mainWindow.grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap(mainWindow.mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
    }
    menu->close();
    settle();
    const QString path = QDir(g_outDir).filePath(QStringLiteral("tela-principal-menu.png"));
    if (!picture.save(path)) fail(QStringLiteral("cannot write %1").arg(path));
    note(QStringLiteral("wrote %1").arg(path));
}

// The about window names the data link as an installed program shows it,
// not this machine's build folder. Said again before the picture: a screen
// opening the database again sets the real one.
void showInstalledDataLink() {
    zlv::DataLinkFiles shown = zlv::dataLinkInUse();
    shown.udl = QStringLiteral("/usr/share/zelvaro/exemplo/ZLVE.udl");
    shown.origin = zlv::DataLinkFiles::Origin::Sample;
    zlv::setDataLinkInUse(shown);
}

void aboutShot(TfrmTelaPrincipal &mainWindow) {
    showInstalledDataLink();
    // Shown without its modal loop so the tool can take the picture.
    QPointer<TfrmSobre> about = new TfrmSobre(&mainWindow);
    frmSobre = about;
    about->show();
    if (!QTest::qWaitForWindowExposed(about))
        fail(QStringLiteral("the about window was not shown"));
    save(about, QStringLiteral("sobre"));
    about->close();
    settle();
    if (about) delete about.data();
    frmSobre = nullptr;
}

void cepShots() {
    QWidget *s = open(zlv::LookupScreen::CEP);
    if (!s) return note(QStringLiteral("no CEP screen in this build"));
    auto *edtCep = child<QLineEdit>(s, "edtCep");
    auto *btn = child<QPushButton>(s, "btnPesquisar");
    auto *tabs = child<QTabWidget>(s, "PageControl1");

    // Nothing found: the compact window with the red line.
    typeInto(edtCep, QStringLiteral("00000000"));
    press(btn);
    if (tabs->isVisible()) fail(QStringLiteral("00000000 was expected to find nothing"));
    save(s, QStringLiteral("consulta-cep-nao-encontrado"));

    // A radical found on several tabs. 47850 is the radical of the example
    // printed beside the box; the others stand in when the data changes.
    const QStringList candidates = {QStringLiteral("47850"), QStringLiteral("68900"),
                                    QStringLiteral("69900"), QStringLiteral("70150"),
                                    QStringLiteral("032")};
    QString best;
    int bestTabs = -1;
    for (const QString &cep : candidates) {
        edtCep->clear();
        typeInto(edtCep, cep);
        press(btn);
        const int n = tabs->isVisible() ? visibleTabs(tabs) : 0;
        if (n > bestTabs) {
            bestTabs = n;
            best = cep;
        }
        if (n >= 4) break;
    }
    if (bestTabs < 2) fail(QStringLiteral("no example CEP is found on two tabs"));
    if (edtCep->text().remove(QLatin1Char('-')) != best) {
        edtCep->clear();
        typeInto(edtCep, best);
        press(btn);
    }
    note(QStringLiteral("CEP %1: %2 tabs").arg(best).arg(bestTabs));
    save(s, QStringLiteral("consulta-cep"));
    closeScreen(s);
}

// Types a street text and presses Pesquisar; true when streets were found.
bool searchStreets(QWidget *s, const QString &text) {
    auto *edt = child<QLineEdit>(s, "edtLogradouro");
    edt->clear();
    typeInto(edt, text);
    press(child<QPushButton>(s, "btnPesquisar"));
    return child<QTabWidget>(s, "PageControl1")->isVisible();
}

void logradouroShots() {
    QWidget *s = open(zlv::LookupScreen::Logradouro);
    if (!s) return note(QStringLiteral("no street screen in this build"));
    auto *tabs = child<QTabWidget>(s, "PageControl1");
    auto *tbsGU = child<QWidget>(s, "tbsGrandesUsuarios");

    // A capital: streets, and the large users and units on them.
    mustPick(combo(s, 1), QStringLiteral("SP"));
    mustPick(combo(s, 2), QStringLiteral("São Paulo"));
    QString found;
    for (const char *text : {"Marco", "Beija-Flor", "Senhor", "Avenida"}) {
        if (searchStreets(s, QLatin1String(text)) && tabs->isTabVisible(tabs->indexOf(tbsGU))) {
            found = QLatin1String(text);
            break;
        }
    }
    if (found.isEmpty() && !searchStreets(s, QStringLiteral("Rua")))
        fail(QStringLiteral("no street of São Paulo found"));
    save(s, QStringLiteral("logradouro-capital"));
    if (tabs->isTabVisible(tabs->indexOf(tbsGU))) {
        clickTab(tabs, tbsGU);
        save(s, QStringLiteral("logradouro-grandes-usuarios"));
        clickTab(tabs, child<QWidget>(s, "tbsResultadoPesquisa"));
    }

    // Brasília: every locality of the DF, with the locality column.
    mustPick(combo(s, 1), QStringLiteral("DF"));
    mustPick(combo(s, 2), QStringLiteral("Brasília"));
    if (!searchStreets(s, QStringLiteral("Central")) &&
        !searchStreets(s, QStringLiteral("Avenida")))
        fail(QStringLiteral("no street of the DF found"));
    save(s, QStringLiteral("logradouro-brasilia"));
    closeScreen(s);
}

void bairroShot() {
    QWidget *s = open(zlv::LookupScreen::Bairro);
    if (!s) return note(QStringLiteral("no neighbourhood screen in this build"));
    auto *grid = child<zlv::DBGrid>(s, "RxDBGrid1");
    mustPick(combo(s, 1), QStringLiteral("PR"));
    mustPick(combo(s, 2), QStringLiteral("Curitiba"));
    pickWhere(
        combo(s, 3), QStringLiteral("Centro"),
        [&] { return grid->isVisible() && grid->rowCount() >= 3; },
        QStringLiteral("a neighbourhood with streets"));
    save(s, QStringLiteral("bairro"));
    closeScreen(s);
}

void grandeUsuarioShot() {
    QWidget *s = open(zlv::LookupScreen::GrandeUsuario);
    if (!s) return note(QStringLiteral("no large-user screen in this build"));
    auto *cep = child<QLineEdit>(s, "edtCEP");
    auto *bairro = child<QLineEdit>(s, "edtBairro");
    mustPick(combo(s, 1), QStringLiteral("RJ"));
    mustPick(combo(s, 2), QStringLiteral("Rio de Janeiro"));
    pickWhere(
        combo(s, 3), QString(), [&] { return !cep->text().isEmpty() && !bairro->text().isEmpty(); },
        QStringLiteral("a large user"));
    save(s, QStringLiteral("grande-usuario"));
    closeScreen(s);
}

void unidadeShot() {
    QWidget *s = open(zlv::LookupScreen::UnidOperacional);
    if (!s) return note(QStringLiteral("no operational-unit screen in this build"));
    auto *label9 = child<QLabel>(s, "Label9");
    auto *grid = child<zlv::DBGrid>(s, "RxDBGrid1");
    mustPick(combo(s, 1), QStringLiteral("AL"));
    mustPick(combo(s, 2), QStringLiteral("Maceió"));
    pickWhere(
        combo(s, 3), QStringLiteral("AC Jatiúca"),
        [&] { return label9->isVisible() && grid->rowCount() >= 2; },
        QStringLiteral("a unit with two PO box ranges"));
    save(s, QStringLiteral("unidade-operacional"));
    closeScreen(s);
}

void caixaPostalShot() {
    QWidget *s = open(zlv::LookupScreen::CxaPostal);
    if (!s) return note(QStringLiteral("no PO box screen in this build"));
    auto *edtCx = child<QLineEdit>(s, "edtCxPostal");
    auto *unid = child<QLineEdit>(s, "edtUnidOper");
    mustPick(combo(s, 1), QStringLiteral("AL"));
    mustPick(combo(s, 2), QStringLiteral("Maceió"));
    bool found = false;
    for (const char *number : {"7100", "100", "1500", "1"}) {
        edtCx->clear();
        typeInto(edtCx, QLatin1String(number));
        press(child<QPushButton>(s, "btnPesquisar"));
        if (!unid->text().isEmpty()) {
            found = true;
            break;
        }
    }
    if (!found) fail(QStringLiteral("no example PO box found in Maceió"));
    save(s, QStringLiteral("caixa-postal"));
    closeScreen(s);
}

void cpcShot() {
    QWidget *s = open(zlv::LookupScreen::CPC);
    if (!s) return note(QStringLiteral("no community PO box screen in this build"));
    auto *grid = child<zlv::DBGrid>(s, "dbgCPC");
    mustPick(combo(s, 1), QStringLiteral("MG"));
    mustPick(combo(s, 2), QStringLiteral("Belo Horizonte"));
    pickWhere(
        combo(s, 3), QStringLiteral("CPC Milionários"),
        [&] { return grid->isVisible() && grid->rowCount() >= 3; },
        QStringLiteral("a community box with three ranges"));
    save(s, QStringLiteral("caixa-postal-comunitaria"));
    closeScreen(s);
}

void faixaShots() {
    QWidget *s = open(zlv::LookupScreen::Faixas);
    if (!s) return note(QStringLiteral("no CEP range screen in this build"));
    auto *second = child<QLineEdit>(s, "edtInicioFaixa02");
    mustPick(combo(s, 1), QStringLiteral("AL"));
    pickWhere(
        combo(s, 2), QStringLiteral("Delmiro Gouveia"), [&] { return second->isVisible(); },
        QStringLiteral("a locality with two ranges"));
    save(s, QStringLiteral("faixa-cep"));
    closeScreen(s);
}

void enderecoShot() {
    QWidget *s = open(zlv::LookupScreen::Endereco);
    if (!s) return note(QStringLiteral("no address screen in this build"));
    auto *grid = child<zlv::DBGrid>(s, "dbgResultado");
    // Two typos, a house number, the neighbourhood and cidade/UF: the
    // picture shows the correction line.
    typeInto(child<QLineEdit>(s, "edtEndereco"),
             QStringLiteral("rua comendador afonso oliviera 120 - tupi, belo horisonte/mg"));
    press(child<QPushButton>(s, "btnPesquisar"));
    if (grid->rowCount() < 2) fail(QStringLiteral("the address search found too little"));
    save(s, QStringLiteral("consulta-endereco"));
    closeScreen(s);
}

// The offscreen platform says so for every window that asks it to raise or
// grab; nothing to act on.
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Dates in the Brazilian short form (the about window's data version).
    qputenv("LC_ALL", "pt_BR.UTF-8");
    qInstallMessageHandler(quietOffscreenNotices);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    zlv::Application app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "Usage: zlve-screenshots RUNTIME_DIR OUTPUT_DIR\n");
        return 2;
    }
    const QString runtimeDir = QDir(args.at(1)).absolutePath();
    g_outDir = QDir(args.at(2)).absolutePath();
    if (!QDir().mkpath(g_outDir)) fail(QStringLiteral("cannot create %1").arg(g_outDir));

    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));

    // Message boxes are recorded, never shown: nothing may wait for a click.
    zlv::MessageRecorder recorder;
    recorder.onMessage = [](const zlv::RecordedMessage &m) {
        note(QStringLiteral("message \"%1\": %2")
                 .arg(m.caption, QString(m.text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    };

    setDirAplicacao(runtimeDir + QLatin1Char('/'));
    // This runtime directory's database, whatever the user of this machine
    // chose for himself.
    zlv::setDataLinkOption(runtimeDir + QStringLiteral("/ZLVE.udl"));
    TfrmTelaPrincipal mainWindow;
    mainWindow.show();
    if (!QTest::qWaitForWindowExposed(&mainWindow))
        fail(QStringLiteral("the main window was not shown"));
    if (mainWindow.terminationRequested())
        fail(QStringLiteral("the database in %1 did not open").arg(runtimeDir));
    // The manual's pictures are of the windows, not of the sample: no
    // sample's line, and the about window names the data link as an
    // installed program shows it, not this machine's build folder.
    if (mainWindow.lblBancoExemplo) mainWindow.lblBancoExemplo->hide();
    showInstalledDataLink();
    // The window opens maximised; the picture is of a common screen size.
    mainWindow.showNormal();
    mainWindow.setGeometry(0, 0, 800, 600);
    settle(100);

    mainWindowShots(mainWindow);
    cepShots();
    logradouroShots();
    bairroShot();
    grandeUsuarioShot();
    unidadeShot();
    caixaPostalShot();
    cpcShot();
    faixaShots();
    enderecoShot();
    aboutShot(mainWindow);

    zlv::destroyLookupScreens();
    return 0;
}
