// TfrmConsultaLogradouro: pickers, the single-CEP answer, the street search
// and the large users and postal units on the streets found.
#include "zlvConsLogradouro.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvLookup.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvSchema.h"
#include "zlvScreenParts.h"
#include "zlvSettings.h"
#include "zlvStatements.h"
#include "zlvStreetIndex.h"
#include "zlvStreetIndexCache.h"
#include "zlvTexts.h"
#include "zlv_Global.h"

QPointer<TfrmConsultaLogradouro> frmConsultaLogradouro;

using namespace zlv::parts;

namespace {

QFont arialBold12() {
    return pixelFont(QStringLiteral("Arial"), 12, true);
}
QFont sansSerif(int pixels, bool bold = false) {
    return pixelFont(QStringLiteral("MS Sans Serif"), pixels, bold);
}

// A result page's grid, its values black.
zlv::DBGrid *makeResultGrid(QWidget *page, const char *name, const QString &accessibleName,
                            const QVector<zlv::DBGridColumn> &columns) {
    zlv::DBGrid *grid = makeGrid(page, name, accessibleName, QRect(4, 56, 693, 210), sansSerif(11),
                                 sansSerif(11, true));
    setValueColor(grid, Qt::black);
    grid->setColumns(columns);
    return grid;
}

zlv::DBGridColumn cepColumn(const std::optional<QFont> &font) {
    zlv::DBGridColumn c = gridColumn("CEP", QStringLiteral("CEP"), 70);
    c.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    c.color = QColor(Qt::blue);
    c.font = font;
    return c;
}

zlv::DBGridColumn localidadeColumn(int width) {
    zlv::DBGridColumn c = gridColumn("LOC_NO", QStringLiteral("Localidade"), width);
    c.visible = false;  // shown for Brasília only
    return c;
}

// Restores the window's default cursor however the search ends.
class CursorRestorer {
public:
    explicit CursorRestorer(QWidget *window) : m_window(window) {}
    ~CursorRestorer() { m_window->unsetCursor(); }

private:
    QWidget *m_window;
};

// The grid does not repaint while the search runs.
class GridFreeze {
public:
    explicit GridFreeze(QWidget *grid) : m_grid(grid) { m_grid->setUpdatesEnabled(false); }
    ~GridFreeze() {
        m_grid->setUpdatesEnabled(true);
        m_grid->update();
    }

private:
    QWidget *m_grid;
};

}  // namespace

