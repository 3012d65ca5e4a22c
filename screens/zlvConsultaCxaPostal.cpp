// TfrmConsultaCxaPostal: the operational unit that holds a post-office box.
#include "zlvConsultaCxaPostal.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvLookup.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlvTexts.h"

// Turns the inherited operational-unit screen into a search by box number: it rearranges the
// inherited controls, hides the unit picker and the grid, and adds an entry box and a display box
// of its own. Control passes through stages: picking a locality enables the entry box, a key typed
// there enables Pesquisar, and Pesquisar checks the input, runs qryConsultaCxPostal and either
// fills the display boxes or shows a message. Moving the focus into the entry box clears the last
// result and disables Pesquisar again.
QPointer<TfrmConsultaCxaPostal> frmConsultaCxaPostal;

TfrmConsultaCxaPostal::TfrmConsultaCxaPostal(QWidget *parent)
    : TfrmConsultaUnidadeOperacional(parent) {
    setObjectName(QStringLiteral("frmConsultaCxaPostal"));
    setClientSize(584, 194);

    Label1->move(14, 5);
    RxDBLookupCombo1->move(13, 20);
    Label2->move(92, 5);
    RxDBLookupCombo2->move(92, 20);

    Label8 = zlv::parts::makeBoldLabel(this, "Label8", QStringLiteral("Caixa Postal"), 413, 5);
    edtCxPostal = new QLineEdit(this);
    edtCxPostal->setObjectName(QStringLiteral("edtCxPostal"));
    edtCxPostal->setGeometry(413, 20, 105, 24);
    // Eight digits reach 99999999 at most, well inside the qint32 that btnPesquisarClick works
    // with.
    edtCxPostal->setMaxLength(kMaxBoxDigits);
    edtCxPostal->setEnabled(false);
    // QLineEdit has no signal for gaining focus, so eventFilter watches for it, and for the keys.
    edtCxPostal->installEventFilter(this);
    Label8->setBuddy(edtCxPostal);

    // The unit is named by this box here; the unit picker and the box
    // ranges are not used.
    RxDBLookupCombo3->hide();
    Label9->hide();
    RxDBGrid1->hide();
    Label9->setBuddy(nullptr);
    Label4->setText(QStringLiteral("Unidade Operacional "));
    Label4->move(13, 49);
    Label4->adjustSize();
    edtUnidOper =
        zlv::parts::makeDisplayBox(this, "edtUnidOper", QRect(13, 65, 505, 24), true, Qt::NoFocus);
    Label4->setBuddy(edtUnidOper);

    Label5->move(13, 91);
    edtEndereco->setGeometry(13, 108, 448, 24);
    Label6->move(13, 135);
    edtBairro->setGeometry(13, 151, 255, 24);
    Label7->move(279, 135);
    edtCEP->setGeometry(279, 151, 101, 27);

    btnPesquisar->setGeometry(390, 151, 90, 30);
    btnPesquisar->setEnabled(false);
    btnPesquisar->show();
    btnFechar->resize(90, 30);
    alignFecharWithPesquisar();
    // Pesquisar ends at 390 + 90 = 480, so 485 leaves a gap of 5 pixels.
    btnFechar->move(485, btnFechar->y());
    screenWindow().setDefaultButton(btnPesquisar);

    // Created without a statement; PesquisarCaixaPostal sets it before opening the query.
    qryConsultaCxPostal = zlv::parts::makeQuery(this, "qryConsultaCxPostal", {});
    dtsConsultaCxPostal =
        zlv::parts::makeDataSource(this, "dtsConsultaCxPostal", qryConsultaCxPostal);

    setTabOrder(RxDBLookupCombo2, edtCxPostal);
    setTabOrder(edtCxPostal, btnPesquisar);
    setTabOrder(btnPesquisar, btnFechar);
}

TfrmConsultaCxaPostal::~TfrmConsultaCxaPostal() = default;

// Changes the height only and keeps the x position. The handlers below call it after the base
// class's version, so that Pesquisar's height is the one that counts.
void TfrmConsultaCxaPostal::alignFecharWithPesquisar() {
    btnFechar->move(btnFechar->x(), btnPesquisar->y());
}

// Title and button position are set after the base call so that this screen's values are the ones
// that stay.
void TfrmConsultaCxaPostal::FormShow() {
    TfrmConsultaUnidadeOperacional::FormShow();
    setWindowTitle(QStringLiteral("Consulta Caixa Postal"));
    btnFechar->move(485, btnPesquisar->y());
}

// The base class knows nothing of the entry box and the unit box, so they are reset here. Both
// steps of the search are locked until a locality is picked again.
void TfrmConsultaCxaPostal::RxDBLookupCombo1DropDown() {
    TfrmConsultaUnidadeOperacional::RxDBLookupCombo1DropDown();
    edtCxPostal->clear();
    edtUnidOper->clear();
    edtCxPostal->setEnabled(false);
    btnPesquisar->setEnabled(false);
    alignFecharWithPesquisar();
}

