// TfrmConsultaUnidadeOperacional: unit picker, the unit's address and CEP,
// and the grid of its post-office box ranges.
#include "zlvConsUnidadeOperacional.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvSchema.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlv_Global.h"

// Drives a chain of three lists in which the current row of one supplies the parameters of the
// next: UF and locality rows load the units, and the unit row loads its neighbourhood. The
// dataChange handlers keep that chain up to date, while the pickers' own handlers decide what is
// enabled and shown. showUnit copies the current rows into the display boxes and switches between
// the two window heights; LimparCampos undoes that whenever a higher picker is opened. Box ranges
// are queried apart from the chain, on a unit pick only.
QPointer<TfrmConsultaUnidadeOperacional> frmConsultaUnidadeOperacional;

namespace {

const QColor kBlue(0x00, 0x00, 0xFF);

}  // namespace

// The base constructors have already made and connected the shared controls, so this one moves or
// hides those and then adds its own. Connections come last because the handlers dereference the
// queries and boxes without checking for null.
TfrmConsultaUnidadeOperacional::TfrmConsultaUnidadeOperacional(QWidget *parent)
    : TfrmConsultaLocal(parent) {
    setObjectName(QStringLiteral("frmConsultaUnidadeOperacional"));
    setClientSize(543, 194);

    Label1->setText(QStringLiteral("UF"));
    Label1->move(17, 1);
    Label1->adjustSize();
    RxDBLookupCombo1->move(16, 16);
    Label2->setText(QStringLiteral("Localidade"));
    Label2->move(95, 1);
    Label2->adjustSize();
    RxDBLookupCombo2->move(95, 16);
    // Hidden and not deleted, since inherited code still holds and connects these controls; a pick
    // shows its result without a search button.
    Label3->hide();
    btnPesquisar->hide();
    // A starting position only: FormShow changes x to 424, and showUnit and LimparCampos change y
    // to the top of the CEP box, 146.
    btnFechar->move(429, 156);

    Label4 = zlv::parts::makeBoldLabel(this, "Label4", QStringLiteral("Nome"), 17, 41);
    // The list source is null at this point because the unit query is made further down;
    // setListSource attaches it once it exists.
    RxDBLookupCombo3 = zlv::parts::makePlacePicker(
        this, QRect(17, 57, 505, 25), nullptr, QStringLiteral("UOP_NU_SEQUENCIAL"),
        QStringLiteral("UOP_NO"), QStringLiteral("< Escolha o nome da Unidade Operacional  >"));
    Label4->setBuddy(RxDBLookupCombo3);

    Label5 = zlv::parts::makeBoldLabel(this, "Label5", QStringLiteral("Endereço"), 17, 85);
    edtEndereco =
        zlv::parts::makeDisplayBox(this, "edtEndereco", QRect(17, 102, 448, 24), true, Qt::NoFocus);
    Label5->setBuddy(edtEndereco);
    Label6 = zlv::parts::makeBoldLabel(this, "Label6", QStringLiteral("Bairro"), 17, 130);
    edtBairro =
        zlv::parts::makeDisplayBox(this, "edtBairro", QRect(17, 146, 255, 24), true, Qt::NoFocus);
    Label6->setBuddy(edtBairro);
    Label7 = zlv::parts::makeBoldLabel(this, "Label7", QStringLiteral("CEP"), 300, 130);
    edtCEP = zlv::parts::makeCepBox(this, "edtCEP", QRect(300, 146, 101, 27), true, QString(),
                                    Qt::NoFocus);
    Label7->setBuddy(edtCEP);

    Label9 = zlv::parts::makeBoldLabel(this, "Label9", QStringLiteral("Caixa Postal:"), 17, 177);
    Label9->hide();

    RxDBGrid1 = zlv::parts::makeGrid(this, "RxDBGrid1", QStringLiteral("Faixas de caixas postais"),
                                     QRect(109, 177, 175, 65));
    // Keeps the keyboard in the pickers and Fechar; the grid is for reading only, like the NoFocus
    // boxes above.
    RxDBGrid1->setFocusPolicy(Qt::NoFocus);
    {
        // Gives the grid the button-face colour in place of the usual white background. The
        // viewport is a widget of its own, on which the cells are painted, so it receives the same
        // palette.
        QPalette pal = RxDBGrid1->palette();
        const QColor face = pal.color(QPalette::Button);
        pal.setColor(QPalette::Base, face);
        pal.setColor(QPalette::Window, face);
        RxDBGrid1->setPalette(pal);
        RxDBGrid1->viewport()->setPalette(pal);
    }
    const QFont valueFont = zlv::parts::boldFont(font(), 12);
    // Each name serves as both field and title, so the statement behind the grid has to return
    // columns called Inicial and Final.
    for (const char *name : {"Inicial", "Final"}) {
        zlv::DBGridColumn column = zlv::parts::gridColumn(name, QLatin1String(name), 64);
        column.font = valueFont;
        column.color = kBlue;
        // The draw handler sets these too; set here so an empty grid shows
        // its titles centred as well.
        column.titleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
        column.alignment = Qt::AlignRight | Qt::AlignVCenter;
        RxDBGrid1->addColumn(column);
    }
    Label9->setBuddy(RxDBGrid1);
    RxDBGrid1->hide();

    qryLogFaixaUF->setSql(zlv::sql::kUfs);
    qryLogLocalidade->setSql(zlv::sql::kLocalitiesWithUnits);  // keeps the 200-row cap

    qryLogUnidadeOperacional =
        zlv::parts::makeQuery(this, "qryLogUnidadeOperacional", zlv::sql::kUnits);
    // The stored CEP reads decrypted (once, here); the fill only formats it.
    qryLogUnidadeOperacional->setOnGetText(
        QStringLiteral("CEP"),
        [this](const zlv::Field &, const QString &raw) { return decryptCep(raw); });
    dtsLogUnidadeOperacional =
        zlv::parts::makeDataSource(this, "dtsLogUnidadeOperacional", qryLogUnidadeOperacional);
    RxDBLookupCombo3->setListSource(dtsLogUnidadeOperacional);

    qryConsulta = zlv::parts::makeQuery(this, "qryConsulta", zlv::sql::kNeighbourhood);
    dtsConsulta = zlv::parts::makeDataSource(this, "dtsConsulta", qryConsulta);

    // Made without a statement; PesquisarCxPostal supplies it before the first open.
    qryConsultaCxPostal1 = zlv::parts::makeQuery(this, "qryConsultaCxPostal1", {});
    dtsConsultaCxPostal1 =
        zlv::parts::makeDataSource(this, "dtsConsultaCxPostal1", qryConsultaCxPostal1);
    RxDBGrid1->setDataSource(dtsConsultaCxPostal1);

    setTabOrder(RxDBLookupCombo2, RxDBLookupCombo3);
    setTabOrder(RxDBLookupCombo3, btnFechar);

    connect(dtsLogLocalidade, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsultaUnidadeOperacional::dtsLogLocalidadeDataChange));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsultaUnidadeOperacional::RxDBLookupCombo3DropDown));
    connect(dtsLogUnidadeOperacional, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsultaUnidadeOperacional::dtsLogUnidadeOperacionalDataChange));
    // A pick and a plain value change both refresh the display, but only the pick, through
    // clicked, reads the box ranges again.
    connect(RxDBLookupCombo3, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsultaUnidadeOperacional::RxDBLookupCombo3Click));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &TfrmConsultaUnidadeOperacional::RxDBLookupCombo3Change));
    connect(RxDBGrid1, &zlv::DBGrid::drawColumnCell, this,
            [this](zlv::DBGridCell *cell) { RxDBGrid1DrawColumnCell(cell); });
}

