// TfrmConsultaBairro: UF, locality and neighbourhood pickers, the result line
// and the grid of the neighbourhood's streets.
#include "zlvConsultaBairro.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvSchema.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlvTexts.h"
#include "zlv_Global.h"

// Lets the user narrow the search from UF to locality to neighbourhood, then lists that
// neighbourhood's streets. Data flows through the data sources: a change in the locality list
// reruns the neighbourhood query, and a change in the neighbourhood list reruns the streets query.
// The pickers' handlers control only what is enabled and visible, so the streets are fetched
// before the pick that shows them. Opening a picker clears the old result and returns the window
// to its small height; picking a neighbourhood attaches the grid and enlarges the window if
// streets were found.
QPointer<TfrmConsultaBairro> frmConsultaBairro;

using zlv::parts::fieldText;
using zlv::parts::listRows;
using zlv::parts::setTextColor;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

}  // namespace

TfrmConsultaBairro::TfrmConsultaBairro(QWidget *parent) : TfrmConsultaLocal(parent) {
    setObjectName(QStringLiteral("frmConsultaBairro"));
    setWindowTitle(QStringLiteral("Consulta CEP por Bairro"));
    setClientSize(633, 113);
    // 113 is the client area of the 140-pixel outer height of the choosing
    // view; keep 140 whatever frame the platform draws.
    zlv::setOuterHeight(this, kChoosingHeight);

    // The first two labels and pickers come from the base class; here they only get their texts
    // and places.
    Label1->setText(QStringLiteral("UF"));
    Label1->move(17, 6);
    Label1->adjustSize();
    RxDBLookupCombo1->move(16, 24);
    Label2->setText(QStringLiteral("Localidade"));
    Label2->move(95, 6);
    Label2->adjustSize();
    RxDBLookupCombo2->move(95, 24);

    // Replaces the statement of the inherited query, so the locality picker offers only places
    // this search can serve.
    qryLogLocalidade->setSql(zlv::sql::kLocalitiesWithStreets);  // the 200-row cap stays

    Label4 = zlv::parts::makeBoldLabel(this, "Label4", QStringLiteral("Bairro"), 17, 56);

    qryLogBairro = zlv::parts::makeQuery(this, "qryLogBairro", zlv::sql::kNeighbourhoods);
    dtsLogBairro = zlv::parts::makeDataSource(this, "dtsLogBairro", qryLogBairro);

    // The row is identified by BAI_NU_SEQUENCIAL while the user sees BAI_NO.
    RxDBLookupCombo3 = zlv::parts::makePlacePicker(
        this, QRect(16, 72, 409, 25), dtsLogBairro, QStringLiteral("BAI_NU_SEQUENCIAL"),
        QStringLiteral("BAI_NO"), QStringLiteral("< escolha um bairro >"),
        QStringLiteral("Escolha o bairro"));
    Label4->setBuddy(RxDBLookupCombo3);

    btnFechar->move(511, 72);
    btnFechar->setStatusTip(QStringLiteral("Encerrar a pesquisa de CEP por bairro"));
    // A pick in the third picker already shows the result, so the inherited search button has no
    // role here.
    btnPesquisar->hide();

    // The result line: three pieces placed side by side by the code.
    Label3->move(20, 101);
    setTextColor(Label3, kBlue);
    Label3->hide();
    lblQtdeRegistro = new QLabel(this);
    lblQtdeRegistro->setObjectName(QStringLiteral("lblQtdeRegistro"));
    zlv::parts::setBold(lblQtdeRegistro, true);
    setTextColor(lblQtdeRegistro, kBlue);
    lblQtdeRegistro->move(20, 101);
    lblQtdeRegistro->hide();
    lblComplemento = new QLabel(this);
    lblComplemento->setObjectName(QStringLiteral("lblComplemento"));
    setTextColor(lblComplemento, kBlue);
    lblComplemento->move(20, 101);
    lblComplemento->hide();

    qryLogLogradouro =
        zlv::parts::makeQuery(this, "qryLogLogradouro", zlv::sql::kNeighbourhoodStreets);
    // qryLogLogradouroCEPGetText: the stored CEP decrypted, NNNNN-NNN.
    qryLogLogradouro->setOnGetText(
        QStringLiteral("CEP"),
        [this](const zlv::Field &, const QString &raw) { return displayCep(raw); });
    dtsLogLogradouro = zlv::parts::makeDataSource(this, "dtsLogLogradouro", qryLogLogradouro);

    // The grid lies below the choosing view: it starts at 125 while the client area is 113 high.
    // With 27 pixels of frame (140 - 113), the results height of 340 leaves 313, enough for the
    // grid's bottom edge at 305.
    RxDBGrid1 =
        zlv::parts::makeGrid(this, "RxDBGrid1", QStringLiteral("Logradouros do bairro"),
                             QRect(16, 125, 561, 180), std::nullopt, zlv::parts::boldFont(font()));
    RxDBGrid1->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
    {
        const zlv::DBGridColumn nome =
            zlv::parts::gridColumn("LOG_NOME", QStringLiteral("Logradouro"), 217);
        zlv::DBGridColumn cep = zlv::parts::gridColumn("CEP", QStringLiteral("CEP"), 80);
        cep.alignment = Qt::AlignCenter;
        QFont cepFont = font();
        cepFont.setPixelSize(11);
        cep.font = cepFont;
        cep.color = kBlue;
        cep.background = QColor(Qt::white);
        zlv::DBGridColumn inicial =
            zlv::parts::gridColumn("Inicial", QStringLiteral("Bairro Inicial"), 120);
        inicial.titleAlignment = Qt::AlignCenter;
        zlv::DBGridColumn final_ =
            zlv::parts::gridColumn("Final", QStringLiteral("Bairro Final"), 120);
        final_.titleAlignment = Qt::AlignCenter;
        // The widths add up to 217 + 80 + 120 + 120 = 537, within the grid's 561.
        RxDBGrid1->setColumns({nome, cep, inicial, final_});
    }
    RxDBGrid1->hide();  // detached until a neighbourhood is picked

    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);
    setTabOrder(RxDBLookupCombo2, RxDBLookupCombo3);
    setTabOrder(RxDBLookupCombo3, btnFechar);

    // Connected last, because these handlers use queries, labels and a grid that must exist by
    // then. The handlers of the first two pickers are overrides of base class virtuals and are not
    // connected here.
    connect(dtsLogLocalidade, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsultaBairro::dtsLogLocalidadeDataChange));
    connect(dtsLogBairro, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsultaBairro::dtsLogBairroDataChange));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsultaBairro::RxDBLookupCombo3DropDown));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsultaBairro::RxDBLookupCombo3Click));
}