// Unlike the UF handler, this one leaves the entry box and Pesquisar as they were, which is why
// btnPesquisarClick checks the locality again.
void TfrmConsultaCxaPostal::RxDBLookupCombo2DropDown() {
    TfrmConsultaUnidadeOperacional::RxDBLookupCombo2DropDown();
    edtCxPostal->clear();
    edtUnidOper->clear();
    alignFecharWithPesquisar();
}

void TfrmConsultaCxaPostal::RxDBLookupCombo2Click() {
    TfrmConsultaUnidadeOperacional::RxDBLookupCombo2Click();
    edtCxPostal->setEnabled(true);
}

// The empty body keeps the base class's version from running on this screen.
void TfrmConsultaCxaPostal::dtsLogLocalidadeDataChange() {}

// Removes the last unit before another number is typed. The number itself stays in the box, and
// Pesquisar waits for a key.
void TfrmConsultaCxaPostal::edtCxPostalEnter() {
    LimparCampos();
    edtUnidOper->clear();
    btnPesquisar->setEnabled(false);
    alignFecharWithPesquisar();
}

// Runs before the box has taken the key, so its text is still the old one here; whether it is a
// number is left to btnPesquisarClick.
void TfrmConsultaCxaPostal::edtCxPostalKeyPress() {
    btnPesquisar->setEnabled(true);
}

// Only watches: the result is the base class's, so this code does not hold back a key or a focus
// change from the box.
bool TfrmConsultaCxaPostal::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edtCxPostal) {
        if (event->type() == QEvent::FocusIn) {
            // Focus moving into the box, not the window being activated
            // again (after a message box, for instance).
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                zlv::guarded([this] { edtCxPostalEnter(); });
        } else if (event->type() == QEvent::KeyPress) {
            // Every character key, Backspace included; the character itself
            // is not filtered.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->text().isEmpty() || key->key() == Qt::Key_Backspace)
                zlv::guarded([this] { edtCxPostalKeyPress(); });
        }
    }
    return TfrmConsultaUnidadeOperacional::eventFilter(watched, event);
}

void TfrmConsultaCxaPostal::btnPesquisarClick() {
    const std::optional<qint32> caixaPostal = zlv::lookup::parseBoxNumber(edtCxPostal->text());
    if (!caixaPostal) {
        // OtherFocusReason counts as an entry in eventFilter: when the focus comes from elsewhere,
        // edtCxPostalEnter runs and Pesquisar stays disabled until the next key.
        edtCxPostal->setFocus(Qt::OtherFocusReason);
        zlv::showError(zlv::text::boxNumberNotANumber(), this);
        return;
    }
    // Reachable when the locality list was opened and closed without a
    // pick: there is no locality to search in.
    if (RxDBLookupCombo1->value().isEmpty() || RxDBLookupCombo2->value().isEmpty()) {
        zlv::showError(QStringLiteral("Escolha a Localidade antes de pesquisar a Caixa Postal."),
                       this);
        return;
    }
    PesquisarCaixaPostal(*caixaPostal);
    // Built from the text as typed, not from the parsed number, so leading zeros are passed on.
    const QString naoEncontrada =
        zlv::text::boxNotFound(edtCxPostal->text(), RxDBLookupCombo1->displayText(),
                               RxDBLookupCombo2->displayText(), QChar(13));
    if (qryConsultaCxPostal->isEmpty())
        zlv::showError(naoEncontrada, this);
    else
        MostrarCampos();
}

// Expects both pickers to hold a value. The parameters go by position: UF, locality, box number.
void TfrmConsultaCxaPostal::PesquisarCaixaPostal(int caixaPostal) {
    qryConsultaCxPostal->close();
    qryConsultaCxPostal->clearSql();
    qryConsultaCxPostal->setSql(zlv::sql::kPoBoxSearch);
    qryConsultaCxPostal->setParam(0, RxDBLookupCombo1->value());
    qryConsultaCxPostal->setParam(1, RxDBLookupCombo2->value());
    qryConsultaCxPostal->setParam(2, caixaPostal);
    qryConsultaCxPostal->open();
}

// Needs at least one row, which the caller has checked; of several, the first is shown. The CEP
// alone goes through displayCep, the other fields are shown as stored.
void TfrmConsultaCxaPostal::MostrarCampos() {
    qryConsultaCxPostal->first();
    edtBairro->setText(qryConsultaCxPostal->fieldByName(QStringLiteral("BAI_NO"))->asString());
    edtCEP->setText(
        displayCep(qryConsultaCxPostal->fieldByName(QStringLiteral("CEP"))->asString()));
    edtEndereco->setText(
        qryConsultaCxPostal->fieldByName(QStringLiteral("UOP_ENDERECO"))->asString());
    edtUnidOper->setText(qryConsultaCxPostal->fieldByName(QStringLiteral("UOP_NO"))->asString());
}
