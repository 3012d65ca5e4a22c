// TfrmConsultaCPC: the community post-office boxes of a locality. UF, then
// locality (only those with community boxes), then the box; the box's pick
// shows its address, its CEP and the grid of its box-number ranges.
#pragma once

#include <QPointer>
#include <QStringList>

#include "zlvConsultaLoc.h"

class QLineEdit;

namespace zlv {
class DBGrid;
}

class TfrmConsultaCPC : public TfrmConsultaLocal {
    Q_OBJECT
public:
    explicit TfrmConsultaCPC(QWidget *parent = nullptr);
    ~TfrmConsultaCPC() override;

    // Outer heights of the two views.
    static constexpr int kChoosingHeight = 220;
    static constexpr int kBoxesHeight = 265;

    void LimparCampos();
    void ExibirCaixas();

protected:
    QLabel *Label4 = nullptr;                      // "Caixa Postal Comunitária (CPC)"
    zlv::LookupCombo *RxDBLookupCombo3 = nullptr;  // community box picker
    QLabel *Label5 = nullptr;                      // "Endereço"
    QLineEdit *edtEndereco = nullptr;
    QLabel *Label8 = nullptr;  // "CEP"
    QLineEdit *edtCep = nullptr;
    QLabel *lblNumeracao = nullptr;  // "Numeração"
    zlv::DBGrid *dbgCPC = nullptr;   // number ranges

    zlv::Query *qryLogCPC = nullptr;
    zlv::DataSource *dtsLogCPC = nullptr;
    zlv::Query *qryConsulta = nullptr;  // ranges of the chosen box
    zlv::DataSource *dtsConsulta = nullptr;

    void FormShow() override;
    void RxDBLookupCombo1DropDown() override;
    void RxDBLookupCombo2DropDown() override;
    void RxDBLookupCombo2Click() override;

private:
    void RxDBLookupCombo3DropDown();
    // The box picker's own handler, not a mistyped RxDBLookupCombo1Click.
    // NOLINTNEXTLINE(bugprone-virtual-near-miss)
    void RxDBLookupCombo3Click();
};

extern QPointer<TfrmConsultaCPC> frmConsultaCPC;
