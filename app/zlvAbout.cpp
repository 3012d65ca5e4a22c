// TfrmSobre: the about window.
#include "zlvAbout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "zlvDataLink.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvSettings.h"
#include "zlvStatements.h"
#include "zlvTexts.h"

// Shows the program's about window and lets the user open the maker's contact address from it. The
// constructor lays everything out at fixed pixel positions from the settings and the data link in
// use. The data version comes later, when the first showEvent() runs FormShow() and its query.
// execute() runs the window modally, and frmSobre, the shared reference, is both its guard against
// a second window and what the clean-up has to empty. Clicks and keys on the contact link arrive
// through eventFilter(), and contactUrl() decides whether the configured address may be opened.
TfrmSobre *frmSobre = nullptr;

// Initialised before main() runs, so designDataVersion() must not depend on a global of another
// source file that is itself initialised at start-up. The label keeps this text when the query
// yields no version.
const QString TfrmSobre::kDesignVersionText = zlv::text::designDataVersion();

const QString TfrmSobre::kNoBrowserWarning =
    QStringLiteral("O seu computador pode não estar conectado à Internet") + QLatin1Char('\r') +
    QStringLiteral("ou não estar corretamente configurado para acessá-la!") + QLatin1Char('\r') +
    QStringLiteral("Nestas condições não será possível visitar nosso site!");

namespace {

// The program's icon when the application has none: a blue envelope with a
// yellow "Z".
QPixmap drawnProgramIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x33, 0x99), 1.5));
    p.setBrush(QColor(0x1E, 0x5A, 0xC8));
    p.drawRoundedRect(QRectF(1.5, 5.5, 29, 21), 2, 2);
    p.setPen(QPen(QColor(0xA8, 0xC4, 0xF0), 1.2));
    // The two strokes run from the upper corners to one point, (16, 17), and form the flap. The
    // letter is drawn after them so that it lies on top.
    p.drawLine(QPointF(2.5, 7), QPointF(16, 17));
    p.drawLine(QPointF(29.5, 7), QPointF(16, 17));
    QFont f(QStringLiteral("Arial"));
    // A size in pixels, not points, keeps the letter in proportion to the 32-pixel bitmap at any
    // screen resolution.
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xFF, 0xD2, 0x00));
    p.drawText(QRectF(1.5, 9, 29, 18), Qt::AlignCenter, QStringLiteral("Z"));
    return pixmap;
}

// Gives an empty text for a line the settings do not have: with two telephones, index 2 fails 2 <
// 2 and the third label stays blank. Only the upper end is tested, so i must not be negative.
QString lineAt(const QStringList &lines, int i) {
    return i < lines.size() ? lines.at(i) : QString();
}

}  // namespace