TfrmConsultaBairro::~TfrmConsultaBairro() = default;

void TfrmConsultaBairro::FormShow() {
    TfrmConsultaLocal::FormShow();
    // A screen shown again starts without the result of its previous use.
    LimparCampos();
}

void TfrmConsultaBairro::LimparCampos() {
    // Closing the query drops the streets, so a later pick needs dtsLogBairroDataChange to open it
    // again.
    qryLogLogradouro->close();
    RxDBGrid1->hide();
    for (QLabel *label : {Label3, lblQtdeRegistro, lblComplemento}) {
        label->clear();
        label->hide();
    }
}

void TfrmConsultaBairro::choosingView() {
    zlv::setOuterHeight(this, kChoosingHeight);
    // Only the vertical place changes; the horizontal one stays as the constructor set it.
    btnFechar->move(btnFechar->x(), RxDBLookupCombo3->y());
}

void TfrmConsultaBairro::RxDBLookupCombo1DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo1DropDown();
    RxDBLookupCombo1->setDropDownCount(listRows(qryLogFaixaUF));
    RxDBLookupCombo1->setShowHint(false);
    // The lower pickers depend on the UF and come back one step at a time: the locality in
    // RxDBLookupCombo1Click, the neighbourhood in RxDBLookupCombo2Click.
    RxDBLookupCombo2->setEnabled(false);
    RxDBLookupCombo3->setEnabled(false);
    choosingView();
    LimparCampos();
}

void TfrmConsultaBairro::RxDBLookupCombo1Click() {
    TfrmConsultaLocal::RxDBLookupCombo1Click();
    RxDBLookupCombo2->setEnabled(true);
    RxDBLookupCombo1->setShowHint(true);
    // Detached so that street queries rerun while the lists move do not feed the grid;
    // RxDBLookupCombo3Click attaches it again.
    RxDBGrid1->setDataSource(nullptr);
}