TfrmConsultaLogradouro::TfrmConsultaLogradouro(QWidget *parent)
    : QWidget(parent, zlv::ScreenWindow::flags(zlv::ScreenWindow::Frame::Fixed)) {
    setObjectName(QStringLiteral("frmConsultaLogradouro"));
    setWindowTitle(QStringLiteral("Consulta CEP de Localidade/Logradouro"));
    setFont(sansSerif(11));
    setFixedSize(731, 133);
    zlv::setOuterHeight(this, kChoosingHeight);
    move(22, 94);
    m_window.setPlacement(zlv::ScreenWindow::Placement::AsDesigned);

    // --- Pickers row ------------------------------------------------------
    Label1 = makeLabel(this, "Label1", QStringLiteral("UF"), 11, 2, arialBold12());
    RxDBLookupCombo1 = makeUfPicker(this, QRect(10, 16, 85, 23), QStringLiteral("Escolha uma UF"));
    Label1->setBuddy(RxDBLookupCombo1);

    Label2 = makeLabel(this, "Label2", QStringLiteral("Localidade"), 131, 2, arialBold12());
    RxDBLookupCombo2 =
        makeLocalityPicker(this, QRect(131, 16, 361, 23), QStringLiteral("Escolha uma localidade "),
                           QStringLiteral("< escolha uma localidade >"));
    Label2->setBuddy(RxDBLookupCombo2);

    // --- Locality details -------------------------------------------------
    Label4 = makeLabel(this, "Label4", QStringLiteral("Tipo da Localidade"), 11, 41, arialBold12());
    edtTipo = makeDisplayBox(this, "edtTipo", QRect(11, 55, 146, 24), true);
    edtTipo->setFont(pixelFont(QStringLiteral("Arial"), 13));
    setValueColor(edtTipo, Qt::black);
    Label4->setBuddy(edtTipo);

    Label5 = makeLabel(this, "Label5", QStringLiteral("Município de Subordinação"), 168, 41,
                       arialBold12());
    edtLocalSub = makeDisplayBox(this, "edtLocalSub", QRect(162, 55, 330, 24), true);
    Label5->setBuddy(edtLocalSub);

    lblcep = makeLabel(this, "lblcep", QStringLiteral("CEP"), 502, 39, sansSerif(11, true));
    lblcep->hide();
    edtCep = makeCepBox(this, "edtCep", QRect(502, 55, 82, 27), true, QStringLiteral("Arial"));
    edtCep->hide();
    lblcep->setBuddy(edtCep);

    // --- Street row -------------------------------------------------------
    Label6 = makeLabel(this, "Label6", QStringLiteral("Tipo"), 11, 80, arialBold12());
    cmbTipoLogradouro = new zlv::LookupCombo(this);
    cmbTipoLogradouro->setObjectName(QStringLiteral("cmbTipoLogradouro"));
    cmbTipoLogradouro->setGeometry(10, 95, 77, 24);
    cmbTipoLogradouro->setKeyField(QStringLiteral("TipoLogradouro"));
    cmbTipoLogradouro->setListFields({QStringLiteral("TipoLogradouro")});
    cmbTipoLogradouro->setDropDownCount(6);
    cmbTipoLogradouro->setEnabled(false);
    Label6->setBuddy(cmbTipoLogradouro);

    Label7 = makeLabel(this, "Label7", QStringLiteral("Logradouro"), 94, 81, arialBold12());
    edtLogradouro = new QLineEdit(this);
    edtLogradouro->setObjectName(QStringLiteral("edtLogradouro"));
    edtLogradouro->setGeometry(90, 95, 399, 24);
    edtLogradouro->setToolTip(
        QStringLiteral("Digite argumentos para pesquisar nome de Logradouros"));
    edtLogradouro->setEnabled(false);
    Label7->setBuddy(edtLogradouro);
    setStreetBoxColor(Qt::white);

    btnPesquisar =
        makeButton(this, "btnPesquisar", QStringLiteral("&Pesquisar"), QStringLiteral("Pesquisar"),
                   QStringLiteral(":/pictures/pesquisar.png"), QRect(502, 95, 93, 28));
    btnPesquisar->setCursor(Qt::PointingHandCursor);
    btnPesquisar->setEnabled(false);
    btnFechar =
        makeButton(this, "btnFechar", QStringLiteral("&Fechar"), QStringLiteral("Sair da Pesquisa"),
                   QStringLiteral(":/pictures/fechar.png"), QRect(601, 95, 84, 28));

    // --- Result tabs ------------------------------------------------------
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    zlv::parts::addPageSwitchKeys(PageControl1);
    PageControl1->setAccessibleName(QStringLiteral("Resultados da pesquisa"));
    PageControl1->setGeometry(9, 127, 712, 297);
    PageControl1->setFocusPolicy(Qt::NoFocus);
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    PageControl1->hide();

    tbsResultadoPesquisa = new QWidget;
    tbsResultadoPesquisa->setObjectName(QStringLiteral("tbsResultadoPesquisa"));
    tbsGrandesUsuarios = new QWidget;
    tbsGrandesUsuarios->setObjectName(QStringLiteral("tbsGrandesUsuarios"));
    tbsUnidadesOperacionais = new QWidget;
    tbsUnidadesOperacionais->setObjectName(QStringLiteral("tbsUnidadesOperacionais"));
    PageControl1->addTab(tbsResultadoPesquisa, QStringLiteral("Resultado Pesquisa"));
    PageControl1->addTab(tbsGrandesUsuarios, QStringLiteral("Grandes Usuários"));
    PageControl1->addTab(tbsUnidadesOperacionais, QStringLiteral("Unidades Operacionais"));

    {
        zlv::DBGridColumn inicial = gridColumn("Inicial", QStringLiteral("Bairro Inicial"), 95);
        inicial.titleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
        zlv::DBGridColumn final_ = gridColumn("Final", QStringLiteral("Bairro Final"), 95);
        final_.titleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
        zlv::DBGridColumn numero = gridColumn("LOC_NU_SEQUENCIAL", QString(), 64);
        numero.visible = false;
        dbgLogradouro = makeResultGrid(tbsResultadoPesquisa, "dbgLogradouro",
                                       QStringLiteral("Logradouros encontrados"),
                                       {gridColumn("LOGRADOURO", QStringLiteral("Logradouro"), 311),
                                        cepColumn(pixelFont(QStringLiteral("Arial"), 11)),
                                        localidadeColumn(110), numero, inicial, final_});
        dbgLogradouro->setFocusPolicy(Qt::ClickFocus);  // outside the Tab order
    }
    dbgGrandeUsuario = makeResultGrid(
        tbsGrandesUsuarios, "dbgGrandeUsuario",
        QStringLiteral("Grandes usuários nos logradouros encontrados"),
        {gridColumn("GRU_NO", QStringLiteral("Nome"), 180),
         gridColumn("GRU_ENDERECO", QStringLiteral("Endereço"), 130), cepColumn(std::nullopt),
         localidadeColumn(120), gridColumn("BAI_NO", QStringLiteral("Bairro"), 170)});
    dbgUnidadeOperacional = makeResultGrid(
        tbsUnidadesOperacionais, "dbgUnidadeOperacional",
        QStringLiteral("Unidades operacionais nos logradouros encontrados"),
        {gridColumn("UOP_NO", QStringLiteral("Nome da Unidade"), 180),
         gridColumn("UOP_ENDERECO", QStringLiteral("Endereço"), 130), cepColumn(std::nullopt),
         localidadeColumn(120), gridColumn("BAI_NO", QStringLiteral("Bairro"), 170)});

    // --- Summary panel, over the top band of the pages --------------------
    Panel1 = makePanel(this, "Panel1", QRect(16, 155, 695, 52));
    Panel1->setAccessibleName(QStringLiteral("Resumo da pesquisa"));
    Panel1->setAutoFillBackground(true);
    Panel1->hide();
    label12 = makeLabel(Panel1, "label12", QStringLiteral("UF:"), 25, 6, sansSerif(13));
    lblUF = makeLabel(Panel1, "lblUF", QString(), 64, 7, sansSerif(13, true), Qt::blue);
    Label11 = makeLabel(Panel1, "Label11", QStringLiteral("Localidade:"), 237, 7, sansSerif(13));
    lblLocalidade =
        makeLabel(Panel1, "lblLocalidade", QString(), 317, 7, sansSerif(13, true), Qt::blue);
    lblresultadoPesquisa =
        makeLabel(Panel1, "lblresultadoPesquisa", QString(), 24, 27, sansSerif(13));
    lblQtdeRegistro =
        makeLabel(Panel1, "lblQtdeRegistro", QString(), 24, 27, sansSerif(13, true), Qt::blue);
    lblcomplemento =
        makeLabel(Panel1, "lblcomplemento", QString(), 24, 27, sansSerif(13), Qt::blue);
    Panel1->raise();

    // --- Queries ----------------------------------------------------------
    qryLogFaixaUF = makeQuery(this, "qryLogFaixaUF", zlv::sql::kUfs);
    dtsLogFaixaUF = makeDataSource(this, "dtsLogFaixaUF", qryLogFaixaUF);
    qryLogLocalidade = makeQuery(this, "qryLogLocalidade", zlv::sql::kLocalitiesWithSubordination);
    dtsLogLocalidade = makeDataSource(this, "dtsLogLocalidade", qryLogLocalidade);
    qryConsulta = makeQuery(this, "qryConsulta", zlv::sql::kLocalityName);
    qryTipoLogradouro = makeQuery(this, "qryTipoLogradouro", zlv::sql::kStreetTypes);
    dtsTipoLogradouro = makeDataSource(this, "dtsTipoLogradouro", qryTipoLogradouro);
    qryPesquisaLogradouro =
        makeQuery(this, "qryPesquisaLogradouro", zlv::sql::streetSearch(false, false), kMaxRows);
    dtsPesquisaLogradouro = makeDataSource(this, "dtsPesquisaLogradouro", qryPesquisaLogradouro);
    qryGrandeUsuario =
        makeQuery(this, "qryGrandeUsuario", zlv::sql::largeUsersOnStreets(false), kMaxRows);
    dtsGrandeUsuario = makeDataSource(this, "dtsGrandeUsuario", qryGrandeUsuario);
    qryUnidadeOperacional =
        makeQuery(this, "qryUnidadeOperacional", zlv::sql::unitsOnStreets(false), kMaxRows);
    dtsUnidadeOperacional = makeDataSource(this, "dtsUnidadeOperacional", qryUnidadeOperacional);

    qryPesquisaLogradouro->setOnGetText(QStringLiteral("CEP"),
                                        [this](const zlv::Field &f, const QString &raw) {
                                            return qryPesquisaLogradouroCEPGetText(f, raw);
                                        });
    const auto cepGetText = [this](const zlv::Field &f, const QString &raw) {
        return qryGrandeUsuarioCEPGetText(f, raw);
    };
    qryGrandeUsuario->setOnGetText(QStringLiteral("CEP"), cepGetText);
    qryUnidadeOperacional->setOnGetText(QStringLiteral("CEP"), cepGetText);

    RxDBLookupCombo1->setListSource(dtsLogFaixaUF);
    RxDBLookupCombo2->setListSource(dtsLogLocalidade);
    cmbTipoLogradouro->setListSource(dtsTipoLogradouro);
    dbgLogradouro->setDataSource(dtsPesquisaLogradouro);
    dbgGrandeUsuario->setDataSource(dtsGrandeUsuario);
    dbgUnidadeOperacional->setDataSource(dtsUnidadeOperacional);

    // Tab order: the pickers left to right, the street row, the buttons.
    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);
    setTabOrder(RxDBLookupCombo2, cmbTipoLogradouro);
    setTabOrder(cmbTipoLogradouro, edtLogradouro);
    setTabOrder(edtLogradouro, btnPesquisar);
    setTabOrder(btnPesquisar, btnFechar);

    // --- Connections ------------------------------------------------------
    using T = TfrmConsultaLogradouro;
    connect(RxDBLookupCombo1, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &T::RxDBLookupCombo1DropDown));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &T::RxDBLookupCombo1Change));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &T::RxDBLookupCombo1Click));
    connect(dtsLogFaixaUF, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &T::dtsLogFaixaUFDataChange));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &T::RxDBLookupCombo2DropDown));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &T::RxDBLookupCombo2Click));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &T::RxDBLookupCombo2Change));
    connect(cmbTipoLogradouro, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &T::cmbTipoLogradouroDropDown));
    connect(btnPesquisar, &QPushButton::clicked, this, zlv::guard(this, &T::btnPesquisarClick));
    connect(btnFechar, &QPushButton::clicked, this, zlv::guard(this, &T::btnFecharClick));
    connect(dbgLogradouro, &zlv::DBGrid::titleClick, this,
            [this](int) { zlv::guarded([this] { dbgLogradouroTitleClick(); }); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (!m_settingPage) zlv::guarded([this] { PageControl1Change(); });
    });
    for (zlv::Query *q : {qryPesquisaLogradouro, qryGrandeUsuario, qryUnidadeOperacional})
        connect(q, &zlv::Query::afterOpen, this,
                zlv::guard(this, &T::qryPesquisaLogradouroAfterOpen));

    // Entering the street box and leaving the locality picker are moves of
    // the focus inside this window; a message box or another window taking
    // the focus and giving it back is neither.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *old, QWidget *now) { zlv::guarded([&] { focusChanged(old, now); }); });
    edtLogradouro->installEventFilter(this);

    // Fechar is the cancel button; Enter reaches Pesquisar through
    // keyPressEvent and the street box's filter.
    m_window.setCancelButton(btnFechar);
    m_window.setDefaultButton(btnPesquisar, false);
    m_window.setFormShow([this] { FormShow(); });
    m_window.setFormClose([this] { FormClose(); });

    zlv::guarded([this] { FormCreate(); });
}

