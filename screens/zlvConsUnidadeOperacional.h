// TfrmConsultaUnidadeOperacional: the CEP of a postal operational unit and,
// for a unit that rents post-office boxes, the number ranges of its boxes.
// UF, then locality, then the unit's name in three cascading pickers; the
// unit's address, neighbourhood and CEP are shown at once. There is no
// search button. TfrmConsultaCxaPostal derives from this screen.
#pragma once

#include <QPointer>
#include <QStringList>

#include "zlvConsultaLoc.h"

class QLineEdit;

namespace zlv {
class DBGrid;
struct DBGridCell;
}  // namespace zlv

class TfrmConsultaUnidadeOperacional : public TfrmConsultaLocal {
    Q_OBJECT
public:
    explicit TfrmConsultaUnidadeOperacional(QWidget *parent = nullptr);
    ~TfrmConsultaUnidadeOperacional() override;

    // Outer heights of the two views.
    static constexpr int kChoosingHeight = 221;
    static constexpr int kBoxesHeight = 268;

protected:
    QLabel *Label4 = nullptr;                      // "Nome"
    zlv::LookupCombo *RxDBLookupCombo3 = nullptr;  // unit picker
    QLabel *Label5 = nullptr;                      // "Endereço"
    QLineEdit *edtEndereco = nullptr;
    QLabel *Label6 = nullptr;  // "Bairro"
    QLineEdit *edtBairro = nullptr;
    QLabel *Label7 = nullptr;  // "CEP"
    QLineEdit *edtCEP = nullptr;
    QLabel *Label9 = nullptr;          // "Caixa Postal:"
    zlv::DBGrid *RxDBGrid1 = nullptr;  // box ranges of the unit

    zlv::Query *qryLogUnidadeOperacional = nullptr;  // units of the locality
    zlv::DataSource *dtsLogUnidadeOperacional = nullptr;
    zlv::Query *qryConsulta = nullptr;  // neighbourhood of the current unit
    zlv::DataSource *dtsConsulta = nullptr;
    zlv::Query *qryConsultaCxPostal1 = nullptr;  // box ranges of the chosen unit
    zlv::DataSource *dtsConsultaCxPostal1 = nullptr;

    void FormShow() override;
    void RxDBLookupCombo1DropDown() override;
    void RxDBLookupCombo1Click() override;
    void RxDBLookupCombo1Change() override;
    void RxDBLookupCombo2DropDown() override;
    void RxDBLookupCombo2Click() override;
    virtual void dtsLogLocalidadeDataChange();
    virtual void RxDBLookupCombo3DropDown();
    virtual void dtsLogUnidadeOperacionalDataChange();
    virtual void RxDBLookupCombo3Click();
    // The unit picker's own handler, not a mistyped RxDBLookupCombo2Change.
    // NOLINTNEXTLINE(bugprone-virtual-near-miss)
    virtual void RxDBLookupCombo3Change();
    void RxDBGrid1DrawColumnCell(zlv::DBGridCell *cell);

    // Empties and hides the result area; plain height; Fechar level with
    // the CEP box.
    void LimparCampos();
    // Reads the box ranges of the unit held by the unit picker.
    void PesquisarCxPostal();
    // Shows the unit list's current row; rereadBoxes on a pick only.
    void showUnit(bool rereadBoxes);

    // Text of a column of a query's current row; "" when the query is
    // closed or has no rows.
    static QString currentText(zlv::Query *query, const QString &fieldName);
};

// The open operational-unit screen, if any.
extern QPointer<TfrmConsultaUnidadeOperacional> frmConsultaUnidadeOperacional;
