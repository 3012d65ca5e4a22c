// TfrmConsultaFaixaCEP: UF, locality and neighbourhood pickers over a result
// panel whose rows, title and height follow what is shown.
#include "zlvConsultaFaixaCep.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvStatements.h"
#include "zlv_Global.h"

// Shows the CEP ranges of a UF, a locality or a neighbourhood in one panel that grows with the
// depth of the choice. Each level is picked from a query, and a pick opens the query of the next
// level. The ranges of a UF and of a locality are fields of the picker's own row and go to the
// range boxes through PreencherCampos; those of a neighbourhood come from qryFaixaBairro and go to
// a grid laid over these boxes. Panel and window heights change in pairs, and opening a list
// clears the picks below it.
QPointer<TfrmConsultaFaixaCEP> frmConsultaFaixaCEP;

namespace {

// Joins the two stored halves of a CEP, for instance "47850" and "991" to "47850-991". Two empty
// fields still give "-", so PreencherCampos tests the second range's radical before it joins one.
QString joined(zlv::Query *query, const char *radical, const char *suffix) {
    return query->fieldByName(QLatin1String(radical))->asString() + QLatin1Char('-') +
           query->fieldByName(QLatin1String(suffix))->asString();
}

}  // namespace

TfrmConsultaFaixaCEP::TfrmConsultaFaixaCEP(QWidget *parent)
    : QWidget(parent, zlv::ScreenWindow::flags(zlv::ScreenWindow::Frame::Sizable)) {
    setObjectName(QStringLiteral("frmConsultaFaixaCEP"));
    setWindowTitle(QStringLiteral("Consulta Faixa de CEP"));
    // Centred on the main window, or on the screen when there is none.
    m_window.setPlacement(zlv::ScreenWindow::Placement::MainWindowCenter);
    setFont(zlv::parts::pixelFont(QStringLiteral("MS Sans Serif"), 11, false));
    // 484 x 255 outside: 4-pixel side borders and the designed title bar.
    resize(484 - 8, kDesignClientHeight);

    const QFont arialBold13 = zlv::parts::pixelFont(QStringLiteral("Arial"), 13, true);
    const QFont sansBold11 = zlv::parts::pixelFont(QStringLiteral("MS Sans Serif"), 11, true);

    Label1 = zlv::parts::makeLabel(this, "Label1", QStringLiteral("UF"), 17, 6, arialBold13);
    RxDBLookupCombo1 = zlv::parts::makeUfPicker(
        this, QRect(17, 21, 56, 25), QStringLiteral("Escolha a Unidade Federativa."), 200);
    Label1->setBuddy(RxDBLookupCombo1);

    Label2 =
        zlv::parts::makeLabel(this, "Label2", QStringLiteral("Localidade"), 84, 6, arialBold13);
    RxDBLookupCombo2 = zlv::parts::makeLocalityPicker(this, QRect(84, 21, 294, 25),
                                                      QStringLiteral("Escolha a Localidade "),
                                                      QStringLiteral("< escolha a Localidade >"));
    Label2->setBuddy(RxDBLookupCombo2);

    Label4 = zlv::parts::makeLabel(this, "Label4", QStringLiteral("Bairro"), 17, 52, arialBold13);
    // Gets no list source yet, because dtsLogBairro is created further down; it is attached
    // together with the other two.
    RxDBLookupCombo3 = zlv::parts::makePlacePicker(
        this, QRect(17, 67, 232, 25), nullptr, QStringLiteral("BAI_NU_SEQUENCIAL"),
        QStringLiteral("BAI_NO"), QStringLiteral("< escolha um bairro >"));
    Label4->setBuddy(RxDBLookupCombo3);

    // Lowered outer and raised inner bevel: an etched frame.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    Panel1->setGeometry(12, 112, 454, 70);
    Panel1->setAccessibleName(QStringLiteral("Resultado"));
    // QFrame has no click signal, so eventFilter puts one together from press and release.
    Panel1->installEventFilter(this);

    // This label and the controls after it are children of the panel: their coordinates count from
    // its corner, and whatever lies below its current height is cut off. The neighbourhood box,
    // for example, ends at 128 + 28 = 156 and needs the tallest layout.
    Label5 = zlv::parts::makeLabel(Panel1, "Label5", QStringLiteral("Faixa de CEP para"), 6, 3,
                                   arialBold13);

    lblUF = zlv::parts::makeLabel(Panel1, "lblUF", QStringLiteral("UF"), 13, 25, font());
    edtUF = zlv::parts::makeCepBox(Panel1, "edtUF", QRect(13, 38, 66, 28), true,
                                   QStringLiteral("MS Sans Serif"));
    lblUF->setBuddy(edtUF);

    lblLocal =
        zlv::parts::makeLabel(Panel1, "lblLocal", QStringLiteral("Localidade"), 13, 70, font());
    edtLocalidade = zlv::parts::makeCepBox(Panel1, "edtLocalidade", QRect(13, 83, 189, 28), true,
                                           QStringLiteral("MS Sans Serif"));
    lblLocal->setBuddy(edtLocalidade);
    lblLocal->hide();
    edtLocalidade->hide();

    lblBairro =
        zlv::parts::makeLabel(Panel1, "lblBairro", QStringLiteral("Bairro"), 13, 115, font());
    edtBairro = zlv::parts::makeCepBox(Panel1, "edtBairro", QRect(13, 128, 158, 28), true,
                                       QStringLiteral("MS Sans Serif"));
    lblBairro->setBuddy(edtBairro);
    lblBairro->hide();
    edtBairro->hide();

    Label6 =
        zlv::parts::makeLabel(Panel1, "Label6", QStringLiteral("Inicial"), 215, 25, sansBold11);
    Label7 = zlv::parts::makeLabel(Panel1, "Label7", QStringLiteral("Final"), 323, 25, sansBold11);

    edtInicioFaixa01 = zlv::parts::makeCepBox(Panel1, "edtInicioFaixa01", QRect(215, 38, 95, 27),
                                              true, QStringLiteral("Arial"));
    edtFimFaixa01 = zlv::parts::makeCepBox(Panel1, "edtFimFaixa01", QRect(323, 38, 95, 27), true,
                                           QStringLiteral("Arial"));
    Label6->setBuddy(edtInicioFaixa01);
    Label7->setBuddy(edtFimFaixa01);
    // The second range starts 30 pixels below the first, 38 + 30 = 68, the same step
    // PreencherCampos uses.
    edtInicioFaixa02 = zlv::parts::makeCepBox(Panel1, "edtInicioFaixa02", QRect(215, 68, 95, 27),
                                              true, QStringLiteral("Arial"));
    edtFimFaixa02 = zlv::parts::makeCepBox(Panel1, "edtFimFaixa02", QRect(323, 68, 95, 27), true,
                                           QStringLiteral("Arial"));
    // The captions Inicial and Final are tied to the first row, so the second row needs names of
    // its own for screen readers.
    edtInicioFaixa02->setAccessibleName(QStringLiteral("Inicial da segunda faixa"));
    edtFimFaixa02->setAccessibleName(QStringLiteral("Final da segunda faixa"));
    edtInicioFaixa02->hide();
    edtFimFaixa02->hide();

    // Created after the range boxes so that, when shown, it lies over them.
    RxDBGrid1 = new zlv::DBGrid(Panel1);
    RxDBGrid1->setObjectName(QStringLiteral("RxDBGrid1"));
    // In the locality layout the range boxes stand at 83 and 113 and end at 140, between x 215 and
    // 418. The grid spans 83 to 181 and x 211 to 444, so it covers both rows completely.
    RxDBGrid1->setGeometry(211, 83, 233, 98);
    RxDBGrid1->setAccessibleName(QStringLiteral("Faixas de CEP"));
    RxDBGrid1->setFocusPolicy(Qt::ClickFocus);
    RxDBGrid1->setShowTitles(false);
    RxDBGrid1->setGridLines(true);
    {
        const QFont gridFont = zlv::parts::pixelFont(QStringLiteral("MS Sans Serif"), 16, true);
        RxDBGrid1->setFont(gridFont);
        zlv::parts::setCepColors(RxDBGrid1);
        // Eleven characters of the grid's font: "NNNNN-NNN" with room to
        // spare, the two columns side by side filling the grid. Substitute
        // fonts are wider than the designed one, so the grid's width decides.
        const int chars =
            QFontMetrics(gridFont).horizontalAdvance(QStringLiteral("00000-000")) + 12;
        // With a frame of 1 pixel this is (233 - 2) / 2 - 1 = 114 per column, the division
        // rounding down.
        const int fit = (RxDBGrid1->width() - 2 * RxDBGrid1->frameWidth()) / 2 - 1;
        const int width = std::max(chars, fit);
        zlv::DBGridColumn ini = zlv::parts::gridColumn("CEP_INI", QStringLiteral("Inicial"), width);
        ini.alignment = Qt::AlignCenter;
        ini.titleAlignment = Qt::AlignCenter;
        // Copied after the alignments are set, so both columns look the same and differ only in
        // field and title.
        zlv::DBGridColumn fim = ini;
        fim.fieldName = QStringLiteral("CEP_FIM");
        fim.title = QStringLiteral("Final");
        RxDBGrid1->setColumns({ini, fim});
    }
    RxDBGrid1->hide();

    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setGeometry(366, 191, 100, 30);
    btnFechar->setFont(zlv::parts::pixelFont(QStringLiteral("Arial"), 13, false));
    btnFechar->setAutoDefault(false);

    setTabOrder(RxDBLookupCombo1, RxDBLookupCombo2);
    setTabOrder(RxDBLookupCombo2, RxDBLookupCombo3);
    // The chain runs over the pickers to Fechar; the grid takes the focus by a click only.
    setTabOrder(RxDBLookupCombo3, btnFechar);

    qryLogFaixaUF = zlv::parts::makeQuery(this, "qryLogFaixaUF", zlv::sql::kUfs);
    dtsLogFaixaUF = zlv::parts::makeDataSource(this, "dtsLogFaixaUF", qryLogFaixaUF);

    qryLogLocalidade = zlv::parts::makeQuery(this, "qryLogLocalidade",
                                             zlv::sql::kLocalitiesWithRanges, kMaxLocalities);
    dtsLogLocalidade = zlv::parts::makeDataSource(this, "dtsLogLocalidade", qryLogLocalidade);

    qryLogBairro = zlv::parts::makeQuery(this, "qryLogBairro", zlv::sql::kNeighbourhoodsWithRanges);
    dtsLogBairro = zlv::parts::makeDataSource(this, "dtsLogBairro", qryLogBairro);

    qryFaixaBairro = zlv::parts::makeQuery(this, "qryFaixaBairro", zlv::sql::kNeighbourhoodRanges);
    dtsFaixaBairro = zlv::parts::makeDataSource(this, "dtsFaixaBairro", qryFaixaBairro);

    // Attached before the handlers are connected, so a notice raised by attaching a list runs none
    // of them.
    RxDBLookupCombo1->setListSource(dtsLogFaixaUF);
    RxDBLookupCombo2->setListSource(dtsLogLocalidade);
    RxDBLookupCombo3->setListSource(dtsLogBairro);

    using T = TfrmConsultaFaixaCEP;
    connect(btnFechar, &QPushButton::clicked, this, zlv::guard(this, &T::btnFecharClick));
    connect(RxDBLookupCombo1, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &T::RxDBLookupCombo1DropDown));
    // The UF's change notice runs the click handler too.
    connect(RxDBLookupCombo1, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &T::RxDBLookupCombo1Click));
    // One pick can therefore run RxDBLookupCombo1Click twice. The handler has to stay repeatable:
    // it refills the same boxes and opens the same query again.
    connect(RxDBLookupCombo1, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &T::RxDBLookupCombo1Click));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &T::RxDBLookupCombo2DropDown));
    connect(RxDBLookupCombo2, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &T::RxDBLookupCombo2Click));
    // The locality's two notices have separate jobs: clicked loads the neighbourhoods and moves
    // the range row, changed fills in the texts and the heights.
    connect(RxDBLookupCombo2, &zlv::LookupCombo::changed, this,
            zlv::guard(this, &T::RxDBLookupCombo2Change));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::dropDown, this,
            zlv::guard(this, &T::RxDBLookupCombo3DropDown));
    connect(RxDBLookupCombo3, &zlv::LookupCombo::clicked, this,
            zlv::guard(this, &T::RxDBLookupCombo3Click));
    connect(RxDBGrid1, &zlv::DBGrid::drawColumnCell, this, [this](zlv::DBGridCell *cell) {
        zlv::guarded([&] { RxDBGrid1DrawColumnCell(cell); });
    });

    // Fechar is the cancel button: Esc anywhere on the screen presses it.
    m_window.setCancelButton(btnFechar);
    m_window.setFormShow([this] { FormShow(); });
    m_window.setFormClose([this] { FormClose(); });

    // Matches the layout for one UF range, the 70-pixel panel, which PreencherCampos also pairs
    // with 255.
    zlv::setOuterHeight(this, 255);
}