TfrmConsultaLogradouro::~TfrmConsultaLogradouro() {
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    edtLogradouro->removeEventFilter(this);
    // The queries close with the screen (zlv::ScreenWindow).
}

QString TfrmConsultaLogradouro::passPhrase() {
    return zlv::hasSettings() ? zlv::settings().passPhrase : QString();
}

void TfrmConsultaLogradouro::CriptoString(const QString &passPhrase, const QString &data,
                                          const QString &mode, QString &result) {
    m_cipher.CriptoString(passPhrase, data, mode, result);
}

// ---------------------------------------------------------------------------
// Lifecycle

void TfrmConsultaLogradouro::FormCreate() {
    qryLogFaixaUF->open();
}

void TfrmConsultaLogradouro::FormShow() {
    RxDBLookupCombo1->setFocus();
    m_settingPage = true;
    PageControl1->setCurrentWidget(tbsResultadoPesquisa);
    m_settingPage = false;
    for (zlv::DBGrid *grid : {dbgLogradouro, dbgGrandeUsuario, dbgUnidadeOperacional})
        grid->setColumnVisible(grid->columnIndex(QStringLiteral("LOC_NO")), false);
    Panel1->hide();
    qryTipoLogradouro->open();
    LimparCampos();
}

void TfrmConsultaLogradouro::FormClose() {}

