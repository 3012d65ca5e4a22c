// TfrmConsulta: the UF picker, Pesquisar / Fechar and the screen lifecycle.
#include "zlvConsulta.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>

#include "zlvAccessibility.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvSettings.h"
#include "zlvStatements.h"

using namespace zlv::parts;

TfrmConsulta::TfrmConsulta(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    zlv::markAsWindow(this);
    setObjectName(QStringLiteral("frmConsulta"));
    setWindowTitle(QStringLiteral("frmConsulta"));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    setFont(arial);
    setClientSize(543, 312);

    Label1 = makeBoldLabel(this, "Label1", QStringLiteral("UF : "), 17, 6);

    RxDBLookupCombo1 = new zlv::LookupCombo(this);
    RxDBLookupCombo1->setObjectName(QStringLiteral("RxDBLookupCombo1"));
    RxDBLookupCombo1->setGeometry(16, 26, 57, 25);
    RxDBLookupCombo1->setHint(QStringLiteral("Escolha a Unidade Federativa."));
    RxDBLookupCombo1->setShowHint(true);
    RxDBLookupCombo1->setKeyField(QStringLiteral("UFE_SG"));
    RxDBLookupCombo1->setListFields({QStringLiteral("UFE_SG"), QStringLiteral("UFE_NO")});
    RxDBLookupCombo1->setListWidth(180);
    RxDBLookupCombo1->setDropDownCount(8);
    Label1->setBuddy(RxDBLookupCombo1);

    btnPesquisar =
        makeButton(this, "btnPesquisar", QStringLiteral("&Pesquisar"), QStringLiteral("Pesquisar"),
                   QStringLiteral(":/pictures/pesquisar.png"), QRect(330, 265, 100, 30));
    btnFechar =
        makeButton(this, "btnFechar", QStringLiteral("&Fechar"), QStringLiteral("Sair da Pesquisa"),
                   QStringLiteral(":/pictures/fechar.png"), QRect(428, 266, 100, 30));

    qryLogFaixaUF = new zlv::Query(this);
    qryLogFaixaUF->setObjectName(QStringLiteral("qryLogFaixaUF"));
    qryLogFaixaUF->setSql(zlv::sql::kUfs);
    dtsLogFaixaUF = new zlv::DataSource(qryLogFaixaUF, this);
    dtsLogFaixaUF->setObjectName(QStringLiteral("dtsLogFaixaUF"));
    RxDBLookupCombo1->setListSource(dtsLogFaixaUF);

    connect(btnPesquisar, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmConsulta::btnPesquisarClick));
    connect(btnFechar, &QPushButton::clicked, this,
            zlv::guard(this, &TfrmConsulta::btnFecharClick));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &TfrmConsulta::RxDBLookupCombo1DropDown));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &TfrmConsulta::RxDBLookupCombo1Change));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &TfrmConsulta::RxDBLookupCombo1Click));
    connect(dtsLogFaixaUF, &zlv::DataSource::dataChange, this,
            zlv::guard(this, &TfrmConsulta::dtsLogFaixaUFDataChange));

    // Fechar is the cancel button: Esc anywhere on the screen presses it.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (btnFechar->isEnabled() && btnFechar->isVisible()) btnFechar->click();
    });
}

TfrmConsulta::~TfrmConsulta() {
    // The screen's queries close with it. The descendants' parts are gone by
    // now, so no notice may reach a handler.
    zlv::parts::closeQueriesQuietly(this);
}

void TfrmConsulta::setOuterHeight(int height) {
    zlv::setOuterHeight(this, height);
}

int TfrmConsulta::outerHeight() const {
    return zlv::outerHeight(this);
}

void TfrmConsulta::setClientSize(int width, int height) {
    setFixedSize(width, height);
}

void TfrmConsulta::FormShow() {
    qryLogFaixaUF->open();
}

void TfrmConsulta::FormClose() {}

void TfrmConsulta::FormDestroy() {}

void TfrmConsulta::btnPesquisarClick() {}

void TfrmConsulta::btnFecharClick() {
    close();
}

void TfrmConsulta::RxDBLookupCombo1DropDown() {
    RxDBLookupCombo1->clearValue();
}

void TfrmConsulta::RxDBLookupCombo1Change() {}

void TfrmConsulta::RxDBLookupCombo1Click() {}

void TfrmConsulta::dtsLogFaixaUFDataChange() {}

void TfrmConsulta::setDefaultButton(QPushButton *button) {
    m_defaultButton = button;
    if (button && !m_enter) {
        m_enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
        m_enterKeypad = new QShortcut(QKeySequence(Qt::Key_Enter), this);
        for (QShortcut *s : {m_enter, m_enterKeypad}) {
            s->setContext(Qt::WindowShortcut);
            connect(s, &QShortcut::activated, this, &TfrmConsulta::pressDefaultButton);
        }
    }
    if (m_enter) {
        m_enter->setEnabled(button != nullptr);
        m_enterKeypad->setEnabled(button != nullptr);
    }
}

void TfrmConsulta::pressDefaultButton() {
    // Enter on another button presses that one, as on a dialog.
    auto *focused = qobject_cast<QAbstractButton *>(focusWidget());
    QAbstractButton *target = focused ? focused : m_defaultButton;
    if (target && target->isEnabled() && target->isVisible()) target->click();
}

QString TfrmConsulta::passPhrase() {
    return zlv::hasSettings() ? zlv::settings().passPhrase : QString();
}

void TfrmConsulta::CriptoString(const QString &passPhrase, const QString &data, const QString &mode,
                                QString &result) {
    m_cipher.CriptoString(passPhrase, data, mode, result);
}

QString TfrmConsulta::decryptCep(const QString &stored) {
    QString result;
    CriptoString(passPhrase(), stored, QStringLiteral("D"), result);
    return result;
}

QString TfrmConsulta::displayCep(const QString &stored) {
    return zlv::FormatarCEP(decryptCep(stored));
}

void TfrmConsulta::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_formShown || event->spontaneous()) return;
    m_formShown = true;
    zlv::guarded([this] { FormShow(); });
    placeWindow();
}

void TfrmConsulta::closeEvent(QCloseEvent *event) {
    zlv::guarded([this] { FormClose(); });
    event->accept();
}

void TfrmConsulta::placeWindow() {
    if (m_placement == Placement::AsDesigned) return;
    zlv::parts::centreWindow(this, outerHeight(), m_placement == Placement::MainWindowCenter);
}
