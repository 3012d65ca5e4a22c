// The main window: menu, toolbar, background picture and clock; it owns the
// one database connection and opens it when first shown.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <future>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;

#include "zlvConnection.h"
#include "zlvDataLink.h"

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

    // Opens the data link zlv::findDataLink finds (with its ZLVE.ini); when
    // none is found anywhere, offers the choice of the database first.
    // Returns false after showing the failure (caption "Zelvaro - Erro") and
    // asking the program to end. At start-up a SQLite database is opened
    // right after the window's first paint; this then takes its outcome.
    bool ConectarBanco();
    // Makes the start-up's opening of the database if it is still to be
    // made (what needs the database calls it first); nothing otherwise.
    void ensureConnected();

    // The line shown while the sample database is open; hidden otherwise.
    QLabel *lblBancoExemplo = nullptr;

    // The text of the status bar's date-and-time field.
    static QString textoDataHora(const QDateTime &when);

    // Menu bar and toolbar (zlvTelaPrincipalMenu.cpp); objectName = the name.
    QMenuBar *MainMenu1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QMenu *Arquivo1 = nullptr;
    QAction *mniBancoEnderecos = nullptr;  // "Banco de endereços…"
    QMenu *Consulta1 = nullptr;
    QMenu *Ajuda1 = nullptr;
    QAction *mniLogradouro = nullptr;
    QAction *mniBairro = nullptr;
    QAction *mniCEP = nullptr;
    QAction *mniEndereco = nullptr;
    QAction *mniGrandeUsuario = nullptr;
    QAction *mniUnidOperacional = nullptr;
    QAction *mniCxaPostal = nullptr;
    QAction *mniCPC = nullptr;
    QAction *mniFaixas = nullptr;
    QAction *LocalizarAjuda1 = nullptr;
    QAction *FormasdeEndereamento1 = nullptr;
    QAction *EstruturadoCEP1 = nullptr;
    QAction *Sobre1 = nullptr;
    QAction *Sair2 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    QToolButton *SpeedButton7 = nullptr;
    QToolButton *SpeedButton8 = nullptr;
    QToolButton *SpeedButton9 = nullptr;

    // Click handlers of the menu entries and toolbar buttons.
    void mniBancoEnderecosClick();
    void mniLogradouroClick();
    void mniBairroClick();
    void mniCEPClick();
    void mniEnderecoClick();
    void mniGrandeUsuarioClick();
    void mniUnidOperacionalClick();
    void mniCxaPostalClick();
    void mniCPCClick();
    void mniFaixasClick();
    void LocalizarAjuda1Click();
    void FormasdeEndereamento1Click();
    void EstruturadoCEP1Click();
    void Sobre1Click();
    void Sair2Click();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void FormShow();
    void FormClose();
    void atualizarRelogio();

private:
    static bool detectBrowser();
    void CriarMenus();  // menu bar, toolbar and the program-wide shortcuts
    // After the database opened: the sample's line shown or hidden.
    void BancoAberto();
    // On the first start on the installed sample: the offer to choose the
    // user's database, once.
    void OferecerEscolhaDoBanco();
    void waitForOpening();  // the start-up's opening ends, its outcome unsaid

    QWidget *Image1 = nullptr;
    QLabel *lblDataHora = nullptr;
    QTimer m_relogio;
    bool m_shown = false;
    bool m_browserInstalled = false;
    bool m_terminationRequested = false;
    // The start-up's opening of the database, and whether it is taken up
    // once the window has been painted.
    std::future<void> m_opening;
    zlv::DataLinkFiles m_openingFiles;
    bool m_connectAfterPaint = false;
    // The data link start-up found, for ConectarBanco to open on the GUI
    // thread without looking (or asking) again.
    std::optional<zlv::DataLinkFiles> m_chosenFiles;
};

// The one main window, for the screens' and the about window's use.
extern TfrmTelaPrincipal *frmTelaPrincipal;
