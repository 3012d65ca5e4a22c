// Opening the lookup screens. The switch below is the one place that knows
// the screen classes.
#include "zlvNavigation.h"

#include "zlvConsLogradouro.h"
#include "zlvConsUnidadeOperacional.h"
#include "zlvConsultaBairro.h"
#include "zlvConsultaCEP.h"
#include "zlvConsultaCPC.h"
#include "zlvConsultaCxaPostal.h"
#include "zlvConsultaEndereco.h"
#include "zlvConsultaFaixaCep.h"
#include "zlvConsultaGrandeUsuario.h"
#include "zlvTelaPrincipal.h"

namespace zlv {

namespace {

// Opens the lookup screens by kind, brings windows to the front and frees the screens together.
// The list here is shared by trackScreen(), which adds to it, and destroyLookupScreens(), which
// empties it. Its entries are QPointers, so a screen deleted elsewhere turns into a null entry and
// never a dangling one.
QList<QPointer<QWidget>> &trackedScreens() {
    static QList<QPointer<QWidget>> screens;
    return screens;
}

}  // namespace

void bringToFront(QWidget *window) {
    if (!window) return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void trackScreen(QWidget *screen) {
    QList<QPointer<QWidget>> &screens = trackedScreens();
    // Drops the entries of screens already deleted, or the list would grow with every screen
    // opened and closed.
    screens.removeAll(QPointer<QWidget>());
    screens.append(screen);
}

QWidget *openLookupScreen(LookupScreen screen) {
    // A screen's first queries need the database the main window opens.
    if (frmTelaPrincipal) frmTelaPrincipal->ensureConnected();
    switch (screen) {
        case LookupScreen::Logradouro:
            return openScreen(frmConsultaLogradouro);
        case LookupScreen::Bairro:
            return openScreen(frmConsultaBairro);
        case LookupScreen::CEP:
            return openScreen(frmConsultaCEP);
        case LookupScreen::GrandeUsuario:
            return openScreen(frmConsultaGrandeUsuario);
        case LookupScreen::UnidOperacional:
            return openScreen(frmConsultaUnidadeOperacional);
        case LookupScreen::CxaPostal:
            return openScreen(frmConsultaCxaPostal);
        case LookupScreen::CPC:
            return openScreen(frmConsultaCPC);
        case LookupScreen::Faixas:
            return openScreen(frmConsultaFaixaCEP);
        case LookupScreen::Endereco:
            return openScreen(frmConsultaEndereco);
    }
    return nullptr;
}

void destroyLookupScreens() {
    // Works on a copy with the shared list already emptied, so a destructor that touches the list
    // cannot disturb the loop. If deleting one screen also frees another, that entry is null by
    // its turn and the delete does nothing.
    const QList<QPointer<QWidget>> screens = trackedScreens();
    trackedScreens().clear();
    for (const QPointer<QWidget> &screen : screens) delete screen.data();
}

}  // namespace zlv
