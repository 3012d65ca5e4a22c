// The main window.
#include "zlvTelaPrincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>

#include "zlvAccessStartup.h"
#include "zlvBancoEnderecos.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvSettings.h"
#include "zlv_Global.h"

TfrmTelaPrincipal *frmTelaPrincipal = nullptr;

namespace {

// The background picture, stretched over the whole client area.
class BackgroundPicture : public QWidget {
public:
    explicit BackgroundPicture(QWidget *parent)
        : QWidget(parent), m_picture(QStringLiteral(":/pictures/fundo.png")) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        if (m_picture.isNull()) {
            p.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
        } else {
            p.drawPixmap(rect(), m_picture);
        }
    }

private:
    QPixmap m_picture;
};

}  // namespace

TfrmTelaPrincipal::TfrmTelaPrincipal(QWidget *parent) : QMainWindow(parent) {
    frmTelaPrincipal = this;
    setObjectName(QStringLiteral("frmTelaPrincipal"));
    setWindowTitle(QString::fromUtf8(zlv::kApplicationTitle));

    Image1 = new BackgroundPicture(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    setCentralWidget(Image1);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setFixedHeight(25);
    statusBar()->setSizeGripEnabled(false);
    lblDataHora = new QLabel(this);
    lblDataHora->setObjectName(QStringLiteral("lblDataHora"));
    statusBar()->addPermanentWidget(lblDataHora);
    atualizarRelogio();
    m_relogio.setInterval(1000);
    connect(&m_relogio, &QTimer::timeout, this, &TfrmTelaPrincipal::atualizarRelogio);
    m_relogio.start();

    m_browserInstalled = detectBrowser();
    CriarMenus();
}

TfrmTelaPrincipal::~TfrmTelaPrincipal() {
    ADOConexaoAccess.close();
    if (zlv::sharedConnection() == &ADOConexaoAccess) zlv::setSharedConnection(nullptr);
    if (frmTelaPrincipal == this) frmTelaPrincipal = nullptr;
}

QString TfrmTelaPrincipal::textoDataHora(const QDateTime &when) {
    return QStringLiteral("Data/Hora : ") + when.toString(QStringLiteral("dd/MM/yy hh:mm:ss"));
}

void TfrmTelaPrincipal::atualizarRelogio() {
    lblDataHora->setText(textoDataHora(QDateTime::currentDateTime()));
}

bool TfrmTelaPrincipal::detectBrowser() {
    // A browser can open http addresses when the user named one, or when
    // one of the usual browsers (or Debian's x-www-browser) is installed.
    if (!qEnvironmentVariable("BROWSER").trimmed().isEmpty()) return true;
    static const char *const kBrowsers[] = {"x-www-browser",    "firefox",          "firefox-esr",
                                            "chromium",         "chromium-browser", "google-chrome",
                                            "epiphany-browser", "epiphany",         "konqueror",
                                            "falkon",           "microsoft-edge"};
    for (const char *b : kBrowsers) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(b)).isEmpty()) return true;
    }
    // Otherwise the desktop's "open" (xdg-open) must find an application
    // that declares itself a handler of http addresses.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            while (!f.atEnd()) {
                const QByteArray line = f.readLine();
                if (line.startsWith("MimeType=") && line.contains("x-scheme-handler/http"))
                    return true;
            }
        }
    }
    return false;
}

void TfrmTelaPrincipal::showEvent(QShowEvent *event) {
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
    QMainWindow::showEvent(event);
}

void TfrmTelaPrincipal::closeEvent(QCloseEvent *event) {
    FormClose();
    event->accept();
}

bool TfrmTelaPrincipal::ConectarBanco() {
    try {
        ADOConexaoAccess.close();
        zlv::installAccessOpening(this);
        const zlv::DataLinkFiles files = zlv::databaseToOpen(this);
        zlv::openAddressDatabase(ADOConexaoAccess, files.udl, files.settings);
        zlv::setDataLinkInUse(files);
        zlv::setSharedConnection(&ADOConexaoAccess);
        BancoAberto();
        return true;
    } catch (const zlv::Cancelled &) {
        // The user stopped the preparation of the database: nothing to say.
    } catch (const zlv::Error &e) {
        zlv::showError(e.message(), this);
    } catch (const std::exception &e) {
        zlv::showError(QString::fromLocal8Bit(e.what()), this);
    }
    // The program ends as soon as control returns to the event loop.
    m_terminationRequested = true;
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    return false;
}

void TfrmTelaPrincipal::FormShow() {
    setWindowTitle(QString::fromUtf8(zlv::kApplicationTitle));
    if (ConectarBanco()) OferecerEscolhaDoBanco();
    // Normal placement: the whole screen from its top-left corner; the
    // window itself is shown maximised.
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->geometry();
        setGeometry(0, 0, area.width(), area.height());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmTelaPrincipal::FormClose() {
    // Screens still open go with the main window, without questions.
    zlv::destroyLookupScreens();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible()) w->close();
    }
    ADOConexaoAccess.close();
    QCoreApplication::quit();
}
