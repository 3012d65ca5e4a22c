// The main window's menu bar, toolbar and keyboard shortcuts, and the
// handlers of their entries: the choice of the address database, the lookup
// screens, the help pages, the about window and Sair; the sample's line.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "zlvAbout.h"
#include "zlvBancoEnderecos.h"
#include "zlvDataLink.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

namespace {

// The shortcuts of the menu work in every window of the program while the
// main window is enabled and no modal window is open, and they come before
// anything else that wants the same keys: the menu bar's own accelerator
// ("&Consulta" is Alt+C too), a button's mnemonic on a screen ("&Pesquisar"
// is Alt+P) or an edit box's editing keys (Ctrl+U on X11). So they are
// dispatched here, from an application-wide filter, and not left to Qt's
// shortcut map, which would see Alt+C as ambiguous and do nothing.
class ProgramShortcuts : public QObject {
public:
    explicit ProgramShortcuts(QMainWindow *mainWindow) : QObject(mainWindow), m_main(mainWindow) {
        qApp->installEventFilter(this);
    }

    void add(QAction *action) {
        for (const QKeySequence &seq : action->shortcuts()) {
            if (seq.count() == 1) m_actions.insert(seq[0].toCombined(), action);
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeyCombination combination(key->modifiers() & ~Qt::KeypadModifier,
                                          static_cast<Qt::Key>(key->key()));
        QAction *action = m_actions.value(combination.toCombined());
        if (!action || !active(action)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the key: it comes back as a key press, handled below.
            key->accept();
            return true;
        }
        if (!key->isAutoRepeat()) {
            // An open menu or picker list closes first, as a click elsewhere would.
            for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
                QApplication::activePopupWidget()->close();
            action->trigger();
        }
        return true;
    }

private:
    bool active(const QAction *action) const {
        return m_main && m_main->isVisible() && m_main->isEnabled() && action->isEnabled() &&
               QApplication::activeModalWidget() == nullptr;
    }

    QPointer<QMainWindow> m_main;
    QHash<int, QAction *> m_actions;
};

void abrirAjuda(const QString &page) {
    // The program's directory with "/" separators, so that QUrl builds a
    // proper file:/// address for paths with blanks and accented letters.
    zlv::openUrl(QUrl::fromLocalFile(QDir::fromNativeSeparators(DirAplicacao()) + page));
}

}  // namespace

void TfrmTelaPrincipal::CriarMenus() {
    auto *shortcuts = new ProgramShortcuts(this);

    auto action = [&](QAction *&member, const char *name, const QString &text,
                      const QKeySequence &key, void (TfrmTelaPrincipal::*handler)()) {
        member = new QAction(text, this);
        member->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            member->setShortcut(key);
            member->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(member, &QAction::triggered, this, zlv::guard(this, handler));
        shortcuts->add(member);
        return member;
    };

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);

    // "A&rquivo": "&Ajuda" has the A, and each entry of the bar has its own letter.
    Arquivo1 = MainMenu1->addMenu(QStringLiteral("A&rquivo"));
    Arquivo1->setObjectName(QStringLiteral("Arquivo1"));
    Arquivo1->addAction(action(mniBancoEnderecos, "mniBancoEnderecos",
                               QStringLiteral("&Banco de endereços…"), QKeySequence(),
                               &TfrmTelaPrincipal::mniBancoEnderecosClick));

    Consulta1 = MainMenu1->addMenu(QStringLiteral("&Consulta"));
    Consulta1->setObjectName(QStringLiteral("Consulta1"));
    Consulta1->addAction(
        action(mniLogradouro, "mniLogradouro", QStringLiteral("&Localidade/Logradouro"),
               QKeySequence(Qt::CTRL | Qt::Key_L), &TfrmTelaPrincipal::mniLogradouroClick));
    Consulta1->addAction(action(mniBairro, "mniBairro", QStringLiteral("&Bairro"),
                                QKeySequence(Qt::CTRL | Qt::Key_B),
                                &TfrmTelaPrincipal::mniBairroClick));
    Consulta1->addAction(action(mniCEP, "mniCEP", QStringLiteral("&CEP"),
                                QKeySequence(Qt::ALT | Qt::Key_C),
                                &TfrmTelaPrincipal::mniCEPClick));
    Consulta1->addAction(action(mniEndereco, "mniEndereco", QStringLiteral("&Endereço"),
                                QKeySequence(Qt::CTRL | Qt::Key_E),
                                &TfrmTelaPrincipal::mniEnderecoClick));
    Consulta1->addSeparator();
    Consulta1->addAction(
        action(mniGrandeUsuario, "mniGrandeUsuario", QStringLiteral("&Grande Usuário"),
               QKeySequence(Qt::CTRL | Qt::Key_G), &TfrmTelaPrincipal::mniGrandeUsuarioClick));
    Consulta1->addAction(
        action(mniUnidOperacional, "mniUnidOperacional", QStringLiteral("&Unidade Operacional"),
               QKeySequence(Qt::CTRL | Qt::Key_U), &TfrmTelaPrincipal::mniUnidOperacionalClick));
    Consulta1->addAction(action(mniCxaPostal, "mniCxaPostal", QStringLiteral("Caixa Postal"),
                                QKeySequence(Qt::CTRL | Qt::Key_P),
                                &TfrmTelaPrincipal::mniCxaPostalClick));
    Consulta1->addAction(action(mniCPC, "mniCPC", QStringLiteral("Caixa &Postal Comunitária"),
                                QKeySequence(Qt::ALT | Qt::Key_P),
                                &TfrmTelaPrincipal::mniCPCClick));
    Consulta1->addAction(action(mniFaixas, "mniFaixas", QStringLiteral("Faixa de CEP"),
                                QKeySequence(Qt::CTRL | Qt::Key_F),
                                &TfrmTelaPrincipal::mniFaixasClick));