TfrmSobre::TfrmSobre(QWidget *parent, bool browserInstalled)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_browserInstalled(browserInstalled) {
    setObjectName(QStringLiteral("frmSobre"));
    setWindowTitle(QStringLiteral("ZLVe - Zelvaro"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(zlv::parts::pixelFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFixedSize(405, 516);
    setSizeGripEnabled(false);

    const zlv::Settings s = zlv::hasSettings() ? zlv::settings() : zlv::Settings{};

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 5, 49, 49);
    Image1->setAlignment(Qt::AlignCenter);
    {
        const QIcon icon = QApplication::windowIcon();
        Image1->setPixmap(icon.isNull() ? drawnProgramIcon() : icon.pixmap(32, 32));
    }
    Image1->setAccessibleName(QStringLiteral("Ícone do programa"));

    // The title twice: white underneath, one pixel up and left of the
    // window-text copy, so a white edge shows at its upper left.
    const QFont titleFont = zlv::parts::pixelFont(QStringLiteral("Arial"), 21, true);
    lblTituloBranco = new QLabel(QStringLiteral("ZLVe - Zelvaro"), this);
    lblTituloBranco->setObjectName(QStringLiteral("lblTituloBranco"));
    lblTituloBranco->setGeometry(80, 5, 203, 48);
    lblTitulo = new QLabel(QStringLiteral("ZLVe - Zelvaro"), this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setGeometry(81, 6, 203, 48);
    for (QLabel *l : {lblTituloBranco, lblTitulo}) {
        l->setFont(titleFont);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAutoFillBackground(false);
    }
    {
        QPalette p = lblTituloBranco->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        lblTituloBranco->setPalette(p);
    }
    lblCopyright = zlv::parts::makeLabel(this, "lblCopyright", QStringLiteral("©"), 287, 34);

    lblVersao = zlv::parts::makeBoldLabel(this, "lblVersao", zlv::text::versionLabel(), 80, 54);
    // Designed at 160, a small gap after "Versão: 2015"; a wider substitute
    // font would run the two together, so the gap wins then.
    lblVersaoDados =
        zlv::parts::makeBoldLabel(this, "lblVersaoDados", kDesignVersionText,
                                  std::max(160, lblVersao->geometry().right() + 1 + 4), 54);

    pnlConsultas = zlv::parts::makePanel(this, "pnlConsultas", QRect(80, 68, 321, 183));
    pnlConsultas->setAccessibleName(QStringLiteral("Consultas"));
    lblConsultas = zlv::parts::makeLabel(
        pnlConsultas, "lblConsultas",
        QStringList{
            QStringLiteral("Este aplicativo permite consulta de:"), QString(),
            QStringLiteral("- Localidade;"), QStringLiteral("- Logradouro;"),
            QStringLiteral("- Bairro;"), QStringLiteral("- CEP;"),
            QStringLiteral("- Grande Usuário;"), QStringLiteral("- Unidade Operacional da QMR;"),
            QStringLiteral("- Caixa Postal;"), QStringLiteral("- Caixa Postal Comunitária, e"),
            QStringLiteral("- Faixa de CEP.")}
            .join(QLatin1Char('\n')),
        8, 6);

    // The data link in use, so that the user can tell which database this
    // is: its path, shortened in the middle to fit, whole in the tooltip.
    {
        const zlv::DataLinkFiles &inUse = zlv::dataLinkInUse();
        const QString path = QDir::toNativeSeparators(QFileInfo(inUse.udl).absoluteFilePath());
        lblArquivoDados = new QLabel(pnlConsultas);
        lblArquivoDados->setObjectName(QStringLiteral("lblArquivoDados"));
        lblArquivoDados->setGeometry(8, 156, 305, 22);
        const QString line =
            inUse.udl.isEmpty() ? QString() : QStringLiteral("Dados: %1").arg(path);
        lblArquivoDados->setText(lblArquivoDados->fontMetrics().elidedText(
            line, Qt::ElideMiddle, lblArquivoDados->width()));
        const QString whole = inUse.udl.isEmpty() ? QString()
                                                  : QStringLiteral("%1 (%2)").arg(
                                                        path, zlv::describeOrigin(inUse.origin));
        lblArquivoDados->setToolTip(whole);
        lblArquivoDados->setAccessibleName(whole);
    }

    lblProduzido =
        zlv::parts::makeBoldLabel(this, "lblProduzido", QStringLiteral("Produzido por:"), 80, 253);
    pnlFabricante = zlv::parts::makePanel(this, "pnlFabricante", QRect(80, 267, 321, 55));
    pnlFabricante->setAccessibleName(QStringLiteral("Produzido por"));
    lblFabricante = zlv::parts::makeLabel(
        pnlFabricante, "lblFabricante",
        QStringList{s.makerName, lineAt(s.makerAddress, 0), lineAt(s.makerAddress, 1)}.join(
            QLatin1Char('\n')),
        8, 6);

    lblAtendimento = zlv::parts::makeBoldLabel(this, "lblAtendimento",
                                               QStringLiteral("Atendimento ao Cliente:"), 81, 325);
    pnlAtendimento = zlv::parts::makePanel(this, "pnlAtendimento", QRect(80, 340, 321, 125));
    pnlAtendimento->setAccessibleName(QStringLiteral("Atendimento ao Cliente"));
    lblCallCenter = zlv::parts::makeBoldLabel(pnlAtendimento, "lblCallCenter",
                                              QStringLiteral("Call Center dos Quelmar:"), 8, 8);
    lblTelefone1 =
        zlv::parts::makeLabel(pnlAtendimento, "lblTelefone1", lineAt(s.telephones, 0), 8, 30);
    lblTelefone2 =
        zlv::parts::makeLabel(pnlAtendimento, "lblTelefone2", lineAt(s.telephones, 1), 8, 48);
    lblTelefone3 =
        zlv::parts::makeLabel(pnlAtendimento, "lblTelefone3", lineAt(s.telephones, 2), 8, 66);

    Label10 = new QLabel(QStringLiteral("Fale conosco - Internet"), pnlAtendimento);
    Label10->setObjectName(QStringLiteral("Label10"));
    {
        QFont f = Label10->font();
        f.setUnderline(true);
        Label10->setFont(f);
        QPalette p = Label10->palette();
        p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
        Label10->setPalette(p);
    }
    Label10->move(8, 96);
    Label10->adjustSize();
    Label10->setCursor(Qt::PointingHandCursor);
    Label10->setToolTip(QStringLiteral("Click para conectar ao Site dos Quelmar."));
    // Reachable from the keyboard too: Tab to it, Enter or Space opens it.
    Label10->setFocusPolicy(Qt::StrongFocus);
    Label10->installEventFilter(this);

    BitBtn1 = new QPushButton(QStringLiteral("&Fechar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(158, 478, 89, 28);
    BitBtn1->setIcon(QIcon(QStringLiteral(":/pictures/fechar.png")));
    // Enter presses the button that has the focus, as on any dialog.
    BitBtn1->setAutoDefault(true);

    setTabOrder(BitBtn1, Label10);

    qryVersao = new zlv::Query(this);
    qryVersao->setObjectName(QStringLiteral("qryVersao"));
    qryVersao->setSql(zlv::sql::kDatabaseVersion);

    connect(BitBtn1, &QPushButton::clicked, this, zlv::guard(this, &TfrmSobre::BitBtn1Click));
}

TfrmSobre::~TfrmSobre() {
    // Nobody connected to the query should hear of its closing while the window is being taken
    // apart.
    qryVersao->blockSignals(true);
    // An exception leaving a destructor ends the program, so a failing close is swallowed and
    // FormDestroy() still runs.
    try {
        qryVersao->close();
    } catch (...) {
    }
    FormDestroy();
}

void TfrmSobre::execute(QWidget *parent, bool browserInstalled) {
    if (frmSobre) return;
    QPointer<TfrmSobre> window = new TfrmSobre(parent, browserInstalled);
    frmSobre = window;
    // However the modal display ends, the window goes and the reference is
    // emptied (exec() itself frees a window marked to be freed on close).
    struct Release {
        QPointer<TfrmSobre> &window;
        ~Release() {
            delete window.data();
            frmSobre = nullptr;
        }
    } release{window};
    if (parent && parent->window()->windowHandle()) {
        window->winId();
        if (QWindow *handle = window->windowHandle())
            handle->setTransientParent(parent->window()->windowHandle());
    }
    window->exec();
}

void TfrmSobre::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and must not query again.
    if (m_formShown || event->spontaneous()) return;
    // Set before FormShow(), so that a show event arriving meanwhile, or a failed query, does not
    // start it a second time.
    m_formShown = true;
    zlv::guarded([this] { FormShow(); });
    placeWindow();
    BitBtn1->setFocus(Qt::OtherFocusReason);
}

void TfrmSobre::closeEvent(QCloseEvent *event) {
    zlv::guarded([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void TfrmSobre::placeWindow() {
    // Centred on the window it is shown over, or on the screen when there is
    // none.
    QRect area;
    if (parentWidget() && parentWidget()->window()->isVisible())
        area = parentWidget()->window()->frameGeometry();
    if (area.isEmpty()) {
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!s) return;
        area = s->geometry();
    }
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

// Returning true consumes the event; whatever is not a click or an opening key on the link goes on
// to the base class.
bool TfrmSobre::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Label10) {
        // Acts on the release, and only inside the label, so the user can still drag off the link
        // to change their mind.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            Label10->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            zlv::guarded([this] { Label10Click(); });
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // The key is consumed because an Enter passed on to the dialog would press its default
            // button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                zlv::guarded([this] { Label10Click(); });
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSobre::FormShow() {
    qryVersao->close();
    qryVersao->open();
    // If the statement returns several rows, the last one supplies the version, so its row order
    // matters.
    qryVersao->last();
    const QString versao = qryVersao->fieldByName(QStringLiteral("versao"))->asString();
    if (!versao.isEmpty()) {
        lblVersaoDados->setText(zlv::text::dataVersionText(versao));
        lblVersaoDados->adjustSize();
        // A long label (the sample's) is drawn smaller rather than cut at
        // the window's edge.
        QFont f = lblVersaoDados->font();
        // The limit is 405 - 4 = 401, so a label starting at 160 may be 242 pixels wide. An
        // 11-pixel font is tried at 10, 9 and 8, then left as it is. Each round resizes the label,
        // as a new font alone does not change its geometry. A font set in points reports
        // pixelSize() -1 and skips the loop.
        while (lblVersaoDados->geometry().right() > width() - 4 && f.pixelSize() > 8) {
            f.setPixelSize(f.pixelSize() - 1);
            lblVersaoDados->setFont(f);
            lblVersaoDados->adjustSize();
        }
    }
    qryVersao->close();
}

void TfrmSobre::FormClose() {
    // QDialog::exec() takes this attribute off while it runs, so closing puts it back.
    // closeEvent() calls this before the base class handles the close.
    setAttribute(Qt::WA_DeleteOnClose);
}

void TfrmSobre::FormDestroy() {
    // Compared first, so that a window created outside execute() does not empty the reference to
    // another one.
    if (frmSobre == this) frmSobre = nullptr;
}

void TfrmSobre::BitBtn1Click() {
    close();
}

QUrl TfrmSobre::contactUrl(const QString &address) {
    // Only a web page or a mail address goes to the system's "open" action:
    // a file, a script, another program's scheme or a text starting with "-"
    // (which the desktop's opener would take for an option) never does.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Strict parsing repairs nothing: a space inside the address makes it invalid, while blanks
    // around it were trimmed. A bare host name does parse, but with no scheme, and fails both
    // tests below.
    if (!url.isValid()) return QUrl();
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                     !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty() &&
                      url.host().isEmpty() && !url.path().startsWith(QLatin1Char('-'));
    // The condition is (web || mail), as || binds tighter than ?:. The default QUrl is invalid,
    // which is what the caller tests.
    return web || mail ? url : QUrl();
}

void TfrmSobre::Label10Click() {
    if (m_browserInstalled) {
        const QString address = zlv::hasSettings() ? zlv::settings().contactUrl : QString();
        const QUrl url = contactUrl(address);
        if (url.isValid()) {
            zlv::openUrl(url);
        } else {
            zlv::showWarning(QStringLiteral("O endereço de contato \"%1\" configurado em "
                                            "ZLVE.ini não é um endereço da Internet (http, https "
                                            "ou mailto) e não será aberto.")
                                 .arg(address),
                             this);
        }
    } else {
        zlv::showWarning(kNoBrowserWarning, this);
    }
}