// The queries close with the screen (zlv::ScreenWindow).
TfrmConsultaFaixaCEP::~TfrmConsultaFaixaCEP() = default;

// Changes the panel alone. Callers set the window's outer height right after it, since the panel
// does not push the window's edge or the button.
void TfrmConsultaFaixaCEP::setPanelHeight(int height) {
    Panel1->resize(Panel1->width(), height);
}

// Moves the boxes of the first range only. Those of the second are placed in PreencherCampos, 30
// pixels below wherever the first row stands at that time.
void TfrmConsultaFaixaCEP::moveRangeRowsTo(int top) {
    edtInicioFaixa01->move(edtInicioFaixa01->x(), top);
    edtFimFaixa01->move(edtFimFaixa01->x(), top);
}

// --- lifecycle -------------------------------------------------------------

void TfrmConsultaFaixaCEP::resizeEvent(QResizeEvent *event) {
    // btnFechar is used here without a null check. Qt holds back the resize event of a widget that
    // is still hidden until it is shown, so the constructor's resizing does not get here before
    // the button exists.
    QWidget::resizeEvent(event);
    // Anchored to the bottom edge: the designed gap below the button stays.
    const int gap = kDesignClientHeight - 191;
    // At the design height this gives 191 again; a client area 40 pixels taller puts the button at
    // 231.
    btnFechar->move(btnFechar->x(), height() - gap);
}