TfrmConsultaUnidadeOperacional::~TfrmConsultaUnidadeOperacional() = default;

// Reads through the field's text handler, so a CEP comes back decrypted. The field pointer is used
// unchecked, which means fieldName must be a column of the query. Returning an empty text for a
// missing row lets the dataChange handlers run while a list above is closed or empty.
QString TfrmConsultaUnidadeOperacional::currentText(zlv::Query *query, const QString &fieldName) {
    if (!query->active() || query->isEmpty()) return QString();
    return query->fieldByName(fieldName)->text();
}

void TfrmConsultaUnidadeOperacional::FormShow() {
    TfrmConsultaLocal::FormShow();
    setWindowTitle(QStringLiteral("Consulta Unidade Operacional "));
    edtEndereco->clear();
    edtBairro->clear();
    edtCEP->clear();
    // Only x is set here. Later moves keep this x and change y alone.
    btnFechar->move(424, btnFechar->y());
}

// Everything below the UF is dropped at once, and the pickers come back one step at a time:
// RxDBLookupCombo1Click enables the locality, RxDBLookupCombo2Click the unit. LimparCampos runs
// last so that the boxes end up empty even if clearing the unit picker raises its change handler,
// which would fill them from the current row.
void TfrmConsultaUnidadeOperacional::RxDBLookupCombo1DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo1DropDown();
    RxDBLookupCombo2->setEnabled(false);
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo3->setEnabled(false);
    LimparCampos();
}

void TfrmConsultaUnidadeOperacional::RxDBLookupCombo1Click() {
    TfrmConsultaLocal::RxDBLookupCombo1Click();
    RxDBLookupCombo2->setEnabled(true);
}

// Another UF makes the displayed unit stale, so its texts go; hiding the grid and restoring the
// height are left to LimparCampos.
void TfrmConsultaUnidadeOperacional::RxDBLookupCombo1Change() {
    TfrmConsultaLocal::RxDBLookupCombo1Change();
    edtBairro->clear();
    edtCEP->clear();
    edtEndereco->clear();
}

void TfrmConsultaUnidadeOperacional::RxDBLookupCombo2DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo2DropDown();
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo3->setEnabled(false);
    LimparCampos();
}

