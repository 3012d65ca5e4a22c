// TfrmConsultaCPC: three cascading pickers, the address and CEP boxes and the
// grid of the chosen box's number ranges.
#include "zlvConsultaCPC.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlv_Global.h"

// Adds a third picker, for community boxes, to the UF and locality screen and shows what is stored
// for the chosen box. The picks form a chain: UF and locality become the parameters of qryLogCPC,
// whose rows fill the third picker, and the picked box becomes the parameter of qryConsulta, whose
// rows fill the grid of number ranges. Address and CEP are read from qryLogCPC's current row.
// Opening an earlier list clears the later picks and returns the window to its low layout.
QPointer<TfrmConsultaCPC> frmConsultaCPC;

using namespace zlv::parts;

TfrmConsultaCPC::TfrmConsultaCPC(QWidget *parent) : TfrmConsultaLocal(parent) {
    setObjectName(QStringLiteral("frmConsultaCPC"));
    setWindowTitle(QStringLiteral("Consulta Caixa Postal Comunitária"));
    setClientSize(543, 203);

    qryLogFaixaUF->setSql(zlv::sql::kUfsWithCommunityBoxes);
    qryLogLocalidade->setSql(zlv::sql::kLocalitiesWithCommunityBoxes);  // the 200-row cap stays

    Label1->setText(QStringLiteral("UF"));
    Label1->move(17, 6);
    Label1->adjustSize();
    RxDBLookupCombo1->move(16, 21);
    Label2->setText(QStringLiteral("Localidade"));
    Label2->move(95, 6);
    Label2->adjustSize();
    RxDBLookupCombo2->move(95, 21);
    RxDBLookupCombo2->setShowHint(false);
    btnPesquisar->hide();
    Label3->hide();

    // Stays closed until RxDBLookupCombo2Click has given it a UF and a locality.
    qryLogCPC = makeQuery(this, "qryLogCPC", zlv::sql::kCommunityBoxes);
    // qryLogCPCCEPGetText: the stored CEP decrypted (plain digits).
    qryLogCPC->setOnGetText(QStringLiteral("CEP"), [this](const zlv::Field &, const QString &raw) {
        return decryptCep(raw);
    });
    dtsLogCPC = makeDataSource(this, "dtsLogCPC", qryLogCPC);

    qryConsulta = makeQuery(this, "qryConsulta", zlv::sql::kCommunityBoxRanges);
    dtsConsulta = makeDataSource(this, "dtsConsulta", qryConsulta);

    Label4 =
        makeBoldLabel(this, "Label4", QStringLiteral("Caixa Postal Comunitária (CPC)"), 17, 50);
    RxDBLookupCombo3 = zlv::parts::makePlacePicker(
        this, QRect(17, 66, 425, 25), dtsLogCPC, QStringLiteral("CPC_NU_SEQUENCIAL"),
        QStringLiteral("CPC_NO"), QStringLiteral("< escolha CPC (Caixa Postal Comunitária)"));
    Label4->setBuddy(RxDBLookupCombo3);

    Label5 = makeBoldLabel(this, "Label5", QStringLiteral("Endereço"), 17, 96);
    edtEndereco = makeDisplayBox(this, "edtEndereco", QRect(17, 113, 504, 24), false);
    Label5->setBuddy(edtEndereco);
    Label8 = makeBoldLabel(this, "Label8", QStringLiteral("CEP"), 17, 138);
    edtCep = zlv::parts::makeCepBox(this, "edtCep", QRect(17, 156, 113, 27), false);
    Label8->setBuddy(edtCep);

    lblNumeracao = makeBoldLabel(this, "lblNumeracao", QStringLiteral("Numeração"), 143, 138);
    lblNumeracao->hide();

    dbgCPC = zlv::parts::makeGrid(this, "dbgCPC", QStringLiteral("Faixas de numeração"),
                                  QRect(143, 156, 173, 72));
    dbgCPC->setFocusPolicy(Qt::ClickFocus);  // not in the Tab order
    {
        QPalette p = dbgCPC->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        dbgCPC->setPalette(p);
        QFont title = font();
        title.setBold(false);
        dbgCPC->setTitleFont(title);
        QFont values = font();
        values.setPixelSize(12);
        values.setBold(true);
        zlv::DBGridColumn inicial =
            zlv::parts::gridColumn("CPC_NU_INICIAL", QStringLiteral("Inicial"), 85);
        inicial.alignment = Qt::AlignRight | Qt::AlignVCenter;
        inicial.titleAlignment = Qt::AlignCenter;
        inicial.font = values;
        inicial.color = QColor(0, 0, 255);
        // Copied once inicial is complete, so both columns share width, font, colour and
        // alignment; 85 + 85 = 170 fits the grid's 173 pixels.
        zlv::DBGridColumn final_ = inicial;
        final_.fieldName = QStringLiteral("CPC_NU_FINAL");
        final_.title = QStringLiteral("Final");
        dbgCPC->setColumns({inicial, final_});
    }
    // Three ranges fit the 72-pixel grid: a 19-pixel title row and rows of
    // 17 for the 12-pixel values; the two columns fill its width.
    dbgCPC->horizontalHeader()->setMaximumHeight(19);
    // 19 + 3 x 17 = 70, which leaves 2 of the 72 pixels for the frame.
    dbgCPC->verticalHeader()->setDefaultSectionSize(17);
    dbgCPC->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dbgCPC->setDataSource(dtsConsulta);
    lblNumeracao->setBuddy(dbgCPC);
    dbgCPC->hide();

    btnFechar->move(423, 166);

    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);
    setTabOrder(RxDBLookupCombo2, RxDBLookupCombo3);
    setTabOrder(RxDBLookupCombo3, btnFechar);

    connect(RxDBLookupCombo3, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsultaCPC::RxDBLookupCombo3DropDown));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsultaCPC::RxDBLookupCombo3Click));
}

