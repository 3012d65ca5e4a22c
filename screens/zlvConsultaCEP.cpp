// TfrmConsultaCEP: lookup by the digits of a CEP, whole or a prefix of at
// least three characters, over the five kinds of address object that carry
// a search key.
#include "zlvConsultaCEP.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <initializer_list>

#include "zlvChaveCEP.h"
#include "zlvHistory.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlvTexts.h"
#include "zlv_Global.h"

QPointer<TfrmConsultaCEP> frmConsultaCEP;

const QString TfrmConsultaCEP::kDefaultMessage = QStringLiteral(
    "A pesquisa será realizada de acordo com a quantidade de dígitos informados, mínimo três.");
const QString TfrmConsultaCEP::kNothingFoundMessage = zlv::text::cepNothingFound();
const QString TfrmConsultaCEP::kInvalidKeyMessage =
    QStringLiteral("Digite números de 0 a 9 ou hifem(-) na 6ª posição");

namespace {

constexpr int kMaxCepLength = 9;
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

QFont arial(int pixels, bool bold = false) {
    return zlv::parts::pixelFont(QStringLiteral("Arial"), pixels, bold);
}

// Focus that leaves or comes back with the window (another window was
// activated, a context menu opened) is no move between the screen's
// controls: the control is neither left nor entered.
bool windowFocusChange(const QEvent *event) {
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

TfrmConsultaCEP::TfrmConsultaCEP(QWidget *parent) : TfrmConsulta(parent) {
    setObjectName(QStringLiteral("frmConsultaCEP"));
    setWindowTitle(QStringLiteral("Consulta pelo número do CEP"));
    setClientSize(703, 146);
    screenWindow().setPlacement(zlv::ScreenWindow::Placement::AsDesigned);
    move(21, 94);

    // The UF picker plays no part here.
    Label1->hide();
    RxDBLookupCombo1->hide();

    Label2 =
        zlv::parts::makeFittedLabel(this, "Label2", QStringLiteral("CEP"), 17, 3, arial(13, true));

    edtCep = new QLineEdit(this);
    edtCep->setObjectName(QStringLiteral("edtCep"));
    edtCep->setGeometry(17, 19, 105, 30);
    edtCep->setFont(arial(19));
    edtCep->setToolTip(QStringLiteral("Digite o número do CEP sem o hífen"));
    Label2->setBuddy(edtCep);
    // At most 9 characters typed or pasted. The limit is kept here rather
    // than by QLineEdit::setMaxLength, which would also cut the text the
    // screen itself sets when it puts the hyphen after nine digits.
    connect(edtCep, &QLineEdit::textChanged, this, [this] {
        m_previousCepText = m_cepText;
        m_cepText = edtCep->text();
    });
    connect(edtCep, &QLineEdit::textEdited, this, &TfrmConsultaCEP::limitText);
    edtCep->installEventFilter(this);

    Label4 = zlv::parts::makeFittedLabel(this, "Label4", QStringLiteral("Exemplos:"), 132, 15,
                                         arial(11));
    Label3 = zlv::parts::makeFittedLabel(this, "Label3", QStringLiteral("032"), 187, 4, arial(11));
    Label7 =
        zlv::parts::makeFittedLabel(this, "Label7", QStringLiteral("70150"), 187, 16, arial(11));
    Label8 =
        zlv::parts::makeFittedLabel(this, "Label8", QStringLiteral("34515410"), 187, 28, arial(11));
    Label6 = zlv::parts::makeFittedLabel(this, "Label6", QStringLiteral("47850-991"), 187, 40,
                                         arial(11));

    Panel1 = zlv::parts::makePanel(this, "Panel1", QRect(264, 3, 433, 47));
    Panel1->setAccessibleName(QStringLiteral("Mensagem"));
    lblMensagem = new QLabel(kDefaultMessage, Panel1);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setGeometry(13, 6, 406, 34);
    lblMensagem->setWordWrap(true);
    lblMensagem->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    zlv::parts::setTextColor(lblMensagem, kBlack);

    btnPesquisar->move(488, kChoosingButtonTop);
    btnPesquisar->setStatusTip(QStringLiteral("Pesquisar o CEP digitado"));
    btnPesquisar->setToolTip(btnPesquisar->statusTip());
    btnFechar->move(597, kChoosingButtonTop);
    btnFechar->setStatusTip(QStringLiteral("Encerrar a pesquisa por CEP"));  // no tool-tip
    screenWindow().setDefaultButton(btnPesquisar);

    // The tabs hold nothing: they choose what the grid shows.
    m_settingTab = true;
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    zlv::parts::addPageSwitchKeys(PageControl1);
    PageControl1->setGeometry(3, 53, 694, 325);
    PageControl1->setFont(arial(12));
    PageControl1->setAccessibleName(QStringLiteral("Tipos de resultado"));
    // No Tab stop, but a click on a tab enters the control.
    PageControl1->setFocusPolicy(Qt::ClickFocus);
    PageControl1->tabBar()->setFocusPolicy(Qt::ClickFocus);
    PageControl1->tabBar()->installEventFilter(this);
    auto addTab = [this](const char *name, const QString &caption) {
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(name));
        PageControl1->addTab(page, caption);
        return page;
    };
    tbsLocalidade = addTab("tbsLocalidade", QStringLiteral("Localidade"));
    tbsLogradouro = addTab("tbsLogradouro", QStringLiteral("Logradouro"));
    tbsGrandeUsuario = addTab("tbsGrandeUsuario", QStringLiteral("Grande Usuário"));
    tbsUnidadeOperacional = addTab("tbsUnidadeOperacional", QStringLiteral("Unidade Operacional"));
    tbsCPC = addTab("tbsCPC", QStringLiteral("Caixa Postal Comunitária (CPC)"));
    m_settingTab = false;
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_settingTab) zlv::guarded([this] { PageControl1Change(); });
    });

    // Over the tab area.
    Panel2 = zlv::parts::makePanel(this, "Panel2", QRect(9, 78, 682, 47));
    Panel2->setAccessibleName(QStringLiteral("Resumo da pesquisa"));
    lblResultadoPesquisa =
        zlv::parts::makeFittedLabel(Panel2, "lblResultadoPesquisa", QString(), 32, 15, arial(13));
    lblqtdeRegistro =
        zlv::parts::makeFittedLabel(Panel2, "lblqtdeRegistro", QString(), 232, 15, arial(13, true));
    lblComplemento =
        zlv::parts::makeFittedLabel(Panel2, "lblComplemento", QString(), 360, 15, arial(13));
    for (QLabel *label : {lblResultadoPesquisa, lblqtdeRegistro, lblComplemento})
        zlv::parts::setTextColor(label, kBlue);
    lblResultadoPesquisa->hide();
    Panel2->hide();

    dbgResultado =
        zlv::parts::makeGrid(this, "dbgResultado", QStringLiteral("Resultado da pesquisa"),
                             QRect(9, 128, 681, kGridHeight), arial(12), arial(13, true));
    connect(dbgResultado, &zlv::DBGrid::drawColumnCell, this,
            zlv::guard(this, &TfrmConsultaCEP::dbgResultadoDrawColumnCell));

    auto newQuery = [this](const char *name, const QStringList &sql) {
        auto *query = zlv::parts::makeQuery(this, name, sql);
        query->setOnGetText(QStringLiteral("CEP"), [this](const zlv::Field &f, const QString &raw) {
            return qryLocalidadeCEPGetText(f, raw);
        });
        return query;
    };
    qryLocalidade = newQuery("qryLocalidade", zlv::sql::kCepLocalities);
    qryLogradouro = newQuery("qryLogradouro", zlv::sql::kCepStreets);
    // A short prefix finds streets by the thousand: the grid fetches the
    // first screenfuls and the rest as it scrolls; the count line counts.
    qryLogradouro->setFetchBatch(zlv::DBGrid::kFetchBatch);
    qryLogradouro->setCountSql(zlv::sql::kCepStreetsCount);
    // Pesquisar opens all five result sets to know which tabs to show; the
    // streets' first batch (sorted over the whole key range) waits until
    // their tab is shown.
    qryLogradouro->setExistsSql(zlv::sql::kCepStreetsExist);
    qryGrandeUsuario = newQuery("qryGrandeUsuario", zlv::sql::kCepLargeUsers);
    qryUnidadeOperacional = newQuery("qryUnidadeOperacional", zlv::sql::kCepUnits);
    qryCPC = newQuery("qryCPC", zlv::sql::kCepCommunityBoxes);
    dtsLocalidade = zlv::parts::makeDataSource(this, "dtsLocalidade", qryLocalidade);
    dtsLogradouro = zlv::parts::makeDataSource(this, "dtsLogradouro", qryLogradouro);
    dtsGrandeUsuario = zlv::parts::makeDataSource(this, "dtsGrandeUsuario", qryGrandeUsuario);
    dtsUnidadeOperacional =
        zlv::parts::makeDataSource(this, "dtsUnidadeOperacional", qryUnidadeOperacional);
    dtsCPC = zlv::parts::makeDataSource(this, "dtsCPC", qryCPC);

    m_sets = {
        {qryLocalidade, dtsLocalidade, tbsLocalidade, QStringLiteral(" Localidades"),
         zlv::parts::sizedColumns(dbgResultado,
                                  {{"LOC_NO", "Localidade / Subordinação", 25},
                                   {"CEP", nullptr, 10, true},
                                   {"UFE_SG", "UF", 2, true}},
                                  {"LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL"})},
        {qryLogradouro, dtsLogradouro, tbsLogradouro, QStringLiteral(" Logradouros"),
         zlv::parts::sizedColumns(
             dbgResultado,
             {{"LOGRADOURO", "Logradouro", 25},
              {"CEP", nullptr, 10},
              {"INICIAL", "Bairro Inicial", 15},
              {"FINAL", "Bairro Final", 15},
              {"LOC_NO", "Localidade", 25},
              {"UFE_SG", "UF", 2}},
             {"LOG_STATUS_TIPO_LOG", "LOG_NU_SEQUENCIAL", "LOC_NU_SEQUENCIAL"})},
        {qryGrandeUsuario, dtsGrandeUsuario, tbsGrandeUsuario, QStringLiteral(" Grandes Usuários"),
         zlv::parts::sizedColumns(dbgResultado,
                                  {{"GRU_NO", "Nome", 25},
                                   {"GRU_ENDERECO", "Endereço", 25},
                                   {"CEP", nullptr, 10, true},
                                   {"LOC_NO", "Localidade", 25},
                                   {"BAI_NO", "Bairro", 15},
                                   {"UFE_SG", "UF", 2, true},
                                   {"LOG_NU_SEQUENCIAL", nullptr, 10}},
                                  {"LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL", "GRU_NU_SEQUENCIAL"})},
        {qryUnidadeOperacional, dtsUnidadeOperacional, tbsUnidadeOperacional,
         QStringLiteral(" Unidades Operacionais"),
         zlv::parts::sizedColumns(dbgResultado,
                                  {{"UOP_NO", "Nome da Unidade", 25},
                                   {"UOP_ENDERECO", "Endereço", 25},
                                   {"CEP", nullptr, 10},
                                   {"LOC_NO", "Localidade", 25},
                                   {"BAI_NO", "Bairro", 15},
                                   {"UFE_SG", "UF", 2}},
                                  {"LOC_NU_SEQUENCIAL", "LOG_NU_SEQUENCIAL", "UOP_NU_SEQUENCIAL",
                                   "BAI_NU_SEQUENCIAL", "UOP_IN_CP"})},
        {qryCPC, dtsCPC, tbsCPC, QStringLiteral(" Caixas Postais Comunitárias (CPC)"),
         zlv::parts::sizedColumns(dbgResultado,
                                  {{"CPC_NO", "Nome", 25},
                                   {"CPC_ENDERECO", "Endereço", 25},
                                   {"CEP", nullptr, 10},
                                   {"LOC_NO", "Localidade", 25},
                                   {"UFE_SG", "UF", 2}},
                                  {"LOC_NU_SEQUENCIAL", "CPC_NU_SEQUENCIAL"})},
    };

    // The CEP box first, then the buttons and the grid; the tab control is
    // reached by the mouse only.
    setTabOrder(edtCep, btnPesquisar);
    setTabOrder(btnPesquisar, btnFechar);
    setTabOrder(btnFechar, dbgResultado);

    FormCreate();
}

