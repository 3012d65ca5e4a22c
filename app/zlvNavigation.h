// Opening the lookup screens: at most one window per screen, created on first
// use and brought to the front afterwards.
//
// Each screen keeps its global reference in its own header
// (`extern QPointer<TfrmConsultaCEP> frmConsultaCEP;`) and defines it in its
// .cpp; being a QPointer, the reference empties itself when its screen is
// destroyed. The main window's mniXxxClick handlers call openLookupScreen();
// the one place that knows the screen classes is the switch in
// zlvNavigation.cpp.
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
    Endereco,         // mniEndereco, TfrmConsultaEndereco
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
T *openScreen(QPointer<T> &reference) {
    if (!reference) {
        T *screen = new T();
        reference = screen;
        trackScreen(screen);
        screen->show();
    }
    if (reference) bringToFront(reference);
    return reference;
}

// The screen for an entry; returns its window. Errors raised by creation
// propagate.
QWidget *openLookupScreen(LookupScreen screen);

// Destroys every lookup screen still open (the main window is closing).
void destroyLookupScreens();

}  // namespace zlv
