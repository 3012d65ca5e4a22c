// TfrmConsultaLocal: the locality picker and its cascade from the UF picker.
#include "zlvConsultaLoc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlv_Global.h"

// Adds a locality picker whose list depends on the chosen UF, and keeps the two in step through
// one shared query, qryLogLocalidade. The constructor builds the picker, the capped query and its
// data source, then connects the picker's signals to virtual handlers that descendants can
// override. Opening the UF list closes the query, the UF's data change sets its parameter, and the
// UF click opens it again, so the parameter has to be in place before that click is handled.
TfrmConsultaLocal::TfrmConsultaLocal(QWidget *parent) : TfrmConsulta(parent) {
    setObjectName(QStringLiteral("frmConsultaLocal"));
    setWindowTitle(QStringLiteral("frmConsultaLocal"));
    screenWindow().setPlacement(zlv::ScreenWindow::Placement::MainWindowCenter);

    btnPesquisar->move(330, 266);
    btnFechar->move(420, 267);

    Label2 = new QLabel(QStringLiteral("Localidade : "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->move(95, 6);
    Label2->adjustSize();

    Label3 = new QLabel(QStringLiteral("Label3"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(184, 200);
    Label3->adjustSize();

    // The builder returns the picker disabled and without a list source; the source is attached
    // below, once the query exists.
    RxDBLookupCombo2 = zlv::parts::makeLocalityPicker(this, QRect(95, 26, 294, 25),
                                                      QStringLiteral("Escolha a Localidade "),
                                                      QStringLiteral("< escolha a Localidade >"));
    Label2->setBuddy(RxDBLookupCombo2);

    qryLogLocalidade =
        zlv::parts::makeQuery(this, "qryLogLocalidade", zlv::sql::kLocalities, kMaxLocalities);
    dtsLogLocalidade = zlv::parts::makeDataSource(this, "dtsLogLocalidade", qryLogLocalidade);
    RxDBLookupCombo2->setListSource(dtsLogLocalidade);

    // The Tab order follows the pickers left to right.
    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);

    connect(RxDBLookupCombo2, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsultaLocal::RxDBLookupCombo2DropDown));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &TfrmConsultaLocal::RxDBLookupCombo2Change));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsultaLocal::RxDBLookupCombo2Click));
}

TfrmConsultaLocal::~TfrmConsultaLocal() = default;

// Leaves the locality query active, so a UF data change from here on re-runs it until the UF list
// is opened.
void TfrmConsultaLocal::FormShow() {
    TfrmConsulta::FormShow();
    qryLogLocalidade->open();
}

void TfrmConsultaLocal::RxDBLookupCombo1DropDown() {
    TfrmConsulta::RxDBLookupCombo1DropDown();
    RxDBLookupCombo1->setShowHint(false);
    RxDBLookupCombo2->clearValue();
    // With the query closed, dtsLogFaixaUFDataChange only stores the new UF and leaves the opening
    // to RxDBLookupCombo1Click.
    qryLogLocalidade->close();
}

// A locality belongs to one UF, so the old choice cannot outlive a change of UF.
void TfrmConsultaLocal::RxDBLookupCombo1Change() {
    TfrmConsulta::RxDBLookupCombo1Change();
    RxDBLookupCombo2->clearValue();
}

void TfrmConsultaLocal::RxDBLookupCombo1Click() {
    TfrmConsulta::RxDBLookupCombo1Click();
    RxDBLookupCombo1->setShowHint(true);
    if (!RxDBLookupCombo1->value().isEmpty()) RxDBLookupCombo2->setEnabled(true);
    qryLogLocalidade->open();
}

void TfrmConsultaLocal::dtsLogFaixaUFDataChange() {
    TfrmConsulta::dtsLogFaixaUFDataChange();
    // The locality list follows the UF: its parameter always carries the
    // chosen UF, and an open list is re-run for it.
    const bool wasOpen = qryLogLocalidade->active();
    // The state is saved before closing because active() could no longer tell afterwards whether
    // the list had been open.
    if (wasOpen) qryLogLocalidade->close();
    // Set even when the list is closed, so that the next open() already uses this UF.
    qryLogLocalidade->setParam(0, RxDBLookupCombo1->value());
    if (wasOpen) qryLogLocalidade->open();
}

void TfrmConsultaLocal::RxDBLookupCombo2DropDown() {
    // A closed list (the UF list was opened and closed without a pick) has
    // no row count: it shows one empty row.
    RxDBLookupCombo2->setDropDownCount(zlv::parts::listRows(qryLogLocalidade));
    RxDBLookupCombo2->setShowHint(false);
    RxDBLookupCombo2->clearValue();
}

// findChildren searches nested widgets too, so an edit box that a descendant places inside a panel
// is also emptied.
void TfrmConsultaLocal::RxDBLookupCombo2Change() {
    for (QLineEdit *edit : findChildren<QLineEdit *>()) edit->clear();
}

// Restores the tool-tip that RxDBLookupCombo2DropDown switched off.
void TfrmConsultaLocal::RxDBLookupCombo2Click() {
    RxDBLookupCombo2->setShowHint(true);
}