void TfrmConsultaUnidadeOperacional::RxDBLookupCombo2Click() {
    TfrmConsultaLocal::RxDBLookupCombo2Click();
    // Only unlocks the picker; its rows are loaded by dtsLogLocalidadeDataChange.
    RxDBLookupCombo3->setEnabled(true);
}

void TfrmConsultaUnidadeOperacional::dtsLogLocalidadeDataChange() {
    // The unit list follows the locality list's current row.
    qryLogUnidadeOperacional->close();
    // Parameters are numbered from zero and must follow the order in kUnits: UF first, then
    // locality number.
    qryLogUnidadeOperacional->setParam(0, currentText(qryLogFaixaUF, QStringLiteral("UFE_SG")));
    qryLogUnidadeOperacional->setParam(
        1, currentText(qryLogLocalidade, QStringLiteral("LOC_NU_SEQUENCIAL")));
    qryLogUnidadeOperacional->open();
}

void TfrmConsultaUnidadeOperacional::RxDBLookupCombo3DropDown() {
    // Worked out at each opening, because the number of units changes with the locality.
    RxDBLookupCombo3->setDropDownCount(zlv::parts::listRows(qryLogUnidadeOperacional));
}

void TfrmConsultaUnidadeOperacional::dtsLogUnidadeOperacionalDataChange() {
    // The neighbourhood of the unit list's current row.
    qryConsulta->close();
    // All three keys are taken from the unit row itself and not from the pickers, so they belong
    // together. showUnit reads BAI_NO from this query, so it has to be reopened for a unit before
    // that unit is shown.
    qryConsulta->setParam(0, currentText(qryLogUnidadeOperacional, QStringLiteral("UFE_SG")));
    qryConsulta->setParam(
        1, currentText(qryLogUnidadeOperacional, QStringLiteral("LOC_NU_SEQUENCIAL")));
    qryConsulta->setParam(
        2, currentText(qryLogUnidadeOperacional, QStringLiteral("BAI_NU_SEQUENCIAL")));
    qryConsulta->open();
}

void TfrmConsultaUnidadeOperacional::RxDBLookupCombo3Click() {
    showUnit(true);
}

// NOLINTNEXTLINE(bugprone-virtual-near-miss): the unit picker's own handler
void TfrmConsultaUnidadeOperacional::RxDBLookupCombo3Change() {
    // The value may change without a pick, so the texts are refreshed but no box search is run.
    showUnit(false);
}

// The texts come from the unit query's current row, whereas the box search uses the picker's
// value; the two must stand for the same unit. Without a current row the texts are empty.
void TfrmConsultaUnidadeOperacional::showUnit(bool rereadBoxes) {
    edtEndereco->setText(currentText(qryLogUnidadeOperacional, QStringLiteral("UOP_ENDERECO")));
    edtBairro->setText(currentText(qryConsulta, QStringLiteral("BAI_NO")));
    // The CEP field's text handler has already decrypted it.
    edtCEP->setText(zlv::FormatarCEP(currentText(qryLogUnidadeOperacional, QStringLiteral("CEP"))));
    if (zlv::unitHasPoBoxes(currentText(qryLogUnidadeOperacional, QStringLiteral("UOP_IN_CP")))) {
        // With rereadBoxes false the grid keeps the rows of the last search.
        if (rereadBoxes) PesquisarCxPostal();
        Label9->show();
        RxDBGrid1->show();
        // The grid spans y 177 to 242, beyond the 194 of the plain client area; going from 221 to
        // 268 adds the 47 pixels that make room for it.
        zlv::setOuterHeight(this, kBoxesHeight);
    } else {
        RxDBGrid1->hide();
        Label9->hide();
        zlv::setOuterHeight(this, kChoosingHeight);
    }
    btnFechar->move(btnFechar->x(), edtCEP->y());
}

// Touches the display only: the queries stay open and the pickers keep their values, so callers
// clear the unit picker themselves.
void TfrmConsultaUnidadeOperacional::LimparCampos() {
    edtBairro->clear();
    edtCEP->clear();
    edtEndereco->clear();
    RxDBGrid1->hide();
    Label9->hide();
    zlv::setOuterHeight(this, kChoosingHeight);
    btnFechar->move(btnFechar->x(), edtCEP->y());
}

void TfrmConsultaUnidadeOperacional::PesquisarCxPostal() {
    qryConsultaCxPostal1->close();
    qryConsultaCxPostal1->clearSql();
    qryConsultaCxPostal1->setSql(zlv::sql::kUnitBoxRanges);
    // Bound after the statement it belongs to is in place, and before open runs it.
    qryConsultaCxPostal1->setParam(0, RxDBLookupCombo3->value());
    qryConsultaCxPostal1->open();
}

// Changes the cell in place through the pointer, so the drawing uses these alignments.
void TfrmConsultaUnidadeOperacional::RxDBGrid1DrawColumnCell(zlv::DBGridCell *cell) {
    // Centred titles over right-aligned numbers.
    cell->titleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    cell->alignment = Qt::AlignRight | Qt::AlignVCenter;
}
