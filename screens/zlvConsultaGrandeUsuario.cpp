// TfrmConsultaGrandeUsuario: three cascading pickers and three display boxes.
#include "zlvConsultaGrandeUsuario.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlv_Global.h"

// Runs a three-step lookup in which each list feeds the next: the current locality row sets the
// parameters of qryLogGrandeUsuario, and the current large-user row sets those of qryConsulta. The
// picker overrides run the TfrmConsultaLocal step first, then lock or unlock the pickers further
// down. The boxes are filled only by the name picker's click, which reads the current rows of both
// queries, and LimparCampos empties them when the UF or locality list opens.
QPointer<TfrmConsultaGrandeUsuario> frmConsultaGrandeUsuario;

using namespace zlv::parts;

TfrmConsultaGrandeUsuario::TfrmConsultaGrandeUsuario(QWidget *parent) : TfrmConsultaLocal(parent) {
    setObjectName(QStringLiteral("frmConsultaGrandeUsuario"));
    setWindowTitle(QStringLiteral("Consulta Grande Usuário "));
    setClientSize(533, 183);

    // The base constructors have already built both queries, so only their text is replaced and
    // the objects bound to them stay valid. The locality statement must keep the UF as its first
    // parameter, because TfrmConsultaLocal::dtsLogFaixaUFDataChange sets it by position.
    qryLogFaixaUF->setSql(zlv::sql::kUfsWithLargeUsers);
    qryLogLocalidade->setSql(zlv::sql::kLocalitiesWithLargeUsers);  // the 200-row cap stays

    Label1->setText(QStringLiteral("UF"));
    Label1->move(17, 1);
    Label1->adjustSize();
    RxDBLookupCombo1->move(17, 16);
    Label2->setText(QStringLiteral("Localidade"));
    Label2->move(95, 1);
    Label2->adjustSize();
    RxDBLookupCombo2->move(95, 16);
    btnPesquisar->hide();
    Label3->hide();

    qryLogGrandeUsuario = makeQuery(this, "qryLogGrandeUsuario", zlv::sql::kLargeUsers);
    dtsLogGrandeUsuario = makeDataSource(this, "dtsLogGrandeUsuario", qryLogGrandeUsuario);

    // No data source is attached to this query: RxDBLookupCombo3Click reads its current row
    // directly.
    qryConsulta = makeQuery(this, "qryConsulta", zlv::sql::kNeighbourhood);

    Label4 = makeBoldLabel(this, "Label4", QStringLiteral("Nome"), 17, 41);
    RxDBLookupCombo3 = zlv::parts::makePlacePicker(
        this, QRect(17, 57, 505, 25), dtsLogGrandeUsuario, QStringLiteral("GRU_NU_SEQUENCIAL"),
        QStringLiteral("GRU_NO"), QStringLiteral("< Escolha o nome de Grande Usuário >"));
    Label4->setBuddy(RxDBLookupCombo3);

    Label5 = makeBoldLabel(this, "Label5", QStringLiteral("Endereço"), 17, 85);
    edtEndereco = makeDisplayBox(this, "edtEndereco", QRect(17, 102, 448, 24), false);
    Label5->setBuddy(edtEndereco);
    Label6 = makeBoldLabel(this, "Label6", QStringLiteral("Bairro"), 17, 130);
    edtBairro = makeDisplayBox(this, "edtBairro", QRect(17, 146, 255, 24), false);
    Label6->setBuddy(edtBairro);
    Label7 = makeBoldLabel(this, "Label7", QStringLiteral("CEP"), 300, 130);
    edtCEP = zlv::parts::makeCepBox(this, "edtCEP", QRect(300, 146, 85, 27), false);
    Label7->setBuddy(edtCEP);

    btnFechar->move(422, 146);

    // Each call puts its second widget right after its first, so the chain is built front to back.
    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);
    setTabOrder(RxDBLookupCombo2, RxDBLookupCombo3);
    setTabOrder(RxDBLookupCombo3, btnFechar);

    // The base constructor already connects the locality picker's signals to virtual handlers, so
    // the overrides of those are not connected again here; a second connection would run them
    // twice.
    connect(dtsLogLocalidade, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsultaGrandeUsuario::dtsLogLocalidadeDataChange));
    connect(dtsLogGrandeUsuario, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsultaGrandeUsuario::dtsLogGrandeUsuarioDataChange));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsultaGrandeUsuario::RxDBLookupCombo3DropDown));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsultaGrandeUsuario::RxDBLookupCombo3Click));
}