void TfrmConsultaLogradouro::btnFecharClick() {
    close();
}

void TfrmConsultaLogradouro::LimparCampos() {
    for (QLabel *label : {lblUF, lblresultadoPesquisa, lblLocalidade})
        setLabelText(label, QString());
    edtLocalSub->clear();
    edtLogradouro->clear();
    edtTipo->clear();
    // The single CEP belongs to the locality that is being cleared.
    edtCep->clear();
    lblcep->hide();
    edtCep->hide();
    RxDBLookupCombo2->clearValue();
    setTabShown(tbsGrandesUsuarios, false);
    setTabShown(tbsUnidadesOperacionais, false);
    btnPesquisar->setEnabled(false);
    PageControl1->hide();
    Panel1->hide();
    lblQtdeRegistro->hide();
    lblcomplemento->hide();
    cmbTipoLogradouro->clearValue();
    qryPesquisaLogradouro->close();
    qryTipoLogradouro->close();
}

// ---------------------------------------------------------------------------
// Pickers

void TfrmConsultaLogradouro::RxDBLookupCombo1DropDown() {
    RxDBLookupCombo2->clearValue();
    RxDBLookupCombo1->setShowHint(false);
    LimparCampos();
    zlv::setOuterHeight(this, kChoosingHeight);
}

