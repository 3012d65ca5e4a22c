// TfrmConsultaBairro: the streets of one neighbourhood with their CEPs.
// UF, then locality (only localities with CEPs per street), then the
// neighbourhood; picking the neighbourhood shows every street that begins or
// ends in it. No Pesquisar button.
#pragma once

#include <QPointer>
#include <QStringList>

#include "zlvConsultaLoc.h"

namespace zlv {
class DBGrid;
}

class TfrmConsultaBairro : public TfrmConsultaLocal {
    Q_OBJECT
public:
    explicit TfrmConsultaBairro(QWidget *parent = nullptr);
    ~TfrmConsultaBairro() override;

    // Outer heights of the two views.
    static constexpr int kChoosingHeight = 140;
    static constexpr int kResultsHeight = 340;

    void LimparCampos();

protected:
    QLabel *Label4 = nullptr;                      // "Bairro"
    zlv::LookupCombo *RxDBLookupCombo3 = nullptr;  // neighbourhood picker
    QLabel *lblQtdeRegistro = nullptr;             // the count and a blank
    QLabel *lblComplemento = nullptr;              // "logradouros."
    zlv::DBGrid *RxDBGrid1 = nullptr;              // the streets

    zlv::Query *qryLogBairro = nullptr;
    zlv::DataSource *dtsLogBairro = nullptr;
    zlv::Query *qryLogLogradouro = nullptr;
    zlv::DataSource *dtsLogLogradouro = nullptr;

    void FormShow() override;
    void RxDBLookupCombo1DropDown() override;
    void RxDBLookupCombo1Click() override;
    void RxDBLookupCombo2DropDown() override;
    void RxDBLookupCombo2Click() override;

private:
    void dtsLogLocalidadeDataChange();
    void dtsLogBairroDataChange();
    void openStreets();
    void RxDBLookupCombo3DropDown();
    void RxDBLookupCombo3Click();

    void choosingView();  // height 140, Fechar level with the neighbourhood picker
};

extern QPointer<TfrmConsultaBairro> frmConsultaBairro;
