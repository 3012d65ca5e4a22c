// TfrmConsultaFaixaCEP: the CEP ranges of a UF, of a locality or of a
// neighbourhood. A screen of its own (not a TfrmConsulta descendant) with the
// same picker habits: the UF picker's change notice runs its click handler,
// the locality picker's change notice refills the panel for the locality.
// The range columns are plain text; nothing here is decrypted.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "zlvScreenWindow.h"
#include "zlvStatements.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zlv {
class DataSource;
class DBGrid;
struct DBGridCell;
class LookupCombo;
class Query;
}  // namespace zlv

class TfrmConsultaFaixaCEP : public QWidget {
    Q_OBJECT
public:
    explicit TfrmConsultaFaixaCEP(QWidget *parent = nullptr);
    ~TfrmConsultaFaixaCEP() override;

    static constexpr int kMaxLocalities = zlv::sql::kMaxLocalityRows;

    // Client height at creation; btnFechar keeps its distance from the
    // bottom edge measured on it.
    static constexpr int kDesignClientHeight = 255 - 27;

    void LimparCampos();
    void PreencherCampos(const QString &origem);  // "UF" or "LOCAL"
    void PesquisarLocalidade();
    void PesquisarBairro();

protected:
    // Controls and data objects; each one's objectName is its name.
    QLabel *Label1 = nullptr;                      // "UF"
    zlv::LookupCombo *RxDBLookupCombo1 = nullptr;  // UF picker
    QLabel *Label2 = nullptr;                      // "Localidade"
    zlv::LookupCombo *RxDBLookupCombo2 = nullptr;  // locality picker
    QLabel *Label4 = nullptr;                      // "Bairro"
    zlv::LookupCombo *RxDBLookupCombo3 = nullptr;  // neighbourhood picker

    QFrame *Panel1 = nullptr;  // result panel; a click on its background closes
    QLabel *Label5 = nullptr;  // panel title
    QLabel *lblUF = nullptr;
    QLineEdit *edtUF = nullptr;
    QLabel *lblLocal = nullptr;
    QLineEdit *edtLocalidade = nullptr;
    QLabel *lblBairro = nullptr;
    QLineEdit *edtBairro = nullptr;
    QLabel *Label6 = nullptr;  // "Inicial"
    QLabel *Label7 = nullptr;  // "Final"
    QLineEdit *edtInicioFaixa01 = nullptr;
    QLineEdit *edtFimFaixa01 = nullptr;
    QLineEdit *edtInicioFaixa02 = nullptr;
    QLineEdit *edtFimFaixa02 = nullptr;
    zlv::DBGrid *RxDBGrid1 = nullptr;  // neighbourhood ranges
    QPushButton *btnFechar = nullptr;

    zlv::Query *qryLogFaixaUF = nullptr;
    zlv::DataSource *dtsLogFaixaUF = nullptr;
    zlv::Query *qryLogLocalidade = nullptr;  // capped at kMaxLocalities rows
    zlv::DataSource *dtsLogLocalidade = nullptr;
    zlv::Query *qryLogBairro = nullptr;
    zlv::DataSource *dtsLogBairro = nullptr;
    zlv::Query *qryFaixaBairro = nullptr;
    zlv::DataSource *dtsFaixaBairro = nullptr;

    void FormShow();
    void FormClose();
    void btnFecharClick();
    void RxDBLookupCombo1DropDown();
    void RxDBLookupCombo1Click();
    void RxDBLookupCombo2DropDown();
    void RxDBLookupCombo2Click();
    void RxDBLookupCombo2Change();
    void RxDBLookupCombo3DropDown();
    void RxDBLookupCombo3Click();
    void RxDBGrid1DrawColumnCell(zlv::DBGridCell *cell);

    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPanelHeight(int height);
    void moveRangeRowsTo(int top);  // first row at top, second 30 px below

    zlv::ScreenWindow m_window{this};
    bool m_panelPressed = false;
};

// The screen's global reference: set by the navigation, empty again once
// the screen is destroyed.
extern QPointer<TfrmConsultaFaixaCEP> frmConsultaFaixaCEP;