    Ajuda1 = MainMenu1->addMenu(QStringLiteral("&Ajuda"));
    Ajuda1->setObjectName(QStringLiteral("Ajuda1"));
    Ajuda1->addAction(action(LocalizarAjuda1, "LocalizarAjuda1", QStringLiteral("Conteúdo ..."),
                             QKeySequence(Qt::Key_F1), &TfrmTelaPrincipal::LocalizarAjuda1Click));
    Ajuda1->addSeparator();
    Ajuda1->addAction(action(FormasdeEndereamento1, "FormasdeEndereamento1",
                             QStringLiteral("&Formas de Endereçamento"), QKeySequence(),
                             &TfrmTelaPrincipal::FormasdeEndereamento1Click));
    Ajuda1->addAction(action(EstruturadoCEP1, "EstruturadoCEP1",
                             QStringLiteral("&Estrutura do CEP"), QKeySequence(),
                             &TfrmTelaPrincipal::EstruturadoCEP1Click));
    Ajuda1->addSeparator();
    Ajuda1->addAction(action(Sobre1, "Sobre1", QStringLiteral("Sobre ..."), QKeySequence(),
                             &TfrmTelaPrincipal::Sobre1Click));

    // "&Sair" is an entry of the menu bar itself, with no submenu.
    MainMenu1->addAction(action(Sair2, "Sair2", QStringLiteral("&Sair"), QKeySequence(),
                                &TfrmTelaPrincipal::Sair2Click));

    // The title is what the accessibility bus reads as the toolbar's name.
    ToolBar1 = addToolBar(QStringLiteral("Barra de ferramentas"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(41);
    ToolBar1->setIconSize(QSize(26, 26));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);

    auto button = [&](QToolButton *&member, const char *name, const QString &tip,
                      const char *picture, void (TfrmTelaPrincipal::*handler)()) {
        member = new QToolButton(ToolBar1);
        member->setObjectName(QLatin1String(name));
        member->setFixedSize(33, 33);
        member->setIconSize(QSize(26, 26));
        member->setIcon(QIcon(QStringLiteral(":/pictures/%1.png").arg(QLatin1String(picture))));
        member->setToolTip(tip);
        member->setAccessibleName(tip);
        member->setAutoRaise(true);
        member->setFocusPolicy(Qt::NoFocus);
        connect(member, &QToolButton::clicked, this, zlv::guard(this, handler));
        ToolBar1->addWidget(member);
    };
    button(SpeedButton7, "SpeedButton7", QStringLiteral("Localidade/Logradouro"), "logradouro",
           &TfrmTelaPrincipal::mniLogradouroClick);
    button(SpeedButton1, "SpeedButton1", QStringLiteral("Bairro"), "bairro",
           &TfrmTelaPrincipal::mniBairroClick);
    button(SpeedButton4, "SpeedButton4", QStringLiteral("CEP"), "cep",
           &TfrmTelaPrincipal::mniCEPClick);
    ToolBar1->addSeparator();
    button(SpeedButton6, "SpeedButton6", QStringLiteral("Grande Usuário"), "grandeusuario",
           &TfrmTelaPrincipal::mniGrandeUsuarioClick);
    button(SpeedButton8, "SpeedButton8", QStringLiteral("Unidade Operacional"),
           "unidadeoperacional", &TfrmTelaPrincipal::mniUnidOperacionalClick);
    button(SpeedButton2, "SpeedButton2", QStringLiteral("Caixa Postal"), "caixapostal",
           &TfrmTelaPrincipal::mniCxaPostalClick);
    button(SpeedButton3, "SpeedButton3", QStringLiteral("Caixa Postal Comunitária"), "cpc",
           &TfrmTelaPrincipal::mniCPCClick);
    button(SpeedButton5, "SpeedButton5", QStringLiteral("Faixa de CEP"), "faixacep",
           &TfrmTelaPrincipal::mniFaixasClick);
    ToolBar1->addSeparator();
    button(SpeedButton9, "SpeedButton9", QStringLiteral("Sair"), "sair",
           &TfrmTelaPrincipal::Sair2Click);
}

namespace {

// Written once the first start's offer has been answered, so that it is
// not made again.
QString offerAnsweredMarker() {
    const QString dir = zlv::userDataLinkDir(zlv::dataLinkPlaces({}, DirAplicacao()));
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral(".exemplo-visto"));
}

}  // namespace

