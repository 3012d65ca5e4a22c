// TfrmConsultaEndereco: the free-text address search, with the texts the
// page and zlve show.
#include "zlvConsultaEndereco.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "zlvAddressIndexCache.h"
#include "zlvAddressSearch.h"
#include "zlvConnection.h"
#include "zlvDBGrid.h"
#include "zlvError.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvOutput.h"
#include "zlvProgressWindow.h"
#include "zlvQuery.h"
#include "zlvScreenParts.h"
#include "zlvTexts.h"

QPointer<TfrmConsultaEndereco> frmConsultaEndereco;

namespace {

const QColor kBlue(0, 0, 255);

QFont arial(int pixels, bool bold = false) {
    return zlv::parts::pixelFont(QStringLiteral("Arial"), pixels, bold);
}

// The candidates' fields, in the order of the statement's columns.
const char *const kFields[] = {"ordem",  "tipo",       "cep", "logradouro", "nome",
                               "bairro", "localidade", "uf",  "pontuacao",  "correcoes"};
constexpr int kFieldCount = int(sizeof kFields / sizeof *kFields);

// The grid shows the candidates through a query, as every grid of the
// program does (copying, exporting, text handlers and the accessibility of
// its cells all come from there). The candidates are computed in code, not
// read from a table, so the query selects them from a VALUES list whose every
// cell is a bound parameter: it reads no table and writes nothing, and no
// typed text ever becomes SQL. This needs nothing new in the query layer nor
// a second database; at most kMaxLimit rows of ten fields stay far below
// SQLite's limit on parameters.
QStringList candidatesSql(int rows) {
    QStringList sql;
    QString select = QStringLiteral("SELECT ");
    for (int f = 0; f < kFieldCount; ++f)
        select += QStringLiteral("%1column%2 AS %3")
                      .arg(f ? QStringLiteral(", ") : QString())
                      .arg(f + 1)
                      .arg(QLatin1String(kFields[f]));
    sql << select << QStringLiteral("FROM (VALUES");
    for (int r = 0; r < rows; ++r) {
        QString line = QStringLiteral("(");
        for (int f = 0; f < kFieldCount; ++f)
            line +=
                QStringLiteral("%1:v%2_%3").arg(f ? QStringLiteral(", ") : QString()).arg(r).arg(f);
        line += r + 1 < rows ? QStringLiteral("),") : QStringLiteral(")");
        sql << line;
    }
    sql << QStringLiteral(") ORDER BY ordem");
    return sql;
}

}  // namespace

TfrmConsultaEndereco::TfrmConsultaEndereco(QWidget *parent) : TfrmConsulta(parent) {
    setObjectName(QStringLiteral("frmConsultaEndereco"));
    setWindowTitle(QStringLiteral("Consulta por Endereço"));
    setClientSize(860, 440);

    Label2 = zlv::parts::makeBoldLabel(this, "Label2", zlv::address::searchLabel(), 17, 6);
    edtEndereco = new QLineEdit(this);
    edtEndereco->setObjectName(QStringLiteral("edtEndereco"));
    edtEndereco->setGeometry(17, 24, 560, 27);
    edtEndereco->setFont(arial(15));
    edtEndereco->setMaxLength(zlv::address::kMaxQueryLength);
    edtEndereco->setToolTip(zlv::address::searchHint());
    edtEndereco->setAccessibleDescription(zlv::address::searchHint());
    Label2->setBuddy(edtEndereco);
    lblAjuda =
        zlv::parts::makeLabel(this, "lblAjuda", zlv::address::searchHint(), 17, 54, arial(11));

    // The UF narrows the search; without one every UF is searched.
    Label1->setText(QStringLiteral("UF"));
    Label1->move(588, 6);
    Label1->adjustSize();
    RxDBLookupCombo1->setGeometry(588, 24, 70, 27);
    RxDBLookupCombo1->setHint(
        QStringLiteral("Escolha a Unidade Federativa (opcional; Delete limpa)."));
    RxDBLookupCombo1->setEmptyValue(QStringLiteral("Todas"));
    RxDBLookupCombo1->installEventFilter(this);

    btnPesquisar->move(666, 22);
    btnPesquisar->setStatusTip(QStringLiteral("Pesquisar o endereço digitado"));
    btnPesquisar->setToolTip(btnPesquisar->statusTip());
    btnFechar->move(770, 22);
    btnFechar->resize(82, 30);
    btnFechar->setStatusTip(QStringLiteral("Encerrar a pesquisa por endereço"));
    screenWindow().setDefaultButton(btnPesquisar);

    Panel2 = zlv::parts::makePanel(this, "Panel2", QRect(9, 74, 842, 50));
    Panel2->setAccessibleName(QStringLiteral("Resumo da pesquisa"));
    lblResultadoPesquisa =
        zlv::parts::makeLabel(Panel2, "lblResultadoPesquisa", QString(), 10, 5, arial(13, true));
    lblCorrecao = zlv::parts::makeLabel(Panel2, "lblCorrecao", QString(), 10, 26, arial(13));
    for (QLabel *label : {lblResultadoPesquisa, lblCorrecao}) {
        zlv::parts::setTextColor(label, kBlue);
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(820);
    }

    qryCandidatos = zlv::parts::makeQuery(this, "qryCandidatos", {});
    dtsCandidatos = zlv::parts::makeDataSource(this, "dtsCandidatos", qryCandidatos);
    dbgResultado =
        zlv::parts::makeGrid(this, "dbgResultado", QStringLiteral("Endereços encontrados"),
                             QRect(9, 130, 842, 300), arial(12), arial(13, true));
    {
        auto column = [](const char *field, int width) {
            return zlv::parts::gridColumn(field, zlv::address::columnTitle(QLatin1String(field)),
                                          width);
        };
        zlv::DBGridColumn ordem = column("ordem", 0);
        ordem.visible = false;
        zlv::DBGridColumn cep = column("cep", 76);
        cep.alignment = Qt::AlignCenter;
        cep.color = kBlue;
        zlv::DBGridColumn uf = column("uf", 30);
        uf.alignment = Qt::AlignCenter;
        zlv::DBGridColumn pontuacao = column("pontuacao", 72);
        pontuacao.alignment = Qt::AlignRight | Qt::AlignVCenter;
        dbgResultado->setColumns({ordem, column("tipo", 100), cep, column("logradouro", 210),
                                  column("nome", 150), column("bairro", 130),
                                  column("localidade", 120), uf, pontuacao,
                                  column("correcoes", 100)});
    }
    dbgResultado->setDataSource(dtsCandidatos);

    setTabOrder(edtEndereco, RxDBLookupCombo1);
    setTabOrder(RxDBLookupCombo1, btnPesquisar);
    setTabOrder(btnPesquisar, btnFechar);
    setTabOrder(btnFechar, dbgResultado);
}

