// Opening the lookup screens: at most one window per screen, created on first
// use and brought to the front afterwards.
//
// Each screen keeps its global reference in its own header
// (`extern TfrmConsultaCEP *frmConsultaCEP;`), defines it in its .cpp and
// empties it in its destructor (TfrmConsulta::releaseReference). The main
// window's mniXxxClick handlers call openLookupScreen(); the one place that
// knows the screen classes is the switch in zlvNavigation.cpp, where each
// screen adds its #include and one `return openScreen(frmConsultaXxx);` line
// when it lands. Until then its entry opens nothing.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace zlv {

enum class LookupScreen {
    Logradouro,       // mniLogradouro, TfrmConsultaLogradouro
    Bairro,           // mniBairro, TfrmConsultaBairro
    CEP,              // mniCEP, TfrmConsultaCEP
    GrandeUsuario,    // mniGrandeUsuario, TfrmConsultaGrandeUsuario
    UnidOperacional,  // mniUnidOperacional, TfrmConsultaUnidadeOperacional
    CxaPostal,        // mniCxaPostal, TfrmConsultaCxaPostal
    CPC,              // mniCPC, TfrmConsultaCPC
    Faixas,           // mniFaixas, TfrmConsultaFaixaCEP
};

// Raises and activates a window (restoring it if minimised).
void bringToFront(QWidget *window);

// Remembers a screen so destroyLookupScreens() can end it with the program.
void trackScreen(QWidget *screen);

// Create-or-bring-to-front for one global reference. A screen is created
// without a parent (owned by the application), stored in the reference and
// then shown, which runs its FormShow. If the constructor raises, the
// reference stays empty (the caller's guard reports the error) and the next
// request tries again.
template <typename T>
T *openScreen(T *&reference) {
    if (!reference) {
        T *screen = new T();
        reference = screen;
        trackScreen(screen);
        screen->show();
    }
    if (reference) bringToFront(reference);
    return reference;
}

// The screen for an entry; returns the window, or nullptr while that screen
// is not part of the program yet. Errors raised by creation propagate.
QWidget *openLookupScreen(LookupScreen screen);

// Destroys every lookup screen still open (the main window is closing).
void destroyLookupScreens();

}  // namespace zlv