void TfrmTelaPrincipal::mniBancoEnderecosClick() {
    const QString target = zlv::userDataLinkDir(zlv::dataLinkPlaces({}, DirAplicacao()));
    if (target.isEmpty()) {
        zlv::showError(QStringLiteral("Sem pasta de configuração do usuário (HOME não definido)"),
                       this);
        return;
    }
    TfrmBancoEnderecos dialog(target, false, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The new database replaces the old one at once: the screens on the old
    // one close, and the connection opens the user's choice.
    zlv::destroyLookupScreens();
    ConectarBanco();
}

void TfrmTelaPrincipal::BancoAberto() {
    if (!lblBancoExemplo) {
        lblBancoExemplo = new QLabel(zlv::sampleNotice(), this);
        lblBancoExemplo->setObjectName(QStringLiteral("lblBancoExemplo"));
        lblBancoExemplo->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold"));
        statusBar()->addWidget(lblBancoExemplo, 1);
    }
    lblBancoExemplo->setVisible(zlv::isSampleDatabase(ADOConexaoAccess));
}

void TfrmTelaPrincipal::OferecerEscolhaDoBanco() {
    // Only the sample installed with the program, the one a new user meets:
    // a sample named by --udl, the machine's or beside the program was
    // chosen by someone.
    if (zlv::dataLinkInUse().origin != zlv::DataLinkFiles::Origin::Sample) return;
    if (!lblBancoExemplo || !lblBancoExemplo->isVisible()) return;
    const QString marker = offerAnsweredMarker();
    if (marker.isEmpty() || QFile::exists(marker)) return;
    QTimer::singleShot(0, this, [this, marker] {
        auto *dialog = new TfrmBancoEnderecos(QFileInfo(marker).path(), true, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::finished, this, [this, marker](int result) {
            QDir().mkpath(QFileInfo(marker).path());
            QFile f(marker);
            if (f.open(QIODevice::WriteOnly)) f.write("O banco de exemplo foi mostrado.\n");
            f.close();
            if (result == QDialog::Accepted) {
                zlv::destroyLookupScreens();
                ConectarBanco();
            }
        });
        dialog->show();
    });
}

void TfrmTelaPrincipal::mniLogradouroClick() {
    zlv::openLookupScreen(zlv::LookupScreen::Logradouro);
}
void TfrmTelaPrincipal::mniBairroClick() {
    zlv::openLookupScreen(zlv::LookupScreen::Bairro);
}
void TfrmTelaPrincipal::mniCEPClick() {
    zlv::openLookupScreen(zlv::LookupScreen::CEP);
}
void TfrmTelaPrincipal::mniEnderecoClick() {
    zlv::openLookupScreen(zlv::LookupScreen::Endereco);
}
void TfrmTelaPrincipal::mniGrandeUsuarioClick() {
    zlv::openLookupScreen(zlv::LookupScreen::GrandeUsuario);
}
void TfrmTelaPrincipal::mniUnidOperacionalClick() {
    zlv::openLookupScreen(zlv::LookupScreen::UnidOperacional);
}
void TfrmTelaPrincipal::mniCxaPostalClick() {
    zlv::openLookupScreen(zlv::LookupScreen::CxaPostal);
}
void TfrmTelaPrincipal::mniCPCClick() {
    zlv::openLookupScreen(zlv::LookupScreen::CPC);
}
void TfrmTelaPrincipal::mniFaixasClick() {
    zlv::openLookupScreen(zlv::LookupScreen::Faixas);
}

void TfrmTelaPrincipal::LocalizarAjuda1Click() {
    abrirAjuda(QStringLiteral("Help/ZLVe/1.html"));
}
void TfrmTelaPrincipal::FormasdeEndereamento1Click() {
    abrirAjuda(QStringLiteral("Help/Endereçamento/1.html"));
}
void TfrmTelaPrincipal::EstruturadoCEP1Click() {
    abrirAjuda(QStringLiteral("Help/Estrutura/1.html"));
}

void TfrmTelaPrincipal::Sobre1Click() {
    ensureConnected();  // the about window shows the settings and the database's version
    TfrmSobre::execute(this, browserInstalled());
}

void TfrmTelaPrincipal::Sair2Click() {
    close();
}
