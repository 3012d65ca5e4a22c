// TfrmSobre: the about window. What the program looks up, the version of the
// installed address data (from log_controle), the maker's details from the
// settings and a link to the maker's contact page. The program's only modal
// window besides the message boxes.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

namespace zlv {
class Query;
}

class TfrmSobre : public QDialog {
    Q_OBJECT
public:
    // parent: the window it is shown over (the main window), centred on it;
    // browserInstalled: whether the contact link may be opened.
    explicit TfrmSobre(QWidget *parent = nullptr, bool browserInstalled = false);
    ~TfrmSobre() override;

    // Creates the window over parent, shows it modally and frees it when
    // the modal display ends, however it ends. Does nothing while one
    // exists. This is the body of the main window's Sobre1Click.
    static void execute(QWidget *parent = nullptr, bool browserInstalled = false);

    // Controls; each one's objectName is its name.
    QLabel *Image1 = nullptr;           // the program's icon
    QLabel *lblTituloBranco = nullptr;  // the title in white, under...
    QLabel *lblTitulo = nullptr;        // ...the title in the window-text colour
    QLabel *lblCopyright = nullptr;     // "©"
    QLabel *lblVersao = nullptr;        // "Versão: 2015"
    QLabel *lblVersaoDados = nullptr;   // the data version; "0701" when there is none
    QFrame *pnlConsultas = nullptr;
    QLabel *lblConsultas = nullptr;
    QLabel *lblArquivoDados = nullptr;  // the data link in use, under the list
    QLabel *lblProduzido = nullptr;     // "Produzido por:"
    QFrame *pnlFabricante = nullptr;
    QLabel *lblFabricante = nullptr;   // name and address, three lines
    QLabel *lblAtendimento = nullptr;  // "Atendimento ao Cliente:"
    QFrame *pnlAtendimento = nullptr;
    QLabel *lblCallCenter = nullptr;  // "Call Center dos Quelmar:"
    QLabel *lblTelefone1 = nullptr;
    QLabel *lblTelefone2 = nullptr;
    QLabel *lblTelefone3 = nullptr;
    QLabel *Label10 = nullptr;       // the contact link
    QPushButton *BitBtn1 = nullptr;  // "&Fechar"

    zlv::Query *qryVersao = nullptr;  // reads log_controle

    static const QString kDesignVersionText;  // "0701"
    static const QString kNoBrowserWarning;   // three lines

    // The contact address as a URL that may be handed to the system's
    // "open" action: http, https (with a host) or mailto (with an address);
    // an invalid URL otherwise.
    static QUrl contactUrl(const QString &address);

protected:
    void FormShow();
    void FormClose();
    void FormDestroy();
    void BitBtn1Click();
    void Label10Click();

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeWindow();
    bool m_formShown = false;
    bool m_browserInstalled = false;
};

// The one about window while it exists.
extern TfrmSobre *frmSobre;
