// TfrmConsultaEndereco: the CEP of an address as people write it. The user
// types the address in one box ("r cap epitacio teixeira 45 acrelandia"),
// optionally picks a UF, and Pesquisar runs the free-text address search:
// the result line gives the count and the verdict and says what was
// corrected ("Você quis dizer …"), the grid the ranked candidates.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>

#include "zlvConsulta.h"

class QFrame;
class QLineEdit;

namespace zlv {
class DBGrid;
namespace address {
class Search;
struct Result;
}  // namespace address
}  // namespace zlv

class TfrmConsultaEndereco : public TfrmConsulta {
    Q_OBJECT
public:
    explicit TfrmConsultaEndereco(QWidget *parent = nullptr);
    ~TfrmConsultaEndereco() override;

protected:
    QLabel *Label2 = nullptr;  // "Endereço"
    QLineEdit *edtEndereco = nullptr;
    QLabel *lblAjuda = nullptr;  // what may be typed
    QFrame *Panel2 = nullptr;
    QLabel *lblResultadoPesquisa = nullptr;  // count and verdict
    QLabel *lblCorrecao = nullptr;           // "Você quis dizer …"
    zlv::DBGrid *dbgResultado = nullptr;
    zlv::Query *qryCandidatos = nullptr;
    zlv::DataSource *dtsCandidatos = nullptr;

    void FormShow() override;
    void btnPesquisarClick() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The search over the index of the file the connection reads, the index
    // made (behind the progress window) at the first search on that file. nullptr
    // when cancelled.
    zlv::address::Search *search();
    void showResult(const zlv::address::Result &result);

    std::unique_ptr<zlv::address::Search> m_search;
    QByteArray m_searchIdentity;  // of the file m_search's index was made from
};

// The screen's single-instance reference: set by the navigation, empty
// again once the screen is destroyed.
extern QPointer<TfrmConsultaEndereco> frmConsultaEndereco;
