// TfrmConsultaLocal: TfrmConsulta plus the locality picker that cascades
// from the UF picker. Never shown by itself; descendants are written as for
// TfrmConsulta.
//
// The cascade the handlers below make:
//  1. FormShow: UF list loaded (by code); locality list opened (UF "" gives
//     no rows); nothing chosen; the locality picker disabled.
//  2. UF list opens: UF value cleared (so the locality value is cleared by
//     RxDBLookupCombo1Change), locality value cleared, qryLogLocalidade
//     closed, UF tool-tip off.
//  3. UF picked: dtsLogFaixaUFDataChange puts the UF code into the locality
//     query's parameter; RxDBLookupCombo1Click switches the UF tool-tip on,
//     enables the locality picker (when a UF is chosen) and opens the
//     locality list (at most 200 localities of that UF, by name);
//     RxDBLookupCombo1Change clears the locality value.
//  4. Locality list opens: its rows = QtdeLinhasLista(qryLogLocalidade)
//     (1 row when the query is closed), locality tool-tip off, locality
//     value cleared.
//  5. Locality picked: tool-tip on; on the change notice every edit box
//     (QLineEdit) of the screen is emptied.
// Descendants that replace qryLogLocalidade's statement keep its 200-row cap
// (setMaxRecords is kept across setSql).
#pragma once

#include "zlvConsulta.h"
#include "zlvStatements.h"

class TfrmConsultaLocal : public TfrmConsulta {
    Q_OBJECT
public:
    explicit TfrmConsultaLocal(QWidget *parent = nullptr);
    ~TfrmConsultaLocal() override;

    static constexpr int kMaxLocalities = zlv::sql::kMaxLocalityRows;

protected:
    QLabel *Label2 = nullptr;                      // "Localidade : "
    QLabel *Label3 = nullptr;                      // spare result line, "Label3"
    zlv::LookupCombo *RxDBLookupCombo2 = nullptr;  // locality picker
    zlv::Query *qryLogLocalidade = nullptr;        // capped at 200 rows
    zlv::DataSource *dtsLogLocalidade = nullptr;

    void FormShow() override;
    void RxDBLookupCombo1DropDown() override;
    void RxDBLookupCombo1Change() override;
    void RxDBLookupCombo1Click() override;
    void dtsLogFaixaUFDataChange() override;
    virtual void RxDBLookupCombo2DropDown();
    virtual void RxDBLookupCombo2Change();
    virtual void RxDBLookupCombo2Click();
};
