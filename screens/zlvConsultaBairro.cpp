// TfrmConsultaBairro: UF, locality and neighbourhood pickers, the result line
// and the grid of the neighbourhood's streets.
#include "zlvConsultaBairro.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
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

QPointer<TfrmConsultaBairro> frmConsultaBairro;

using zlv::parts::fieldText;
using zlv::parts::listRows;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

void setTextColor(QLabel *label, const QColor &color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

void setBold(QWidget *w, bool bold) {
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

// A label as wide as its text, trailing blanks included, so the next piece
// of the line can start right at its right edge.
void fitLabel(QLabel *label) {
    const QFontMetrics fm(label->font());
    label->resize(fm.horizontalAdvance(label->text()), fm.height());
}

}  // namespace

TfrmConsultaBairro::TfrmConsultaBairro(QWidget *parent) : TfrmConsultaLocal(parent) {
    setObjectName(QStringLiteral("frmConsultaBairro"));
    setWindowTitle(QStringLiteral("Consulta CEP por Bairro"));
    setClientSize(633, 113);
    // 113 is the client area of the 140-pixel outer height of the choosing
    // view; keep 140 whatever frame the platform draws.
    zlv::setOuterHeight(this, kChoosingHeight);

    Label1->setText(QStringLiteral("UF"));
    Label1->move(17, 6);
    Label1->adjustSize();
    RxDBLookupCombo1->move(16, 24);
    Label2->setText(QStringLiteral("Localidade"));
    Label2->move(95, 6);
    Label2->adjustSize();
    RxDBLookupCombo2->move(95, 24);

    qryLogLocalidade->setSql(zlv::sql::kLocalitiesWithStreets);  // the 200-row cap stays

    Label4 = new QLabel(QStringLiteral("Bairro"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    setBold(Label4, true);
    Label4->move(17, 56);
    Label4->adjustSize();

    qryLogBairro = zlv::parts::makeQuery(this, "qryLogBairro", zlv::sql::kNeighbourhoods);
    dtsLogBairro = zlv::parts::makeDataSource(this, "dtsLogBairro", qryLogBairro);

    RxDBLookupCombo3 = new zlv::LookupCombo(this);
    RxDBLookupCombo3->setObjectName(QStringLiteral("RxDBLookupCombo3"));
    RxDBLookupCombo3->setGeometry(16, 72, 409, 25);
    RxDBLookupCombo3->setHint(QStringLiteral("Escolha o bairro"));
    RxDBLookupCombo3->setShowHint(true);
    RxDBLookupCombo3->setEmptyValue(QStringLiteral("< escolha um bairro >"));
    RxDBLookupCombo3->setEnabled(false);
    RxDBLookupCombo3->setKeyField(QStringLiteral("BAI_NU_SEQUENCIAL"));
    RxDBLookupCombo3->setListFields({QStringLiteral("BAI_NO")});
    RxDBLookupCombo3->setDropDownCount(8);
    RxDBLookupCombo3->setListSource(dtsLogBairro);
    Label4->setBuddy(RxDBLookupCombo3);

    btnFechar->move(511, 72);
    btnFechar->setStatusTip(QStringLiteral("Encerrar a pesquisa de CEP por bairro"));
    btnPesquisar->hide();

    // The result line: three pieces placed side by side by the code.
    Label3->move(20, 101);
    setTextColor(Label3, kBlue);
    Label3->hide();
    lblQtdeRegistro = new QLabel(this);
    lblQtdeRegistro->setObjectName(QStringLiteral("lblQtdeRegistro"));
    setBold(lblQtdeRegistro, true);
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

    RxDBGrid1 = new zlv::DBGrid(this);
    RxDBGrid1->setObjectName(QStringLiteral("RxDBGrid1"));
    RxDBGrid1->setGeometry(16, 125, 561, 180);
    RxDBGrid1->setFrameShape(QFrame::NoFrame);
    RxDBGrid1->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
    RxDBGrid1->setAccessibleName(QStringLiteral("Logradouros do bairro"));
    QFont titleFont = font();
    titleFont.setBold(true);
    RxDBGrid1->setTitleFont(titleFont);
    {
        zlv::DBGridColumn nome;
        nome.fieldName = QStringLiteral("LOG_NOME");
        nome.title = QStringLiteral("Logradouro");
        nome.width = 217;
        zlv::DBGridColumn cep;
        cep.fieldName = QStringLiteral("CEP");
        cep.title = QStringLiteral("CEP");
        cep.width = 80;
        cep.alignment = Qt::AlignCenter;
        QFont cepFont = font();
        cepFont.setPixelSize(11);
        cep.font = cepFont;
        cep.color = kBlue;
        cep.background = QColor(Qt::white);
        zlv::DBGridColumn inicial;
        inicial.fieldName = QStringLiteral("Inicial");
        inicial.title = QStringLiteral("Bairro Inicial");
        inicial.width = 120;
        inicial.titleAlignment = Qt::AlignCenter;
        zlv::DBGridColumn final_;
        final_.fieldName = QStringLiteral("Final");
        final_.title = QStringLiteral("Bairro Final");
        final_.width = 120;
        final_.titleAlignment = Qt::AlignCenter;
        RxDBGrid1->setColumns({nome, cep, inicial, final_});
    }
    RxDBGrid1->hide();  // detached until a neighbourhood is picked

    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);
    setTabOrder(RxDBLookupCombo2, RxDBLookupCombo3);
    setTabOrder(RxDBLookupCombo3, btnFechar);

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
    LimparCampos();
}

void TfrmConsultaBairro::LimparCampos() {
    qryLogLogradouro->close();
    RxDBGrid1->hide();
    for (QLabel *label : {Label3, lblQtdeRegistro, lblComplemento}) {
        label->clear();
        label->hide();
    }
}

void TfrmConsultaBairro::choosingView() {
    zlv::setOuterHeight(this, kChoosingHeight);
    btnFechar->move(btnFechar->x(), RxDBLookupCombo3->y());
}

void TfrmConsultaBairro::RxDBLookupCombo1DropDown() {
    TfrmConsultaLocal::RxDBLookupCombo1DropDown();
    RxDBLookupCombo1->setDropDownCount(listRows(qryLogFaixaUF));
    RxDBLookupCombo1->setShowHint(false);
    RxDBLookupCombo2->setEnabled(false);
    RxDBLookupCombo3->setEnabled(false);
    choosingView();
    LimparCampos();
}

void TfrmConsultaBairro::RxDBLookupCombo1Click() {
    TfrmConsultaLocal::RxDBLookupCombo1Click();
    RxDBLookupCombo2->setEnabled(true);
    RxDBLookupCombo1->setShowHint(true);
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
        if (zlv::situacaoPorLogradouro(situacao)) {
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

// The streets of the neighbourhood the list is on; shown only on a pick.
void TfrmConsultaBairro::dtsLogBairroDataChange() {
    qryLogLogradouro->close();
    const QString bairro = fieldText(qryLogBairro, "BAI_NU_SEQUENCIAL");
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
    fitLabel(Label3);
    fitLabel(lblQtdeRegistro);
    fitLabel(lblComplemento);
    lblQtdeRegistro->move(Label3->x() + Label3->width(), Label3->y());
    lblComplemento->move(lblQtdeRegistro->x() + lblQtdeRegistro->width(), Label3->y());
}