void TfrmConsultaLogradouro::RxDBLookupCombo1Change() {
    RxDBLookupCombo2->clearValue();
}

void TfrmConsultaLogradouro::RxDBLookupCombo1Click() {
    if (!RxDBLookupCombo1->value().isEmpty()) RxDBLookupCombo2->setEnabled(true);
    RxDBLookupCombo1->setShowHint(true);
}

// The locality list follows the UF list's current row: it is run again for
// the UF chosen.
void TfrmConsultaLogradouro::dtsLogFaixaUFDataChange() {
    qryLogLocalidade->close();
    qryLogLocalidade->setParam(0, RxDBLookupCombo1->value());
    qryLogLocalidade->open();
}

void TfrmConsultaLogradouro::RxDBLookupCombo2DropDown() {
    LimparCampos();
    RxDBLookupCombo2->setShowHint(false);
    RxDBLookupCombo2->setDropDownCount(listRows(qryLogLocalidade));
    zlv::setOuterHeight(this, kChoosingHeight);
}

int TfrmConsultaLogradouro::chosenLocalityRow() const {
    const QString chosen = RxDBLookupCombo2->value();
    if (chosen.isEmpty() || !qryLogLocalidade->active()) return -1;
    zlv::Field *key = qryLogLocalidade->findField(QStringLiteral("LOC_NU_SEQUENCIAL"));
    if (!key) return -1;
    if (qryLogLocalidade->recNo() >= 0 &&
        qryLogLocalidade->valueAt(qryLogLocalidade->recNo(), key->index()).toString() == chosen)
        return qryLogLocalidade->recNo();
    for (int row = 0; row < qryLogLocalidade->recordCount(); ++row) {
        if (qryLogLocalidade->valueAt(row, key->index()).toString() == chosen) return row;
    }
    return -1;
}

// The locality whose streets are searched: the parent of a subordinate
// locality (a district's streets are stored under its municipality),
// otherwise the chosen one.
int TfrmConsultaLogradouro::searchedLocality() const {
    const int row = chosenLocalityRow();
    if (row >= 0) {
        zlv::Field *sub = qryLogLocalidade->findField(QStringLiteral("LOC_NU_SEQUENCIAL_SUB"));
        const int parent = sub ? qryLogLocalidade->valueAt(row, sub->index()).toInt() : 0;
        return static_cast<int>(zlv::searchedLocality(RxDBLookupCombo2->value().toInt(), parent));
    }
    return RxDBLookupCombo2->value().toInt();
}

void TfrmConsultaLogradouro::RxDBLookupCombo2Click() {
    RxDBLookupCombo2->setShowHint(true);
    const int row = chosenLocalityRow();
    if (row >= 0) qryLogLocalidade->moveTo(row);

    edtTipo->setText(zlv::localityTypeText(
        qryLogLocalidade->fieldByName(QStringLiteral("LOC_IN_TIPO_LOCALIDADE"))->asString()));

    cmbTipoLogradouro->clearValue();
    setStreetBoxColor(Qt::white);

    const int situacao =
        qryLogLocalidade->fieldByName(QStringLiteral("LOC_IN_SITUACAO"))->asInteger();
    if (zlv::isSingleCepLocality(situacao)) {
        lblcep->show();
        edtCep->show();
        const QString stored = qryLogLocalidade->fieldByName(QStringLiteral("CEP"))->asString();
        edtCep->setText(zlv::shownCep(m_cipher, stored));
        setStreetBoxColor(displayBoxColor());
        edtLogradouro->clear();
        cmbTipoLogradouro->clearValue();
        // Carriage returns break the lines, as the message box shows them.
        zlv::showAnswer(QStringLiteral("Localidade sem CEPs específicos por Logradouros.") +
                            QLatin1Char('\r') + QStringLiteral("Utilize o CEP ") + edtCep->text() +
                            QStringLiteral(" para enviar correspondência ") + QLatin1Char('\r') +
                            QStringLiteral("a qualquer endereço desta localidade. "),
                        this);
    } else if (zlv::hasCepsPerStreet(situacao)) {
        lblcep->hide();
        edtCep->hide();
    }

    const int sub =
        qryLogLocalidade->fieldByName(QStringLiteral("LOC_NU_SEQUENCIAL_SUB"))->asInteger();
    if (sub > 0) {
        qryConsulta->close();
        qryConsulta->setParam(0, sub);
        qryConsulta->open();
        edtLocalSub->setText(qryConsulta->isEmpty()
                                 ? QString()
                                 : qryConsulta->fieldByName(QStringLiteral("LOC_NO"))->asString());
    } else {
        edtLocalSub->clear();
    }

    const bool porLogradouro = lblcep->isHidden();
    edtLogradouro->setEnabled(porLogradouro);
    cmbTipoLogradouro->setEnabled(porLogradouro);

    if (!qryTipoLogradouro->active()) qryTipoLogradouro->open();
}

