// TfrmConsultaCEP: what a CEP belongs to. The user types a CEP, whole or
// only its first three or more digits; the screen turns the digits into the
// search key and looks for localities, streets, large users, operational
// units and community boxes whose key starts with it. Each kind with rows
// gets a tab; the grid shows the rows of the active tab, CEPs decrypted.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "zlvConsulta.h"
#include "zlvDBGrid.h"

class QFrame;
class QKeyEvent;
class QLineEdit;
class QTabWidget;

namespace zlv {
class Field;
}  // namespace zlv

class TfrmConsultaCEP : public TfrmConsulta {
    Q_OBJECT
public:
    explicit TfrmConsultaCEP(QWidget *parent = nullptr);
    ~TfrmConsultaCEP() override;

    // Window heights (outer) of the two layouts, the buttons' tops and the
    // grid's height when shown.
    static constexpr int kChoosingHeight = 125;
    static constexpr int kResultsHeight = 445;
    static constexpr int kChoosingButtonTop = 60;
    static constexpr int kResultsButtonTop = 382;
    static constexpr int kGridHeight = 243;

    static const QString kDefaultMessage;       // lblMensagem's default text
    static const QString kNothingFoundMessage;  // nothing found
    static const QString kInvalidKeyMessage;    // a refused key

    // The state beside the controls.
    const QString &typedDigits() const { return m_digits; }
    const QString &searchKey() const { return m_key; }
    const QString &pluralNoun() const { return m_plural; }

protected:
    QLabel *Label2 = nullptr;  // "CEP"
    QLineEdit *edtCep = nullptr;
    QLabel *Label4 = nullptr;  // "Exemplos:"
    QLabel *Label3 = nullptr;  // "032"
    QLabel *Label7 = nullptr;  // "70150"
    QLabel *Label8 = nullptr;  // "34515410"
    QLabel *Label6 = nullptr;  // "47850-991"
    QFrame *Panel1 = nullptr;
    QLabel *lblMensagem = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tbsLocalidade = nullptr;
    QWidget *tbsLogradouro = nullptr;
    QWidget *tbsGrandeUsuario = nullptr;
    QWidget *tbsUnidadeOperacional = nullptr;
    QWidget *tbsCPC = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *lblResultadoPesquisa = nullptr;
    QLabel *lblqtdeRegistro = nullptr;
    QLabel *lblComplemento = nullptr;
    zlv::DBGrid *dbgResultado = nullptr;

    zlv::Query *qryLocalidade = nullptr;
    zlv::Query *qryLogradouro = nullptr;
    zlv::Query *qryGrandeUsuario = nullptr;
    zlv::Query *qryUnidadeOperacional = nullptr;
    zlv::Query *qryCPC = nullptr;
    zlv::DataSource *dtsLocalidade = nullptr;
    zlv::DataSource *dtsLogradouro = nullptr;
    zlv::DataSource *dtsGrandeUsuario = nullptr;
    zlv::DataSource *dtsUnidadeOperacional = nullptr;
    zlv::DataSource *dtsCPC = nullptr;

    void FormShow() override;
    void btnPesquisarClick() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One kind of result: its query, data source, tab, plural noun and the
    // columns the grid shows for it.
    struct ResultSet {
        zlv::Query *query = nullptr;
        zlv::DataSource *source = nullptr;
        QWidget *tab = nullptr;
        QString plural;
        QVector<zlv::DBGridColumn> columns;
    };

    void FormCreate();
    void edtCepEnter();
    void edtCepExit();
    // True when the key goes on to the box; false when it is dropped.
    bool edtCepKeyPress(QKeyEvent *event);
    void PageControl1Change();
    void dbgResultadoDrawColumnCell(zlv::DBGridCell *cell);
    QString qryLocalidadeCEPGetText(const zlv::Field &field, const QString &raw);

    // The hiding, emptying and placing done on creation and on show.
    void initialState();
    // Points the grid at a result set (nullptr: at nothing) with its columns.
    void showResultSet(const ResultSet *set);
    const ResultSet *resultSetOfTab(QWidget *tab) const;
    void moveButtonsTo(int top);
    void layOutResultLine();
    void setMessageColor(const QColor &color);
    void setCurrentTab(QWidget *tab);
    void setTabShown(QWidget *tab, bool visible);
    // Keeps an edit of the CEP box within its 9 characters.
    void limitText();

    QList<ResultSet> m_sets;  // in search order
    QString m_digits;
    QString m_key;
    QString m_plural;
    bool m_cepFocused = false;  // edtCep holds the screen's focus
    bool m_settingTab = false;  // the tab is being changed in code
    // The CEP box's text now and before its last change.
    QString m_cepText;
    QString m_previousCepText;
};

// The screen's single-instance reference: set by the navigation, empty
// again once the screen is destroyed.
extern QPointer<TfrmConsultaCEP> frmConsultaCEP;