// The neighbourhoods of the locality the list is on. A district coded with
// situation 2 has its streets filed under the locality it belongs to.
void TfrmConsultaBairro::dtsLogLocalidadeDataChange() {
    qryLogBairro->close();
    qryLogBairro->setParam(0, fieldText(qryLogFaixaUF, "UFE_SG"));
    if (qryLogLocalidade->active() && !qryLogLocalidade->isEmpty()) {
        const int situacao =
            qryLogLocalidade->fieldByName(QStringLiteral("LOC_IN_SITUACAO"))->asInteger();
        if (zlv::hasCepsPerStreet(situacao)) {
            const qint64 local = zlv::neighbourhoodLocality(
                situacao,
                qryLogLocalidade->fieldByName(QStringLiteral("LOC_NU_SEQUENCIAL"))->asInteger(),
                qryLogLocalidade->fieldByName(QStringLiteral("LOC_NU_SEQUENCIAL_SUB"))
                    ->asInteger());
            qryLogBairro->setParam(1, QString::number(local));
        }
    }
    qryLogBairro->open();
}

void TfrmConsultaBairro::RxDBLookupCombo2DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo2DropDown();
    LimparCampos();
    // The neighbourhood chosen so far belongs to the old locality.
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo3->setEnabled(false);
    RxDBLookupCombo2->setDropDownCount(listRows(qryLogLocalidade));
    RxDBLookupCombo2->setShowHint(false);
    RxDBGrid1->setDataSource(nullptr);
    choosingView();
}

void TfrmConsultaBairro::RxDBLookupCombo2Click() {
    TfrmConsultaLocal::RxDBLookupCombo2Click();
    RxDBLookupCombo3->setEnabled(true);
    RxDBLookupCombo2->setShowHint(true);
}

// A new list or another neighbourhood on it: the streets of the previous
// one go. Those of the new one are read when it is picked, not when a
// locality is chosen and its first neighbourhood becomes current: without an
// index on the neighbourhood columns the statement reads every street of the
// file.
void TfrmConsultaBairro::dtsLogBairroDataChange() {
    qryLogLogradouro->close();
}

// The streets of the neighbourhood the list is on; none without one.
void TfrmConsultaBairro::openStreets() {
    qryLogLogradouro->close();
    const QString bairro = fieldText(qryLogBairro, "BAI_NU_SEQUENCIAL");
    if (bairro.isEmpty()) return;
    qryLogLogradouro->setParam(0, fieldText(qryLogFaixaUF, "UFE_SG"));
    qryLogLogradouro->setParam(1, fieldText(qryLogBairro, "LOC_NU_SEQUENCIAL"));
    qryLogLogradouro->setParam(2, bairro);
    qryLogLogradouro->setParam(3, bairro);
    qryLogLogradouro->open();
}

void TfrmConsultaBairro::RxDBLookupCombo3DropDown() {
    LimparCampos();
    RxDBLookupCombo3->setShowHint(false);
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo3->setDropDownCount(listRows(qryLogBairro));
    choosingView();
}

void TfrmConsultaBairro::RxDBLookupCombo3Click() {
    openStreets();
    RxDBGrid1->setDataSource(dtsLogLogradouro);
    RxDBLookupCombo3->setShowHint(true);
    for (QLabel *label : {Label3, lblQtdeRegistro, lblComplemento}) label->show();
    lblQtdeRegistro->clear();
    lblComplemento->clear();

    if (!qryLogLogradouro->active() || qryLogLogradouro->isEmpty()) {
        RxDBGrid1->hide();
        setTextColor(Label3, kRed);
        Label3->setText(zlv::text::neighbourhoodNothingFound());
        zlv::setOuterHeight(this, kChoosingHeight);
    } else {
        setTextColor(Label3, kBlue);
        Label3->setText(QStringLiteral("Foram localizados "));
        lblQtdeRegistro->setText(QString::number(qryLogLogradouro->recordCount()) +
                                 QLatin1Char(' '));
        lblComplemento->setText(QStringLiteral("logradouros."));
        RxDBGrid1->show();
        zlv::setOuterHeight(this, kResultsHeight);
    }

    btnFechar->move(btnFechar->x(), RxDBLookupCombo3->y());
    zlv::parts::fitLabel(Label3, false);
    zlv::parts::fitLabel(lblQtdeRegistro, false);
    zlv::parts::fitLabel(lblComplemento, false);
    zlv::parts::placeResultLine(Label3, lblQtdeRegistro, lblComplemento, 0, 0);
}