TfrmConsultaCEP::~TfrmConsultaCEP() {
    // No focus notice may reach a screen that is half destroyed.
    edtCep->removeEventFilter(this);
    PageControl1->tabBar()->removeEventFilter(this);
}

// The search key's code table was built at start-up with the settings.
void TfrmConsultaCEP::FormCreate() {
    initialState();
}

void TfrmConsultaCEP::FormShow() {
    TfrmConsulta::FormShow();
    initialState();
    // The CEP box is the first control: it takes the focus when the window
    // is activated, which brings the compact layout (edtCepEnter).
    edtCep->setFocus(Qt::OtherFocusReason);
}

void TfrmConsultaCEP::initialState() {
    dbgResultado->hide();
    PageControl1->hide();
    lblComplemento->clear();
    lblqtdeRegistro->clear();
    lblResultadoPesquisa->clear();
    btnPesquisar->move(488, btnPesquisar->y());
}

void TfrmConsultaCEP::limitText() {
    const QString now = edtCep->text();
    // The text before this edit, whichever of the two notices came first.
    const QString before = m_cepText == now ? m_previousCepText : m_cepText;
    if (now.size() <= kMaxCepLength || now.size() <= before.size()) return;
    // Keep only as much of what was inserted as fits, as a box with a
    // length limit does.
    int prefix = 0;
    while (prefix < before.size() && prefix < now.size() && before[prefix] == now[prefix]) ++prefix;
    int suffix = 0;
    while (suffix < before.size() - prefix && suffix < now.size() - prefix &&
           before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const QString inserted = now.mid(prefix, now.size() - prefix - suffix);
    const int room = std::max(0, kMaxCepLength - int(now.size() - inserted.size()));
    const int kept = std::min(room, int(inserted.size()));
    edtCep->setText(now.left(prefix) + inserted.left(kept) + now.right(suffix));
    edtCep->setCursorPosition(prefix + kept);
}

void TfrmConsultaCEP::moveButtonsTo(int top) {
    btnFechar->move(btnFechar->x(), top);
    btnPesquisar->move(btnPesquisar->x(), top);
}

void TfrmConsultaCEP::setMessageColor(const QColor &color) {
    zlv::parts::setTextColor(lblMensagem, color);
}

void TfrmConsultaCEP::setCurrentTab(QWidget *tab) {
    // A tab chosen in code is no tab change of the user's.
    m_settingTab = true;
    PageControl1->setCurrentWidget(tab);
    m_settingTab = false;
}

void TfrmConsultaCEP::setTabShown(QWidget *tab, bool visible) {
    // Only a real change: QTabBar::setTabVisible with the visibility a tab
    // already has forgets a pending re-layout of the hidden tab bar (Qt 6.4),
    // which then keeps the tab places of an earlier search and cannot be
    // clicked where it draws its tabs.
    const int index = PageControl1->indexOf(tab);
    if (PageControl1->isTabVisible(index) == visible) return;
    m_settingTab = true;
    PageControl1->setTabVisible(index, visible);
    m_settingTab = false;
}

void TfrmConsultaCEP::edtCepEnter() {
    // Back to a fresh compact state.
    dbgResultado->hide();
    lblMensagem->setText(kDefaultMessage);
    setMessageColor(kBlack);
    lblComplemento->clear();
    lblqtdeRegistro->clear();
    lblResultadoPesquisa->clear();
    PageControl1->hide();
    for (const ResultSet &set : m_sets) setTabShown(set.tab, false);
    zlv::setOuterHeight(this, kChoosingHeight);
    moveButtonsTo(kChoosingButtonTop);
    Panel2->hide();
}

void TfrmConsultaCEP::edtCepExit() {
    m_digits = RetirarCaracteres(edtCep->text(), QStringLiteral("-"));
    m_key = zlv::GerarChaveCEP(m_digits);
    if (m_digits.size() > 5) edtCep->setText(m_digits.left(5) + QLatin1Char('-') + m_digits.mid(5));
}

bool TfrmConsultaCEP::edtCepKeyPress(QKeyEvent *event) {
    lblMensagem->setText(kDefaultMessage);
    setMessageColor(kBlack);

    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter) return true;

    const QString text = event->text();
    if (!event->modifiers().testFlag(Qt::ControlModifier) && text.size() == 1) {
        const QChar c = text.at(0);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return true;
        if (c == QLatin1Char('-')) {
            // Where the hyphen goes: over the selection, or at the cursor.
            const int at =
                edtCep->hasSelectedText() ? edtCep->selectionStart() : edtCep->cursorPosition();
            if (at == 5) return true;
        }
    }
    zlv::showError(kInvalidKeyMessage, this);
    return false;
}

