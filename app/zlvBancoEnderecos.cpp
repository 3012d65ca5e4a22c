// The dialog that chooses the address database.
#include "zlvBancoEnderecos.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvMessages.h"
#include "zlv_Global.h"

TfrmBancoEnderecos::TfrmBancoEnderecos(const QString &targetDir, bool firstStart, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_targetDir(targetDir) {
    setObjectName(QStringLiteral("frmBancoEnderecos"));
    setWindowTitle(QStringLiteral("Banco de endereços"));
    setMinimumWidth(560);

    QString intro = firstStart ? QStringLiteral(
                                     "O programa está com o banco de exemplo, de endereços "
                                     "fictícios.\n")
                               : QString();
    intro += QStringLiteral(
        "Escolha o banco de endereços que o fabricante enviou: a pasta dele, o seu "
        "ZLVE.udl, o arquivo .mdb (Access) ou o arquivo .db. O ZLVE.ini do fabricante "
        "deve estar na mesma pasta.");
    lblExplicacao = new QLabel(intro, this);
    lblExplicacao->setObjectName(QStringLiteral("lblExplicacao"));
    lblExplicacao->setWordWrap(true);
    lblExplicacao->setMinimumWidth(540);

    edtCaminho = new QLineEdit(this);
    edtCaminho->setObjectName(QStringLiteral("edtCaminho"));
    edtCaminho->setAccessibleName(QStringLiteral("Caminho do banco de endereços"));
    btnPasta = new QPushButton(QStringLiteral("&Pasta…"), this);
    btnPasta->setObjectName(QStringLiteral("btnPasta"));
    btnArquivo = new QPushButton(QStringLiteral("&Arquivo…"), this);
    btnArquivo->setObjectName(QStringLiteral("btnArquivo"));

    lblProblema = new QLabel(this);
    lblProblema->setObjectName(QStringLiteral("lblProblema"));
    lblProblema->setWordWrap(true);
    lblProblema->setStyleSheet(QStringLiteral("color: #a00000"));
    lblProblema->hide();

    btnUsar = new QPushButton(QStringLiteral("&Usar este banco"), this);
    btnUsar->setObjectName(QStringLiteral("btnUsar"));
    btnUsar->setDefault(true);
    btnCancelar = new QPushButton(
        firstStart ? QStringLiteral("Continuar com o &exemplo") : QStringLiteral("&Cancelar"),
        this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(edtCaminho, 1);
    pathRow->addWidget(btnPasta);
    pathRow->addWidget(btnArquivo);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnUsar);
    buttons->addWidget(btnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblExplicacao);
    layout->addLayout(pathRow);
    layout->addWidget(lblProblema);
    layout->addLayout(buttons);
    // The wrapped texts keep their lines: the dialog grows with them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(btnPasta, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmBancoEnderecos::btnPastaClick));
    connect(btnArquivo, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmBancoEnderecos::btnArquivoClick));
    connect(btnUsar, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmBancoEnderecos::btnUsarClick));
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmBancoEnderecos::btnPastaClick() {
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Pasta do banco de endereços"), edtCaminho->text());
    if (!dir.isEmpty()) edtCaminho->setText(dir);
}

void TfrmBancoEnderecos::btnArquivoClick() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Banco de endereços"), edtCaminho->text(),
        QStringLiteral("Bancos de endereços (*.udl *.mdb *.accdb *.db *.sqlite *.sqlite3);;"
                       "Todos os arquivos (*)"));
    if (!file.isEmpty()) edtCaminho->setText(file);
}

// Leaves the dialog open in both failure cases, so the user can correct the path and try again;
// only a call that returns normally reaches accept().
void TfrmBancoEnderecos::btnUsarClick() {
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Its destructor runs when the try block is left, by success or by exception, and before a
        // catch body starts. The wait cursor is thus gone by the time the reason is shown or the
        // dialog closes.
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        // When the call throws, the assignment does not happen and m_written keeps its earlier
        // value.
        m_written = zlv::configureDataLink(edtCaminho->text().trimmed(), m_targetDir);
    } catch (const zlv::Cancelled &) {
        return;  // the user stopped the Access conversion
    } catch (const zlv::Error &e) {
        lblProblema->setText(e.message());
        lblProblema->show();
        // The message has just become visible and may wrap over several lines, so the dialog is
        // fitted to it.
        adjustSize();
        return;
    }
    accept();
}

namespace zlv {

namespace {
QString &option() {
    // Created on the first call, so it can be used regardless of the order in which source files
    // are initialised.
    static QString udl;
    return udl;
}
}  // namespace

const QString &dataLinkOption() {
    return option();
}
// main() passes an absolute path and does so before it creates the main window.
void setDataLinkOption(const QString &udl) {
    option() = udl;
}

DataLinkFiles databaseToOpen(QWidget *parent) {
    const DataLinkPlaces places = dataLinkPlaces(dataLinkOption(), DirAplicacao());
    DataLinkFiles files = findDataLink(places);
    // An empty folder means a choice could not be stored anywhere, so asking would be pointless
    // and the empty-handed result is returned as it is.
    if (files.origin != DataLinkFiles::Origin::None || userDataLinkDir(places).isEmpty())
        return files;
    TfrmBancoEnderecos dialog(userDataLinkDir(places), false, parent);
    // Searches again instead of using writtenDataLink(), so the result, origin included, follows
    // the same rules as any other start. If the dialog is declined, files still has origin None.
    if (dialog.exec() == QDialog::Accepted) files = findDataLink(places);
    return files;
}

}  // namespace zlv