TfrmConsultaCPC::~TfrmConsultaCPC() = default;

// The move comes after the base class's own work so that it has the last word: Fechar ends up at
// edtCep's top, 156, not at the constructor's 166.
void TfrmConsultaCPC::FormShow() {
    TfrmConsultaLocal::FormShow();
    btnFechar->move(btnFechar->x(), edtCep->y());
}

// Empties the result and goes back to the low layout, leaving the pickers to the caller. Closing
// qryConsulta drops the last box's ranges, so the grid cannot come back with them.
void TfrmConsultaCPC::LimparCampos() {
    edtEndereco->clear();
    edtCep->clear();
    lblNumeracao->hide();
    dbgCPC->hide();
    zlv::setOuterHeight(this, kChoosingHeight);
    btnFechar->move(btnFechar->x(), edtCep->y());
    qryConsulta->close();
}

// Needs a picked box, whose key is the query's one parameter. The query is closed first so that it
// runs again with the new key.
void TfrmConsultaCPC::ExibirCaixas() {
    qryConsulta->close();
    qryConsulta->setParam(0, RxDBLookupCombo3->value());
    qryConsulta->open();
    if (!qryConsulta->isEmpty()) dbgCPC->show();  // never hides it
}

// Starts the whole choice over. The two lower pickers are disabled as well as cleared, since their
// lists depend on the UF about to be picked.
void TfrmConsultaCPC::RxDBLookupCombo1DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo1DropDown();
    RxDBLookupCombo1->clearValue();
    RxDBLookupCombo2->clearValue();
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo2->setEnabled(false);
    RxDBLookupCombo3->setEnabled(false);
    RxDBLookupCombo1->setDropDownCount(listRows(qryLogFaixaUF));
    LimparCampos();
}

// Keeps the UF and drops what hangs on the locality; the box picker stays disabled until
// RxDBLookupCombo2Click has loaded its list.
void TfrmConsultaCPC::RxDBLookupCombo2DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo2DropDown();
    LimparCampos();
    RxDBLookupCombo2->clearValue();
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo3->setEnabled(false);
}

void TfrmConsultaCPC::RxDBLookupCombo2Click() {
    TfrmConsultaLocal::RxDBLookupCombo2Click();
    qryLogCPC->close();
    // Parameters go by position: 0 is the UF, 1 the locality.
    qryLogCPC->setParam(0, RxDBLookupCombo1->value());
    qryLogCPC->setParam(1, RxDBLookupCombo2->value());
    qryLogCPC->open();
    RxDBLookupCombo3->setEnabled(true);
}

// Closing qryConsulta empties the grid at once, while the address, the CEP and the window height
// stay as they are until a box is picked.
void TfrmConsultaCPC::RxDBLookupCombo3DropDown() {
    qryConsulta->close();
    RxDBLookupCombo3->setDropDownCount(listRows(qryLogCPC));
    RxDBLookupCombo3->clearValue();
}

// NOLINTNEXTLINE(bugprone-virtual-near-miss): the box picker's own handler
void TfrmConsultaCPC::RxDBLookupCombo3Click() {
    // Reads the current row of qryLogCPC, so it relies on the pick having placed the query on the
    // chosen box.
    edtEndereco->setText(fieldText(qryLogCPC, "CPC_ENDERECO"));
    // setText() leaves the cursor at the end, which would scroll a long address to its tail;
    // position 0 shows its start.
    edtEndereco->setCursorPosition(0);
    // The field's text handler has decrypted the CEP already.
    edtCep->setText(zlv::FormatarCEP(qryLogCPC->fieldByName(QStringLiteral("CEP"))->text()));
    lblNumeracao->show();
    // The grid ends at 156 + 72 = 228, below the 203 client pixels the constructor asks for, so
    // the window has to grow before the ranges can be seen.
    zlv::setOuterHeight(this, kBoxesHeight);
    btnFechar->move(btnFechar->x(), edtCep->y());
    ExibirCaixas();
}