TfrmConsultaGrandeUsuario::~TfrmConsultaGrandeUsuario() = default;

// Clears the boxes after the base step, so a screen shown again does not start with the last
// recipient's data.
void TfrmConsultaGrandeUsuario::FormShow() {
    TfrmConsultaLocal::FormShow();
    setWindowTitle(QStringLiteral("Consulta Grande Usuário "));
    edtEndereco->clear();
    edtBairro->clear();
    edtCEP->clear();
}

void TfrmConsultaGrandeUsuario::LimparCampos() {
    edtBairro->clear();
    edtCEP->clear();
    edtEndereco->clear();
}

// Both lower pickers stay locked until a UF is clicked, since their lists depend on it.
void TfrmConsultaGrandeUsuario::RxDBLookupCombo1DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo1DropDown();
    RxDBLookupCombo2->setEnabled(false);
    RxDBLookupCombo3->setEnabled(false);
    RxDBLookupCombo1->setDropDownCount(listRows(qryLogFaixaUF));
    LimparCampos();
}

void TfrmConsultaGrandeUsuario::RxDBLookupCombo1Click() {
    TfrmConsultaLocal::RxDBLookupCombo1Click();
    RxDBLookupCombo2->setEnabled(true);
}

// The name picker is locked while the locality is being chosen again; RxDBLookupCombo2Click
// unlocks it.
void TfrmConsultaGrandeUsuario::RxDBLookupCombo2DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo2DropDown();
    RxDBLookupCombo3->setEnabled(false);
    RxDBLookupCombo2->setDropDownCount(listRows(qryLogLocalidade));
    LimparCampos();
}

void TfrmConsultaGrandeUsuario::RxDBLookupCombo2Click() {
    TfrmConsultaLocal::RxDBLookupCombo2Click();
    RxDBLookupCombo3->setEnabled(true);
}

// The large users of the locality the list is on.
void TfrmConsultaGrandeUsuario::dtsLogLocalidadeDataChange() {
    // Closing before setting the parameters makes the later open run the statement with the new
    // values. If a source query is closed, fieldText supplies an empty string for that parameter.
    qryLogGrandeUsuario->close();
    qryLogGrandeUsuario->setParam(0, fieldText(qryLogFaixaUF, "UFE_SG"));
    qryLogGrandeUsuario->setParam(1, fieldText(qryLogLocalidade, "LOC_NU_SEQUENCIAL"));
    qryLogGrandeUsuario->open();
}

// The neighbourhood of the large user the list is on.
void TfrmConsultaGrandeUsuario::dtsLogGrandeUsuarioDataChange() {
    qryConsulta->close();
    // All three keys come from the large user's own row, not from the pickers, and their order
    // must match the parameters of kNeighbourhood.
    qryConsulta->setParam(0, fieldText(qryLogGrandeUsuario, "UFE_SG"));
    qryConsulta->setParam(1, fieldText(qryLogGrandeUsuario, "LOC_NU_SEQUENCIAL"));
    qryConsulta->setParam(2, fieldText(qryLogGrandeUsuario, "BAI_NU_SEQUENCIAL"));
    qryConsulta->open();
}

void TfrmConsultaGrandeUsuario::RxDBLookupCombo3DropDown() {
    RxDBLookupCombo3->setDropDownCount(listRows(qryLogGrandeUsuario));
}

// Depends on dtsLogGrandeUsuarioDataChange having run for the chosen row, as the neighbourhood
// name comes from qryConsulta.
void TfrmConsultaGrandeUsuario::RxDBLookupCombo3Click() {
    edtEndereco->setText(fieldText(qryLogGrandeUsuario, "GRU_ENDERECO"));
    edtBairro->setText(fieldText(qryConsulta, "BAI_NO"));  // "" when no row was found
    edtCEP->setText(displayCep(fieldText(qryLogGrandeUsuario, "CEP")));
    // Long addresses show from their beginning.
    edtEndereco->setCursorPosition(0);
}
