// The main window: menu, toolbar, background picture and clock; it owns the
// one database connection and opens it when first shown.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "zlvConnection.h"

class TfrmTelaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmTelaPrincipal(QWidget *parent = nullptr);
    ~TfrmTelaPrincipal() override;

    zlv::Connection ADOConexaoAccess;

    // Whether a web browser can open http addresses; checked once, when the
    // window is created. Only the about window's contact link reads it.
    bool browserInstalled() const { return m_browserInstalled; }
    void setBrowserInstalled(bool installed) { m_browserInstalled = installed; }

    // Set when start-up failed and the program was asked to end.
    bool terminationRequested() const { return m_terminationRequested; }

    // Opens ZLVE.ini and ZLVE.udl in DirAplicacao; returns false after showing
    // the failure (caption "Zelvaro - Erro") and asking the program to end.
    bool ConectarBanco();

    // The text of the status bar's date-and-time field.
    static QString textoDataHora(const QDateTime &when);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void FormShow();
    void FormClose();
    void atualizarRelogio();

private:
    static bool detectBrowser();

    QWidget *Image1 = nullptr;
    QLabel *lblDataHora = nullptr;
    QTimer m_relogio;
    bool m_shown = false;
    bool m_browserInstalled = false;
    bool m_terminationRequested = false;
};

// The one main window, for the screens' and the about window's use.
extern TfrmTelaPrincipal *frmTelaPrincipal;