void TfrmConsultaCEP::btnPesquisarClick() {
    if (edtCep->text().size() < 3) {
        edtCep->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_digits = RetirarCaracteres(edtCep->text(), QStringLiteral("-"));
    m_key = zlv::GerarChaveCEP(m_digits);

    // Disabling the button that has the focus moves the focus on; it comes
    // back with the button, so that Enter presses Pesquisar again.
    const bool searchFocused = btnPesquisar->hasFocus();
    auto enableAgain = [&] {
        btnPesquisar->setEnabled(true);
        if (searchFocused && !edtCep->hasFocus()) btnPesquisar->setFocus(Qt::OtherFocusReason);
    };
    btnPesquisar->setEnabled(false);
    lblResultadoPesquisa->clear();
    lblComplemento->clear();
    lblqtdeRegistro->clear();

    try {
        for (const ResultSet &set : m_sets) {
            set.query->close();
            set.query->setParamByName(QStringLiteral("CEP"), m_key);
            set.query->open();
            setTabShown(set.tab, !set.query->isEmpty());
        }
    } catch (...) {
        // The error goes on to the default handler and the rest of the
        // search is abandoned, but Pesquisar must not stay disabled for the
        // rest of the screen's life.
        enableAgain();
        throw;
    }

    const ResultSet *chosen = nullptr;
    for (const ResultSet &set : m_sets) {
        if (set.query->active() && !set.query->isEmpty()) {
            chosen = &set;
            break;
        }
    }
    showResultSet(chosen);
    if (chosen) {
        setCurrentTab(chosen->tab);
        m_plural = chosen->plural;
    }

    lblMensagem->show();
    lblResultadoPesquisa->show();
    if (chosen) {
        zlv::setOuterHeight(this, kResultsHeight);
        PageControl1->show();
        Panel2->show();
        moveButtonsTo(kResultsButtonTop);
        const int n = chosen->query->recordCount();
        if (n == 1) {
            lblResultadoPesquisa->setText(QStringLiteral("Foi encontrado "));
            lblComplemento->setText(PageControl1->tabText(PageControl1->currentIndex()));
        } else {
            lblResultadoPesquisa->setText(QStringLiteral("Foram encontrados "));
            lblComplemento->setText(m_plural);
        }
        zlv::parts::setTextColor(lblResultadoPesquisa, kBlue);
        lblqtdeRegistro->setText(QString::number(n) + QLatin1Char(' '));
        dbgResultado->resize(dbgResultado->width(), kGridHeight);
        dbgResultado->show();
    } else {
        // A whole CEP that this release lacks may be one a later release
        // re-coded or retired: the CEP history says what replaced it.
        QStringList sentences;
        bool replaced = false;
        if (m_digits.size() == 8) {
            const auto warn = [this](const QString &why) { zlv::showWarning(why, this); };
            for (const zlv::history::Answer &a : zlv::history::lookUp(
                     m_digits, zlv::history::defaultHistoryPath(),
                     zlv::hasSettings() ? zlv::settings().makerName : QString(), warn)) {
                sentences << zlv::history::answerSentence(a);
                replaced = replaced || !a.cepNovo.isEmpty();
            }
        }
        setMessageColor(replaced ? kBlue : kRed);
        lblMensagem->setText(sentences.isEmpty() ? kNothingFoundMessage
                                                 : sentences.join(QLatin1Char('\n')));
        dbgResultado->hide();
        PageControl1->hide();
        zlv::setOuterHeight(this, kChoosingHeight);
        moveButtonsTo(kChoosingButtonTop);
        Panel2->hide();
    }

    lblResultadoPesquisa->show();
    lblqtdeRegistro->setVisible(!dbgResultado->isHidden());
    lblComplemento->setVisible(!dbgResultado->isHidden());
    enableAgain();
    layOutResultLine();
}

void TfrmConsultaCEP::PageControl1Change() {
    dbgResultado->show();
    lblResultadoPesquisa->show();
    const ResultSet *set = resultSetOfTab(PageControl1->currentWidget());
    if (!set) return;
    showResultSet(set);
    m_plural = set->plural;
    const int n = set->query->recordCount();
    if (n == 1) {
        lblResultadoPesquisa->setText(QStringLiteral("Foi encontrado "));
        lblComplemento->setText(QLatin1Char(' ') +
                                PageControl1->tabText(PageControl1->currentIndex()));
    } else {
        lblResultadoPesquisa->setText(QStringLiteral("Foram encontrados "));
        lblComplemento->setText(m_plural);
    }
    lblqtdeRegistro->setText(QString::number(n));
    layOutResultLine();
}

void TfrmConsultaCEP::layOutResultLine() {
    // "Foram encontrados ", the count and the noun read as one line.
    for (QLabel *label : {lblResultadoPesquisa, lblqtdeRegistro, lblComplemento})
        zlv::parts::fitLabel(label, true);
    zlv::parts::placeResultLine(lblResultadoPesquisa, lblqtdeRegistro, lblComplemento, 1, 1);
}

void TfrmConsultaCEP::showResultSet(const ResultSet *set) {
    if (!set) {
        dbgResultado->setDataSource(nullptr);
        return;
    }
    if (dbgResultado->dataSource() == set->source) return;
    dbgResultado->setDataSource(nullptr);
    dbgResultado->setColumns(set->columns);
    dbgResultado->setDataSource(set->source);
}

const TfrmConsultaCEP::ResultSet *TfrmConsultaCEP::resultSetOfTab(QWidget *tab) const {
    for (const ResultSet &set : m_sets) {
        if (set.tab == tab) return &set;
    }
    return nullptr;
}

void TfrmConsultaCEP::dbgResultadoDrawColumnCell(zlv::DBGridCell *cell) {
    if (cell->fieldName.compare(QLatin1String("CEP"), Qt::CaseInsensitive) == 0)
        cell->color = kBlue;
}

QString TfrmConsultaCEP::qryLocalidadeCEPGetText(const zlv::Field &, const QString &raw) {
    return displayCep(raw);
}

bool TfrmConsultaCEP::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edtCep) {
        switch (event->type()) {
            case QEvent::FocusIn:
                if (!m_cepFocused) {
                    m_cepFocused = true;
                    zlv::guarded([this] { edtCepEnter(); });
                }
                break;
            case QEvent::FocusOut:
                if (m_cepFocused && !windowFocusChange(event)) {
                    m_cepFocused = false;
                    zlv::guarded([this] { edtCepExit(); });
                }
                break;
            case QEvent::KeyPress: {
                auto *ke = static_cast<QKeyEvent *>(event);
                const int key = ke->key();
                const Qt::KeyboardModifiers mods = ke->modifiers();
                const bool printable = key < Qt::Key_Escape;
                // Alt with a printable key types nothing into the box.
                if (printable && mods.testFlag(Qt::AltModifier) &&
                    !mods.testFlag(Qt::ControlModifier))
                    return true;
                // Only keys that type a character go through the filter:
                // Backspace, Enter, printable keys and Ctrl+letter (control
                // characters). Navigation and function keys pass as they are.
                const bool controlLetter =
                    mods.testFlag(Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z;
                const bool typesCharacter = key == Qt::Key_Backspace || key == Qt::Key_Return ||
                                            key == Qt::Key_Enter || controlLetter ||
                                            (printable && !ke->text().isEmpty());
                if (!typesCharacter) break;
                bool accepted = false;
                zlv::guarded([&] { accepted = edtCepKeyPress(ke); });
                return !accepted;
            }
            default:
                break;
        }
    } else if (watched == PageControl1->tabBar()) {
        if (event->type() == QEvent::FocusIn && !windowFocusChange(event))
            zlv::guarded([this] { PageControl1Change(); });
    }
    return TfrmConsulta::eventFilter(watched, event);
}
