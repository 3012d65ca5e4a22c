// TfrmConsulta: the UF picker, Pesquisar / Fechar and the screen lifecycle.
#include "zlvConsulta.h"

#include <QLabel>
#include <QPushButton>

#include "zlvCripto.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvSettings.h"
#include "zlvStatements.h"

using namespace zlv::parts;

// Builds the shared controls and wires their events to virtual handlers, so a descendant changes
// behaviour by overriding and needs no new connection. The UF query is only prepared during
// construction; FormShow opens it, and the picker then lists its rows through the data source.
// Closing runs through the window helper, which calls FormClose. The CEP helpers all use the one
// cipher object held by the screen.
TfrmConsulta::TfrmConsulta(QWidget *parent)
    : QWidget(parent, zlv::ScreenWindow::flags(zlv::ScreenWindow::Frame::Fixed)) {
    setObjectName(QStringLiteral("frmConsulta"));
    setWindowTitle(QStringLiteral("frmConsulta"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    setFont(arial);
    // A default that descendants replace by calling setClientSize again from their own
    // constructors.
    setClientSize(543, 312);

    Label1 = makeBoldLabel(this, "Label1", QStringLiteral("UF : "), 17, 6);

    RxDBLookupCombo1 =
        makeUfPicker(this, QRect(16, 26, 57, 25), QStringLiteral("Escolha a Unidade Federativa."));
    Label1->setBuddy(RxDBLookupCombo1);

    btnPesquisar =
        makeButton(this, "btnPesquisar", QStringLiteral("&Pesquisar"), QStringLiteral("Pesquisar"),
                   QStringLiteral(":/pictures/pesquisar.png"), QRect(330, 265, 100, 30));
    btnFechar =
        makeButton(this, "btnFechar", QStringLiteral("&Fechar"), QStringLiteral("Sair da Pesquisa"),
                   QStringLiteral(":/pictures/fechar.png"), QRect(428, 266, 100, 30));

    qryLogFaixaUF = makeQuery(this, "qryLogFaixaUF", zlv::sql::kUfs);
    dtsLogFaixaUF = makeDataSource(this, "dtsLogFaixaUF", qryLogFaixaUF);
    RxDBLookupCombo1->setListSource(dtsLogFaixaUF);

    // These are pointers to virtual members, so each call reaches the most derived override even
    // though the connection is made here.
    connect(btnPesquisar, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmConsulta::btnPesquisarClick));
    connect(btnFechar, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmConsulta::btnFecharClick));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsulta::RxDBLookupCombo1DropDown));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &TfrmConsulta::RxDBLookupCombo1Change));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsulta::RxDBLookupCombo1Click));
    connect(dtsLogFaixaUF, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsulta::dtsLogFaixaUFDataChange));

    // Fechar is the cancel button: Esc anywhere on the screen presses it.
    // FormShow and FormClose dispatch to the most derived handler.
    m_window.setCancelButton(btnFechar);
    m_window.setFormShow([this] { FormShow(); });
    m_window.setFormClose([this] { FormClose(); });
}

// The screen's queries close with it (zlv::ScreenWindow).
TfrmConsulta::~TfrmConsulta() = default;

void TfrmConsulta::setClientSize(int width, int height) {
    // Sets minimum and maximum together, so the user cannot resize the window and a new size has
    // to come from code.
    setFixedSize(width, height);
}

void TfrmConsulta::FormShow() {
    qryLogFaixaUF->open();
}

void TfrmConsulta::FormClose() {}

void TfrmConsulta::btnPesquisarClick() {}

void TfrmConsulta::btnFecharClick() {
    close();
}

void TfrmConsulta::RxDBLookupCombo1DropDown() {
    // The old choice goes before the user picks again; descendants clear their dependent pickers
    // after calling this.
    RxDBLookupCombo1->clearValue();
}

void TfrmConsulta::RxDBLookupCombo1Change() {}

void TfrmConsulta::RxDBLookupCombo1Click() {}

void TfrmConsulta::dtsLogFaixaUFDataChange() {}

QString TfrmConsulta::passPhrase() {
    // settings() is read only once hasSettings() confirms it exists; otherwise the phrase is
    // empty.
    return zlv::hasSettings() ? zlv::settings().passPhrase : QString();
}

void TfrmConsulta::CriptoString(const QString &passPhrase, const QString &data, const QString &mode,
                                QString &result) {
    // Inside this method passPhrase is the argument, which hides the static function of the same
    // name.
    m_cipher.CriptoString(passPhrase, data, mode, result);
}

QString TfrmConsulta::decryptCep(const QString &stored) {
    QString result;
    CriptoString(passPhrase(), stored, QStringLiteral("D"), result);
    return result;
}

// Expects the stored, still encrypted value. A field whose text handler already calls decryptCep
// needs only FormatarCEP, or it would be decrypted twice.
QString TfrmConsulta::displayCep(const QString &stored) {
    return zlv::shownCep(m_cipher, stored);
}