// Makes a left click on the panel's empty background act like Fechar. The event is not consumed:
// it goes on to the base class in each case.
bool TfrmConsultaFaixaCEP::eventFilter(QObject *watched, QEvent *event) {
    // A click is press and release on the panel's own background; a press
    // on a caption inside it reaches the panel too, so look under the mouse.
    if (watched == Panel1 && (event->type() == QEvent::MouseButtonPress ||
                              event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        // childAt() skips hidden children, so the place of a hidden box counts as background,
        // while a visible caption or box does not.
        const bool background = Panel1->rect().contains(at) && !Panel1->childAt(at);
        if (mouse->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonPress) {
                // Remembers where the press began. A press on a caption that is released over the
                // background does not close the screen, nor does one dragged from the background
                // onto a box.
                m_panelPressed = background;
            } else if (m_panelPressed) {
                // Reset before closing, so that one press is good for one release.
                m_panelPressed = false;
                if (background) zlv::guarded([this] { btnFecharClick(); });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Closing before opening makes the UF list load afresh on each showing, and the screen starts
// without a UF.
void TfrmConsultaFaixaCEP::FormShow() {
    qryLogFaixaUF->close();
    qryLogFaixaUF->open();
    RxDBLookupCombo1->clearValue();
}

void TfrmConsultaFaixaCEP::FormClose() {}

void TfrmConsultaFaixaCEP::btnFecharClick() {
    close();
}

// --- panel -------------------------------------------------------------------

void TfrmConsultaFaixaCEP::LimparCampos() {
    // Empties the texts only. Which boxes are visible and where they stand is up to the callers.
    edtInicioFaixa01->clear();
    edtFimFaixa01->clear();
    edtInicioFaixa02->clear();
    edtFimFaixa02->clear();
}

// Fills the panel from the current row of the UF or the locality query, as origem says ("UF" or
// "LOCAL"); another value gets only the common reset at the top. It relies on the picker having
// left its query on the chosen row.
void TfrmConsultaFaixaCEP::PreencherCampos(const QString &origem) {
    // Back to a single range first: otherwise a place with one range, picked after one with two,
    // would keep the second row and the plural title.
    edtInicioFaixa02->hide();
    edtFimFaixa02->hide();
    Label5->setText(QStringLiteral("Faixa de CEP para"));
    Label5->adjustSize();
    edtUF->show();
    lblUF->show();

    if (origem == QLatin1String("UF")) {
        edtUF->setText(RxDBLookupCombo1->value());
        // Captions and boxes return to the UF's line, because RxDBLookupCombo2Click may have moved
        // them down to the locality's.
        Label6->move(Label6->x(), lblUF->y());
        Label7->move(Label7->x(), lblUF->y());
        moveRangeRowsTo(edtUF->y());
        setPanelHeight(70);
        zlv::setOuterHeight(this, 255);
        zlv::Query *q = qryLogFaixaUF;
        edtInicioFaixa01->setText(joined(q, "UFE_RAD1_INI", "UFE_SUF1_INI"));
        edtFimFaixa01->setText(joined(q, "UFE_RAD1_FIM", "UFE_SUF1_FIM"));
        // A filled initial radical marks a second range; with an empty one the single-range layout
        // above stays.
        if (!q->fieldByName(QStringLiteral("UFE_RAD2_INI"))->asString().isEmpty()) {
            edtInicioFaixa02->move(edtInicioFaixa02->x(), edtInicioFaixa01->y() + 30);
            edtFimFaixa02->move(edtFimFaixa02->x(), edtFimFaixa01->y() + 30);
            edtInicioFaixa02->show();
            edtFimFaixa02->show();
            Label5->setText(QStringLiteral("Faixas de CEP para "));
            Label5->adjustSize();
            edtInicioFaixa02->setText(joined(q, "UFE_RAD2_INI", "UFE_SUF2_INI"));
            edtFimFaixa02->setText(joined(q, "UFE_RAD2_FIM", "UFE_SUF2_FIM"));
            // The second row ends at 68 + 27 = 95, beyond the 70-pixel panel but inside 105.
            setPanelHeight(105);
            zlv::setOuterHeight(this, 298);
        }
    } else if (origem == QLatin1String("LOCAL")) {
        // Does not move the first range row or its captions, unlike the UF branch;
        // RxDBLookupCombo2Click does that.
        lblLocal->show();
        edtLocalidade->show();
        edtUF->setText(RxDBLookupCombo1->value());
        // The display text is used here because the picker's value is the key that goes to the
        // queries, not the name.
        edtLocalidade->setText(RxDBLookupCombo2->displayText());
        // The locality box ends at 83 + 28 = 111, which 117 pixels hold.
        setPanelHeight(117);
        zlv::setOuterHeight(this, 310);
        zlv::Query *q = qryLogLocalidade;
        edtInicioFaixa01->setText(joined(q, "LOC_RAD1_INI", "LOC_SUF1_INI"));
        edtFimFaixa01->setText(joined(q, "LOC_RAD1_FIM", "LOC_SUF1_FIM"));
        if (!q->fieldByName(QStringLiteral("LOC_RAD2_INI"))->asString().isEmpty()) {
            edtInicioFaixa02->show();
            edtFimFaixa02->show();
            Label5->setText(QStringLiteral("Faixas de CEP para "));
            Label5->adjustSize();
            // With the first row at the locality's 83, the second goes to 113 and ends at 140,
            // inside the 147 pixels set below.
            edtInicioFaixa02->move(edtInicioFaixa02->x(), edtInicioFaixa01->y() + 30);
            edtFimFaixa02->move(edtFimFaixa02->x(), edtFimFaixa01->y() + 30);
            edtInicioFaixa02->setText(joined(q, "LOC_RAD2_INI", "LOC_SUF2_INI"));
            edtFimFaixa02->setText(joined(q, "LOC_RAD2_FIM", "LOC_SUF2_FIM"));
            setPanelHeight(147);
            zlv::setOuterHeight(this, 340);
        }
    }
}

// Loads the localities of the chosen UF. The query is closed first so that it runs again with the
// new parameter.
void TfrmConsultaFaixaCEP::PesquisarLocalidade() {
    qryLogLocalidade->close();
    qryLogLocalidade->setParam(0, QVariant(RxDBLookupCombo1->value()));
    qryLogLocalidade->open();
}

// Needs both UF and locality, passed by position in that order.
void TfrmConsultaFaixaCEP::PesquisarBairro() {
    qryLogBairro->close();
    qryLogBairro->setParam(0, QVariant(RxDBLookupCombo1->value()));
    qryLogBairro->setParam(1, QVariant(RxDBLookupCombo2->value()));
    qryLogBairro->open();
}

// --- pickers -------------------------------------------------------------------

void TfrmConsultaFaixaCEP::RxDBLookupCombo1DropDown() {
    RxDBLookupCombo1->setShowHint(false);
    RxDBGrid1->hide();
    // The grid is detached as well as hidden, so it does not hold on to the last neighbourhood's
    // ranges; qryFaixaBairro itself stays open until the next search.
    RxDBGrid1->setDataSource(nullptr);
    RxDBLookupCombo1->clearValue();
    RxDBLookupCombo2->clearValue();
    RxDBLookupCombo3->clearValue();
    // Disabling and hiding come after the clearing. Should clearValue() raise the changed notice,
    // the handlers tied to it would show boxes and enable the locality picker, and these lines set
    // that right again.
    RxDBLookupCombo2->setEnabled(false);
    RxDBLookupCombo3->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(lblUF), static_cast<QWidget *>(edtUF),
                       static_cast<QWidget *>(lblLocal), static_cast<QWidget *>(edtLocalidade),
                       static_cast<QWidget *>(lblBairro), static_cast<QWidget *>(edtBairro)})
        w->hide();
    LimparCampos();
}

// Shows the UF's ranges at once and loads the localities last. The texts are emptied first because
// PreencherCampos writes the second range only when there is one.
void TfrmConsultaFaixaCEP::RxDBLookupCombo1Click() {
    RxDBLookupCombo1->setShowHint(true);
    LimparCampos();
    PreencherCampos(QStringLiteral("UF"));
    RxDBLookupCombo2->setEnabled(true);
    PesquisarLocalidade();
}

// Drops the old locality's result but keeps the UF. The neighbourhood picker is disabled because
// its list belongs to the locality being replaced.
void TfrmConsultaFaixaCEP::RxDBLookupCombo2DropDown() {
    LimparCampos();
    lblBairro->hide();
    edtBairro->hide();
    RxDBGrid1->hide();
    RxDBGrid1->setDataSource(nullptr);
    RxDBLookupCombo2->setShowHint(false);
    RxDBLookupCombo2->clearValue();
    RxDBLookupCombo3->clearValue();
    edtLocalidade->clear();
    RxDBLookupCombo3->setEnabled(false);
    RxDBLookupCombo2->setDropDownCount(QtdeLinhasLista(*qryLogLocalidade));
    // Shrinks the panel from the neighbourhood layout (195 and 379) back to the locality layout.
    // With only a UF chosen, lblLocal is hidden and the UF layout stays. isVisibleTo() asks
    // whether the label itself is hidden, regardless of whether the screen is on display.
    if (lblLocal->isVisibleTo(this)) {
        setPanelHeight(117);
        zlv::setOuterHeight(this, 310);
    }
}

// Loads the neighbourhoods before enabling their picker, then puts the range row beside the
// locality box.
void TfrmConsultaFaixaCEP::RxDBLookupCombo2Click() {
    PesquisarBairro();
    RxDBLookupCombo3->setEnabled(true);
    RxDBLookupCombo2->setShowHint(true);
    lblLocal->show();
    edtLocalidade->show();
    // Boxes go to 83 and captions to 70, level with the locality's box and label. PreencherCampos
    // reads this position when it places a second range.
    moveRangeRowsTo(edtLocalidade->y());
    Label6->move(Label6->x(), lblLocal->y());
    Label7->move(Label7->x(), lblLocal->y());
}

void TfrmConsultaFaixaCEP::RxDBLookupCombo2Change() {
    PreencherCampos(QStringLiteral("LOCAL"));
}

// Drops the last neighbourhood's name and ranges, but keeps the panel's height and does not hide
// the grid; RxDBLookupCombo3Click decides about both.
void TfrmConsultaFaixaCEP::RxDBLookupCombo3DropDown() {
    RxDBLookupCombo3->clearValue();
    RxDBLookupCombo3->setDropDownCount(QtdeLinhasLista(*qryLogBairro));
    edtBairro->clear();
    RxDBGrid1->setDataSource(nullptr);
}

// Looks up the neighbourhood's ranges by UF, locality and neighbourhood, in that order of
// parameters. There can be more than the two rows the range boxes hold, hence the grid.
void TfrmConsultaFaixaCEP::RxDBLookupCombo3Click() {
    qryFaixaBairro->close();
    qryFaixaBairro->setParam(0, QVariant(RxDBLookupCombo1->value()));
    qryFaixaBairro->setParam(1, QVariant(RxDBLookupCombo2->value()));
    qryFaixaBairro->setParam(2, QVariant(RxDBLookupCombo3->value()));
    qryFaixaBairro->open();
    if (qryFaixaBairro->isEmpty()) {
        // Without ranges the grid goes away, and the locality's range boxes, which it would cover,
        // can be seen.
        RxDBGrid1->setDataSource(nullptr);
        RxDBGrid1->hide();
    } else {
        RxDBGrid1->show();
        // Keeps the grid above the range boxes, which share its place in the panel.
        RxDBGrid1->raise();
        RxDBGrid1->setDataSource(dtsFaixaBairro);
    }
    edtUF->setText(RxDBLookupCombo1->value());
    edtLocalidade->setText(RxDBLookupCombo2->displayText());
    edtBairro->setText(RxDBLookupCombo3->displayText());
    lblBairro->show();
    edtBairro->show();
    // The same height with or without ranges: the grid ends at 181 and the neighbourhood box at
    // 156, and 195 holds both.
    setPanelHeight(195);
    zlv::setOuterHeight(this, 379);
}

// Works on the cell handed in and changes it in place, with the same centring the columns were
// given in the constructor.
void TfrmConsultaFaixaCEP::RxDBGrid1DrawColumnCell(zlv::DBGridCell *cell) {
    cell->alignment = Qt::AlignCenter;
    cell->titleAlignment = Qt::AlignCenter;
}
