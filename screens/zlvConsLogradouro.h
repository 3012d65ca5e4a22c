// TfrmConsultaLogradouro: the locality and street lookup, the program's main
// question. The user picks a UF and a locality; a locality with one CEP for
// all its addresses is answered at once, otherwise the user types part of a
// street name and Pesquisar lists the matching streets with their CEPs and
// neighbourhoods, plus the large users and postal units on those streets.
//
// A standalone window (not a TfrmConsulta descendant) with the same pickers,
// the same picker contract and the same habits: opening a picker's list
// clears the choices that depend on it, tool-tips are off while a list is
// open, results stay hidden until a search has something to show, Esc
// presses Fechar, Enter presses Pesquisar while it is enabled.
//
// Outer heights: 160 while choosing, 240 with the "not found" summary, 460
// with the result tabs.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "zlvCripto.h"
#include "zlvScreenWindow.h"
#include "zlvStatements.h"
#include "zlvStreetIndex.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zlv {
class DataSource;
class DBGrid;
class Field;
class LookupCombo;
class Query;
}  // namespace zlv

class TfrmConsultaLogradouro : public QWidget {
    Q_OBJECT
public:
    explicit TfrmConsultaLogradouro(QWidget *parent = nullptr);
    ~TfrmConsultaLogradouro() override;

    // The three outer heights of the window.
    static constexpr int kChoosingHeight = 160;
    static constexpr int kNotFoundHeight = 240;
    static constexpr int kResultsHeight = 460;
    // Row cap of the street search and of its two follow-up searches.
    static constexpr int kMaxRows = zlv::sql::kMaxStreetRows;

    // The street-number list of the last follow-up searches (JSON array).
    const QString &streetNumbers() const { return m_streetNumbers; }

protected:
    // Controls; each one's objectName is its name.
    QLabel *Label1 = nullptr;                      // "UF"
    zlv::LookupCombo *RxDBLookupCombo1 = nullptr;  // UF picker
    QLabel *Label2 = nullptr;                      // "Localidade"
    zlv::LookupCombo *RxDBLookupCombo2 = nullptr;  // locality picker
    QLabel *Label4 = nullptr;                      // "Tipo da Localidade"
    QLineEdit *edtTipo = nullptr;
    QLabel *Label5 = nullptr;  // "Município de Subordinação"
    QLineEdit *edtLocalSub = nullptr;
    QLabel *lblcep = nullptr;  // "CEP"
    QLineEdit *edtCep = nullptr;
    QLabel *Label6 = nullptr;                       // "Tipo"
    zlv::LookupCombo *cmbTipoLogradouro = nullptr;  // street-type picker
    QLabel *Label7 = nullptr;                       // "Logradouro"
    QLineEdit *edtLogradouro = nullptr;
    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnFechar = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tbsResultadoPesquisa = nullptr;
    QWidget *tbsGrandesUsuarios = nullptr;
    QWidget *tbsUnidadesOperacionais = nullptr;
    zlv::DBGrid *dbgLogradouro = nullptr;
    zlv::DBGrid *dbgGrandeUsuario = nullptr;
    zlv::DBGrid *dbgUnidadeOperacional = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *label12 = nullptr;  // "UF:"
    QLabel *lblUF = nullptr;
    QLabel *Label11 = nullptr;  // "Localidade:"
    QLabel *lblLocalidade = nullptr;
    QLabel *lblresultadoPesquisa = nullptr;  // result line, first piece
    QLabel *lblQtdeRegistro = nullptr;       // second piece: the count
    QLabel *lblcomplemento = nullptr;        // third piece: the noun

    // Queries and data sources, children of the screen.
    zlv::Query *qryLogFaixaUF = nullptr;
    zlv::DataSource *dtsLogFaixaUF = nullptr;
    zlv::Query *qryLogLocalidade = nullptr;
    zlv::DataSource *dtsLogLocalidade = nullptr;
    zlv::Query *qryConsulta = nullptr;
    zlv::Query *qryTipoLogradouro = nullptr;
    zlv::DataSource *dtsTipoLogradouro = nullptr;
    zlv::Query *qryPesquisaLogradouro = nullptr;
    zlv::DataSource *dtsPesquisaLogradouro = nullptr;
    zlv::Query *qryGrandeUsuario = nullptr;
    zlv::DataSource *dtsGrandeUsuario = nullptr;
    zlv::Query *qryUnidadeOperacional = nullptr;
    zlv::DataSource *dtsUnidadeOperacional = nullptr;

    // Handlers, named after control and event.
    void FormCreate();
    void FormShow();
    void FormClose();
    void LimparCampos();
    void RxDBLookupCombo1DropDown();
    void RxDBLookupCombo1Change();
    void RxDBLookupCombo1Click();
    void dtsLogFaixaUFDataChange();
    void RxDBLookupCombo2DropDown();
    void RxDBLookupCombo2Click();
    void RxDBLookupCombo2Change();
    void RxDBLookupCombo2Exit();
    void cmbTipoLogradouroDropDown();
    void edtLogradouroEnter();
    void edtLogradouroKeyPress();
    void edtLogradouroClick();
    void btnPesquisarClick();
    void btnFecharClick();
    bool CriticarCampos();
    void PesquisarLogradouro();
    void PesquisarGrandeUsuario();
    void PesquisarUnidadeOperacional();
    void PageControl1Change();
    void qryPesquisaLogradouroBeforeOpen();
    void qryPesquisaLogradouroAfterOpen();
    void dbgLogradouroTitleClick();
    QString qryPesquisaLogradouroCEPGetText(const zlv::Field &field, const QString &raw);
    QString qryGrandeUsuarioCEPGetText(const zlv::Field &field, const QString &raw);

    void CriptoString(const QString &passPhrase, const QString &data, const QString &mode,
                      QString &result);

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);
    void applyWholeUfRule();
    bool wholeUfChosen() const;
    int chosenLocalityRow() const;
    int searchedLocality() const;
    QList<qint64> buildStreetNumbers();
    void openOnStreets(zlv::Query *query, zlv::address::OnStreets which);
    void openResult(zlv::Query *query);
    void writeCount(int count, int gapToNoun);
    void showStreetPage();
    void setTabShown(QWidget *page, bool visible);
    void setStreetBoxColor(const QColor &color);

    static QString passPhrase();

    zlv::ScreenWindow m_window{this};
    zlv::CipherComponent m_cipher;
    QString m_streetNumbers;
    bool m_settingPage = false;  // page changed by code, not by the user
};

// The screen's single-instance reference: set by the navigation, empty
// again once the screen is destroyed.
extern QPointer<TfrmConsultaLogradouro> frmConsultaLogradouro;
