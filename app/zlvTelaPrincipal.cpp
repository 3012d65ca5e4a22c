// The main window.
#include "zlvTelaPrincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <chrono>

#include "zlvAccessStartup.h"
#include "zlvBancoEnderecos.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvSettings.h"
#include "zlvUdl.h"
#include "zlv_Global.h"

TfrmTelaPrincipal *frmTelaPrincipal = nullptr;

namespace {

// The background picture, stretched over the whole client area. It is
// decoded on a thread of its own while the rest of the window is made, and
// taken up when it is first painted. The thread also converts it to the
// format an opaque pixmap keeps, so that the first paint does not (that
// conversion starts Qt's pool of threads).
class BackgroundPicture : public QWidget {
public:
    explicit BackgroundPicture(QWidget *parent)
        : QWidget(parent), m_decoding(std::async(std::launch::async, [] {
              return QImage(QStringLiteral(":/pictures/fundo.png"))
                  .convertToFormat(QImage::Format_RGB32);
          })) {}

protected:
    void paintEvent(QPaintEvent *) override {
        if (m_decoding.valid()) m_picture = QPixmap::fromImage(m_decoding.get());
        QPainter p(this);
        if (m_picture.isNull()) {
            p.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
        } else {
            p.drawPixmap(rect(), m_picture);
        }
    }

private:
    std::future<QImage> m_decoding;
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
    waitForOpening();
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

bool TfrmTelaPrincipal::event(QEvent *event) {
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && m_connectAfterPaint) {
        // Once this paint (and its children's) has reached the screen.
        m_connectAfterPaint = false;
        // Qt owns and deletes the queued call; the analyzer cannot follow that.
#ifndef __clang_analyzer__
        QMetaObject::invokeMethod(this, &TfrmTelaPrincipal::ensureConnected, Qt::QueuedConnection);
#endif
    }
    return result;
}

void TfrmTelaPrincipal::waitForOpening() {
    if (!m_opening.valid()) return;
    // Not begun (the window was never painted): nothing to wait for.
    if (m_opening.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) {
        m_opening = {};
        return;
    }
    try {
        m_opening.get();
    } catch (...) {  // the program is ending: nobody is left to be told
    }
}

void TfrmTelaPrincipal::ensureConnected() {
    if (m_opening.valid() && ConectarBanco()) OferecerEscolhaDoBanco();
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
        if (m_opening.valid()) {
            // The start-up's opening, after the first paint: its outcome,
            // error or not.
            std::future<void> opening = std::move(m_opening);
            opening.get();
            zlv::setDataLinkInUse(m_openingFiles);
        } else {
            ADOConexaoAccess.close();
            zlv::installAccessOpening(this);
            const zlv::DataLinkFiles files =
                m_chosenFiles ? *m_chosenFiles : zlv::databaseToOpen(this);
            m_chosenFiles.reset();
            zlv::openAddressDatabase(ADOConexaoAccess, files.udl, files.settings);
            zlv::setDataLinkInUse(files);
        }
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
    // A SQLite database opens (settings, key table, pass phrase checked) right
    // after the window's first paint, and nothing reads the settings or the
    // connection before. Not on a thread beside the paint: the two contend
    // for the allocator and the kernel's memory locks, and the paint, which
    // the user waits for, came later by more than the opening gained. An
    // Access database is converted behind a progress window, and the
    // installed sample (small, and its notice line belongs to the first
    // paint) opens at once, so those open here as before, and so does a data
    // link whose database is missing: its error box comes before any window.
    bool opening = false;
    try {
        const zlv::DataLinkFiles files = zlv::databaseToOpen(this);
        m_chosenFiles = files;
        const zlv::DataLink link = files.origin != zlv::DataLinkFiles::Origin::Sample
                                       ? zlv::readDataLink(files.udl)
                                       : zlv::DataLink();
        // A database that is not there is said before the window shows, as
        // every start-up failure is: only a file that may open is left for
        // after the paint.
        if (link.provider.trimmed().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0 &&
            QFileInfo(zlv::sqliteDataSourcePath(files.udl, link)).isFile()) {
            ADOConexaoAccess.close();
            zlv::installAccessOpening(this);
            m_openingFiles = files;
            m_chosenFiles.reset();
            m_opening = std::async(std::launch::deferred, [this, files] {
                zlv::openAddressDatabase(ADOConexaoAccess, files.udl, files.settings);
            });
            m_connectAfterPaint = true;
            opening = true;
        }
    } catch (...) {  // told by ConectarBanco as it always was
    }
    if (!opening && ConectarBanco()) OferecerEscolhaDoBanco();
    // Normal placement: the whole screen from its top-left corner; the
    // window itself is shown maximised.
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->geometry();
        setGeometry(0, 0, area.width(), area.height());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmTelaPrincipal::FormClose() {
    waitForOpening();
    // Screens still open go with the main window, without questions.
    zlv::destroyLookupScreens();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible()) w->close();
    }
    ADOConexaoAccess.close();
    QCoreApplication::quit();
}
