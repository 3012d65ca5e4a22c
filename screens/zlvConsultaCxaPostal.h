// TfrmConsultaCxaPostal: which operational unit of a locality holds a given
// post-office box. UF and locality are picked, the box number typed; the
// unit's name, address, neighbourhood and CEP are shown, or a message says
// that the box does not exist there. Derives from the operational-unit
// screen, whose unit picker and box grid it hides and never uses.
#pragma once

#include "zlvConsUnidadeOperacional.h"

class TfrmConsultaCxaPostal : public TfrmConsultaUnidadeOperacional {
    Q_OBJECT
public:
    explicit TfrmConsultaCxaPostal(QWidget *parent = nullptr);
    ~TfrmConsultaCxaPostal() override;

    static constexpr int kMaxBoxDigits = 8;

protected:
    QLabel *Label8 = nullptr;          // "Caixa Postal"
    QLineEdit *edtCxPostal = nullptr;  // box number entry
    QLineEdit *edtUnidOper = nullptr;  // unit name

    zlv::Query *qryConsultaCxPostal = nullptr;  // the box search
    zlv::DataSource *dtsConsultaCxPostal = nullptr;

    void FormShow() override;
    void RxDBLookupCombo1DropDown() override;
    void RxDBLookupCombo2DropDown() override;
    void RxDBLookupCombo2Click() override;
    void dtsLogLocalidadeDataChange() override;  // nothing here
    void btnPesquisarClick() override;
    void edtCxPostalEnter();
    void edtCxPostalKeyPress();

    void PesquisarCaixaPostal(int caixaPostal);
    void MostrarCampos();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void alignFecharWithPesquisar();  // Fechar level with Pesquisar
};

// The open PO box screen, if any.
extern QPointer<TfrmConsultaCxaPostal> frmConsultaCxaPostal;
