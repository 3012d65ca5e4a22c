// TfrmConsultaGrandeUsuario: the CEP of a large-volume recipient. UF, then
// locality (only those with large users), then the recipient's name; the
// name's pick fills the address, neighbourhood and CEP boxes.
#pragma once

#include <QPointer>
#include <QStringList>

#include "zlvConsultaLoc.h"

class QLineEdit;

class TfrmConsultaGrandeUsuario : public TfrmConsultaLocal {
    Q_OBJECT
public:
    explicit TfrmConsultaGrandeUsuario(QWidget *parent = nullptr);
    ~TfrmConsultaGrandeUsuario() override;

    void LimparCampos();

protected:
    QLabel *Label4 = nullptr;                      // "Nome"
    zlv::LookupCombo *RxDBLookupCombo3 = nullptr;  // large-user name picker
    QLabel *Label5 = nullptr;                      // "Endereço"
    QLineEdit *edtEndereco = nullptr;
    QLabel *Label6 = nullptr;  // "Bairro"
    QLineEdit *edtBairro = nullptr;
    QLabel *Label7 = nullptr;  // "CEP"
    QLineEdit *edtCEP = nullptr;

    zlv::Query *qryLogGrandeUsuario = nullptr;
    zlv::DataSource *dtsLogGrandeUsuario = nullptr;
    zlv::Query *qryConsulta = nullptr;  // neighbourhood of the current large user

    void FormShow() override;
    void RxDBLookupCombo1DropDown() override;
    void RxDBLookupCombo1Click() override;
    void RxDBLookupCombo2DropDown() override;
    void RxDBLookupCombo2Click() override;

private:
    void dtsLogLocalidadeDataChange();
    void dtsLogGrandeUsuarioDataChange();
    void RxDBLookupCombo3DropDown();
    void RxDBLookupCombo3Click();
};

extern QPointer<TfrmConsultaGrandeUsuario> frmConsultaGrandeUsuario;