void TfrmConsultaLogradouro::RxDBLookupCombo2Change() {
    btnPesquisar->setEnabled(false);
    zlv::setOuterHeight(this, kChoosingHeight);
}

void TfrmConsultaLogradouro::RxDBLookupCombo2Exit() {
    applyWholeUfRule();
}

bool TfrmConsultaLogradouro::wholeUfChosen() const {
    return zlv::lookup::searchesWholeUf(RxDBLookupCombo2->displayText());
}

// Brasília's street search covers every locality of the UF, so the rows
// show the locality they belong to and the summary names none.
void TfrmConsultaLogradouro::applyWholeUfRule() {
    const bool brasilia = wholeUfChosen();
    for (zlv::DBGrid *grid : {dbgLogradouro, dbgGrandeUsuario, dbgUnidadeOperacional}) {
        const int column = grid->columnIndex(QStringLiteral("LOC_NO"));
        if (brasilia) grid->resizeColumn(column, 120);
        grid->setColumnVisible(column, brasilia);
    }
    Label11->setVisible(!brasilia);
    lblLocalidade->setVisible(!brasilia);
}

void TfrmConsultaLogradouro::cmbTipoLogradouroDropDown() {
    zlv::setOuterHeight(this, kChoosingHeight);
    PageControl1->hide();
    Panel1->hide();
}

void TfrmConsultaLogradouro::setStreetBoxColor(const QColor &color) {
    setBoxColor(cmbTipoLogradouro, color);
    setBoxColor(edtLogradouro, color);
}

// ---------------------------------------------------------------------------
// Street box, keys and focus

void TfrmConsultaLogradouro::edtLogradouroEnter() {
    btnPesquisar->setEnabled(true);
}

void TfrmConsultaLogradouro::edtLogradouroKeyPress() {
    btnPesquisar->setEnabled(true);
}

void TfrmConsultaLogradouro::edtLogradouroClick() {
    for (QLabel *label : {lblresultadoPesquisa, lblQtdeRegistro, lblcomplemento})
        setLabelText(label, QString());
}

// A popup list belongs to the picker that opened it.
static QWidget *focusOwner(QWidget *w) {
    if (!w) return nullptr;
    QWidget *window = w->window();
    if (window && window != w && window->windowType() == Qt::Popup && window->parentWidget())
        return window->parentWidget();
    return w;
}

void TfrmConsultaLogradouro::focusChanged(QWidget *old, QWidget *now) {
    old = focusOwner(old);
    now = focusOwner(now);
    if (!old || !now || old == now || old->window() != this || now->window() != this) return;
    if (old == RxDBLookupCombo2) RxDBLookupCombo2Exit();
    if (now == edtLogradouro) edtLogradouroEnter();
}