TfrmConsultaEndereco::~TfrmConsultaEndereco() = default;

void TfrmConsultaEndereco::FormShow() {
    TfrmConsulta::FormShow();
    edtEndereco->setFocus(Qt::OtherFocusReason);
}

bool TfrmConsultaEndereco::eventFilter(QObject *watched, QEvent *event) {
    // Delete or Backspace on the UF picker takes the UF back out.
    if (watched == RxDBLookupCombo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            RxDBLookupCombo1->clearValue();
            return true;
        }
    }
    return TfrmConsulta::eventFilter(watched, event);
}

zlv::address::Search *TfrmConsultaEndereco::search() {
    zlv::Connection *connection = zlv::sharedConnection();
    if (!connection || !connection->isOpen()) throw zlv::Error(zlv::text::databaseUnavailable());
    // A search is an action of its own: what an earlier one read in its
    // transaction is not this one's (that transaction ends when control is
    // back in the event loop, which a script or a test driving the widgets
    // may not give it). Then a transaction's start is where the connection
    // takes a file renamed over the database since its last read.
    connection->endActionRead();
    { zlv::Connection::ReadTransaction look(*connection); }
    const QByteArray identity = connection->fileIdentity();
    if (m_search && identity == m_searchIdentity) return m_search.get();
    m_search.reset();
    // The index is made once per database file, in the user's cache folder,
    // the first time any face searches it; meanwhile the progress window.
    zlv::ProgressWindow window(this);
    zlv::access::CacheOptions options;
    options.notice = [this](const QString &message) { zlv::showWarning(message, this); };
    const auto progress = [&](const zlv::address::BuildProgress &p) {
        // Waiting for another program making it: its message.
        if (p.total == 0)
            return window.report(0, p.step.isEmpty() ? zlv::address::indexBuildingText() : p.step);
        return window.report(int(p.done * 1000 / p.total),
                             zlv::address::indexBuildingText() + QLatin1Char('\n') +
                                 zlv::address::indexProgressText(p.done, p.total));
    };
    try {
        const QString path = zlv::access::addressIndex(connection->fileName(), options, progress);
        m_search = std::make_unique<zlv::address::Search>(path);
        m_searchIdentity = identity;
    } catch (const zlv::Cancelled &) {
        return nullptr;
    }
    return m_search.get();
}

void TfrmConsultaEndereco::btnPesquisarClick() {
    const QString text = edtEndereco->text();
    const QString uf = RxDBLookupCombo1->value();
    try {
        zlv::address::checkQuery(text);
        zlv::address::Search *s = search();
        if (!s) return;  // the index was cancelled: nothing searched
        showResult(s->search(text, uf, zlv::address::kMaxLimit));
    } catch (const zlv::lookup::LookupError &e) {
        zlv::showError(e.message(), this);
        edtEndereco->setFocus(Qt::OtherFocusReason);
    }
}

void TfrmConsultaEndereco::showResult(const zlv::address::Result &result) {
    qryCandidatos->close();
    lblResultadoPesquisa->setText(zlv::address::resultCountText(result));
    lblCorrecao->setText(zlv::address::didYouMean(result));
    if (result.candidates.isEmpty()) return;
    qryCandidatos->setSql(candidatesSql(int(result.candidates.size())));
    int param = 0;
    bool named = false;
    for (int r = 0; r < result.candidates.size(); ++r) {
        const zlv::address::Candidate &c = result.candidates[r];
        const zlv::lookup::Row row = zlv::address::row(c);
        named = named || !c.nome.isEmpty();
        for (const char *f : kFields) {
            const QLatin1String field(f);
            QString value;
            if (field == QLatin1String("ordem"))
                value = QString::number(r);
            else if (field == QLatin1String("tipo"))
                value = zlv::address::kindTitle(c.kind);
            else if (field == QLatin1String("cep"))
                value = c.cep.isEmpty() ? c.faixa : c.cep;
            else
                value = zlv::output::plainText(row.get(field));
            qryCandidatos->setParam(
                param++, field == QLatin1String("ordem") ? QVariant(r) : QVariant(value));
        }
    }
    // The name column only when some candidate is a place with a name.
    dbgResultado->setColumnVisible(dbgResultado->columnIndex(QStringLiteral("nome")), named);
    qryCandidatos->open();
    qryCandidatos->first();
}