void TfrmConsultaLogradouro::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        zlv::guarded([this] { m_window.pressDefaultButton(); });
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmConsultaLogradouro::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edtLogradouro) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // As a dialog key first; a key typed in the box when the
                // default button cannot take it.
                zlv::guarded([this] {
                    if (!m_window.pressDefaultButton()) edtLogradouroKeyPress();
                });
                return true;
            }
            if (!key->text().isEmpty()) zlv::guarded([this] { edtLogradouroKeyPress(); });
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) zlv::guarded([this] { edtLogradouroClick(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The street search

bool TfrmConsultaLogradouro::CriticarCampos() {
    QString message;
    if (RxDBLookupCombo1->value().isEmpty())
        message = QStringLiteral("Informe uma Unidade Federativa realizar pesquisa.");
    if (RxDBLookupCombo2->value().isEmpty())
        message = QStringLiteral("Informe uma Unidade Federativa realizar pesquisa.");
    if (edtLogradouro->text().isEmpty()) message = zlv::text::streetTextMissing();
    if (message.isEmpty()) return true;
    zlv::showError(message, this);
    return false;
}

void TfrmConsultaLogradouro::btnPesquisarClick() {
    btnPesquisar->setEnabled(false);
    GridFreeze freeze(dbgLogradouro);
    if (!CriticarCampos()) return;

    CursorRestorer restore(this);
    setCursor(Qt::WaitCursor);
    applyWholeUfRule();
    PesquisarLogradouro();

    setTextColor(lblresultadoPesquisa, Qt::blue);
    setLabelText(lblUF, RxDBLookupCombo1->value());
    setLabelText(lblLocalidade, RxDBLookupCombo2->displayText());

    if (qryPesquisaLogradouro->isEmpty()) {
        PageControl1->hide();
        zlv::setOuterHeight(this, kNotFoundHeight);
        Panel1->show();
        setTextColor(lblresultadoPesquisa, Qt::red);
        setLabelText(lblresultadoPesquisa, zlv::text::streetNothingFound());
        setLabelText(lblQtdeRegistro, QString());
        setLabelText(lblcomplemento, QString());
        dbgLogradouro->hide();
        setTabShown(tbsGrandesUsuarios, false);
        setTabShown(tbsUnidadesOperacionais, false);
        btnPesquisar->setEnabled(true);
        edtLogradouro->setFocus();
        return;
    }

    dbgLogradouro->show();
    showStreetPage();
    PageControl1->show();
    Panel1->show();
    Panel1->raise();
    lblQtdeRegistro->show();
    lblcomplemento->show();
    zlv::setOuterHeight(this, kResultsHeight);
    writeCount(qryPesquisaLogradouro->recordCount(), 0);

    PesquisarGrandeUsuario();
    PesquisarUnidadeOperacional();
    qryPesquisaLogradouro->first();
}

// On a database without our trigram table, the address search's index
// (once made in the background: the search walks the streets meanwhile, as
// fast as before) gives the streets to read.
void TfrmConsultaLogradouro::PesquisarLogradouro() {
    const bool wholeUf = wholeUfChosen();
    const bool byType = !cmbTipoLogradouro->value().isEmpty();
    zlv::Connection *db = qryPesquisaLogradouro->connection();
    std::optional<zlv::address::StreetsToRead> toRead;
    if (db && db->isOpen() && !db->hasStreetTrigrams()) {
        zlv::access::makeStreetIndexInBackground(*db);
        toRead = zlv::address::streetsToRead(
            *db, RxDBLookupCombo1->value(), wholeUf ? 0 : searchedLocality(), edtLogradouro->text(),
            cmbTipoLogradouro->value(), kMaxRows);
    }
    qryPesquisaLogradouro->close();
    qryPesquisaLogradouro->setSql(toRead ? zlv::sql::streetSearchAmong(wholeUf, byType)
                                         : zlv::sql::streetSearch(wholeUf, byType));
    // A text no street of the country has finds nothing: the UF is bound as
    // null, so the statement opens empty at once instead of walking the
    // locality's streets.
    const bool none = (db && !db->streetNamesMayMatch(edtLogradouro->text())) ||
                      (toRead && toRead->all.isEmpty());
    qryPesquisaLogradouro->setParamByName(QStringLiteral("UF"),
                                          none ? QVariant() : RxDBLookupCombo1->value());
    qryPesquisaLogradouro->setParamByName(QStringLiteral("RUA"),
                                          zlv::sql::streetNamePattern(edtLogradouro->text()));
    if (!wholeUf)
        qryPesquisaLogradouro->setParamByName(QStringLiteral("LOCAL"), searchedLocality());
    if (byType)
        qryPesquisaLogradouro->setParamByName(QStringLiteral("TIPO"), cmbTipoLogradouro->value());
    if (toRead) {
        qryPesquisaLogradouro->setParamByName(QStringLiteral("LOGRADOUROS"),
                                              zlv::sql::streetNumberList(toRead->first));
    }
    openResult(qryPesquisaLogradouro);
    if (toRead && toRead->cut() && qryPesquisaLogradouro->recordCount() < kMaxRows) {
        qryPesquisaLogradouro->close();
        qryPesquisaLogradouro->setParamByName(QStringLiteral("LOGRADOUROS"),
                                              zlv::sql::streetNumberList(toRead->all));
        openResult(qryPesquisaLogradouro);
    }
    qryPesquisaLogradouro->first();
}

// The result line: "Foi encontrado " / "Foram encontrados ", the count and
// a blank, the noun; the count right after the first piece, the noun
// gapToNoun pixels after the count.
void TfrmConsultaLogradouro::writeCount(int count, int gapToNoun) {
    if (count == 1) {
        setLabelText(lblresultadoPesquisa, QStringLiteral("Foi encontrado "));
        setLabelText(lblQtdeRegistro, QStringLiteral("1 "));
        setLabelText(lblcomplemento, QStringLiteral("logradouro."));
    } else {
        setLabelText(lblresultadoPesquisa, QStringLiteral("Foram encontrados "));
        setLabelText(lblQtdeRegistro, QString::number(count) + QLatin1Char(' '));
        setLabelText(lblcomplemento, QStringLiteral("logradouros."));
    }
    placeResultLine(lblresultadoPesquisa, lblQtdeRegistro, lblcomplemento, 1, gapToNoun);
}

// Hiding the page shown moves to another page: the code's doing, not a
// switch by the user, so the result line stays as it is.
void TfrmConsultaLogradouro::setTabShown(QWidget *page, bool visible) {
    const bool was = m_settingPage;
    m_settingPage = true;
    PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
    m_settingPage = was;
}

// A new search starts on its street list.
void TfrmConsultaLogradouro::showStreetPage() {
    m_settingPage = true;
    PageControl1->setCurrentWidget(tbsResultadoPesquisa);
    m_settingPage = false;
}

void TfrmConsultaLogradouro::openResult(zlv::Query *query) {
    qryPesquisaLogradouroBeforeOpen();
    query->open();
}

void TfrmConsultaLogradouro::qryPesquisaLogradouroBeforeOpen() {
    setCursor(Qt::WaitCursor);
}

void TfrmConsultaLogradouro::qryPesquisaLogradouroAfterOpen() {
    unsetCursor();
}

void TfrmConsultaLogradouro::dbgLogradouroTitleClick() {}

QString TfrmConsultaLogradouro::qryPesquisaLogradouroCEPGetText(const zlv::Field &,
                                                                const QString &raw) {
    return zlv::shownCep(m_cipher, raw);
}

QString TfrmConsultaLogradouro::qryGrandeUsuarioCEPGetText(const zlv::Field &field,
                                                           const QString &raw) {
    return qryPesquisaLogradouroCEPGetText(field, raw);
}

// ---------------------------------------------------------------------------
// Large users and postal units on the streets found

// The street numbers of the street result, first row to last, and the
// JSON array of them the follow-up statements read with json_each.
QList<qint64> TfrmConsultaLogradouro::buildStreetNumbers() {
    m_streetNumbers.clear();
    zlv::Field *numero = qryPesquisaLogradouro->fieldByName(QStringLiteral("LOG_NU_SEQUENCIAL"));
    QList<qint64> numbers;
    const int rows = qryPesquisaLogradouro->recordCount();
    numbers.reserve(rows);
    for (int row = 0; row < rows; ++row)
        numbers << qryPesquisaLogradouro->valueAt(row, numero->index()).toLongLong();
    m_streetNumbers = zlv::sql::streetNumberList(numbers);
    return numbers;
}

// A follow-up on the streets found: on a table without an index by street,
// the rows on them are read by their own numbers.
void TfrmConsultaLogradouro::openOnStreets(zlv::Query *query, zlv::address::OnStreets which) {
    const bool wholeUf = wholeUfChosen();
    const bool largeUsers = which == zlv::address::OnStreets::LargeUsers;
    const QList<qint64> numbers = buildStreetNumbers();
    zlv::Connection *db = query->connection();
    const std::optional<QList<qint64>> own =
        db && db->isOpen() ? zlv::address::placesOnStreets(*db, which, numbers) : std::nullopt;
    qryPesquisaLogradouro->last();
    query->close();
    query->setSql(largeUsers ? zlv::sql::largeUsersOnStreets(wholeUf, bool(own))
                             : zlv::sql::unitsOnStreets(wholeUf, bool(own)));
    query->setParamByName(QStringLiteral("UFESG"),
                          qryPesquisaLogradouro->fieldByName(QStringLiteral("UFE_SG"))->asString());
    if (!wholeUf) query->setParamByName(QStringLiteral("LOCAL"), searchedLocality());
    query->setParamByName(QStringLiteral("LOGRADOUROS"), m_streetNumbers);
    if (own) query->setParamByName(QStringLiteral("NUMEROS"), zlv::sql::streetNumberList(*own));
    openResult(query);
}

void TfrmConsultaLogradouro::PesquisarGrandeUsuario() {
    openOnStreets(qryGrandeUsuario, zlv::address::OnStreets::LargeUsers);
    setTabShown(tbsGrandesUsuarios, !qryGrandeUsuario->isEmpty());
}

void TfrmConsultaLogradouro::PesquisarUnidadeOperacional() {
    openOnStreets(qryUnidadeOperacional, zlv::address::OnStreets::Units);
    setTabShown(tbsUnidadesOperacionais, !qryUnidadeOperacional->isEmpty());
}

void TfrmConsultaLogradouro::PageControl1Change() {
    lblQtdeRegistro->show();
    lblcomplemento->show();
    for (QLabel *label : {lblresultadoPesquisa, lblQtdeRegistro, lblcomplemento})
        setLabelText(label, QString());
    QWidget *page = PageControl1->currentWidget();
    zlv::Query *list = qryPesquisaLogradouro;
    if (page == tbsGrandesUsuarios) list = qryGrandeUsuario;
    if (page == tbsUnidadesOperacionais) list = qryUnidadeOperacional;
    writeCount(list->active() ? list->recordCount() : 0, 1);
}
