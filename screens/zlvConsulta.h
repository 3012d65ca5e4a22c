// TfrmConsulta: the base of the lookup screens. It gives a screen the UF
// picker (RxDBLookupCombo1 over qryLogFaixaUF), the Pesquisar and Fechar
// buttons, Esc = Fechar, close-means-destroy, the cipher component and the
// outer-height helper. Never shown by itself.
//
// HOW A DESCENDANT SCREEN IS WRITTEN
//
//   // zlvConsultaCEP.h
//   class TfrmConsultaCEP : public TfrmConsulta {
//       Q_OBJECT
//   public:
//       explicit TfrmConsultaCEP(QWidget *parent = nullptr);
//       ~TfrmConsultaCEP() override;
//       QLineEdit *edtCep = nullptr;          // controls public, named as designed
//       zlv::Query *qryLocalidade = nullptr;  // children of the screen
//   protected:
//       void FormShow() override;             // extends the base handler
//       void FormDestroy() override;
//   private:
//       void btnPesquisarClick() override;    // or protected, as you like
//   };
//   extern TfrmConsultaCEP *frmConsultaCEP;   // the screen's global reference
//
//   // zlvConsultaCEP.cpp
//   TfrmConsultaCEP *frmConsultaCEP = nullptr;
//
//   TfrmConsultaCEP::TfrmConsultaCEP(QWidget *parent) : TfrmConsulta(parent)
//   {
//       setWindowTitle(...);
//       setClientSize(703, 146);              // fixed size, close box only
//       setPlacement(Placement::AsDesigned); move(21, 94);  // default: centred
//       edtCep = new QLineEdit(this);
//       edtCep->setObjectName("edtCep");
//       edtCep->setGeometry(...);
//       qryLocalidade = new zlv::Query(this); // parent = the screen
//       qryLocalidade->setObjectName("qryLocalidade");
//       qryLocalidade->setOnGetText("CEP", [this](const zlv::Field &, const QString &raw) {
//           return displayCep(raw);           // FormatarCEP(CriptoString(.., "D"))
//       });
//       connect(edtCep, &QLineEdit::returnPressed, this,
//               zlv::guard(this, &TfrmConsultaCEP::edtCepEnter));
//   }
//   TfrmConsultaCEP::~TfrmConsultaCEP() { FormDestroy(); }
//   void TfrmConsultaCEP::FormShow()
//   {
//       TfrmConsulta::FormShow();             // base first, then own steps
//       ...
//   }
//   void TfrmConsultaCEP::FormDestroy()
//   {
//       TfrmConsulta::FormDestroy();
//       releaseReference(frmConsultaCEP);     // empties it only if it is this screen
//   }
//
// Rules:
// - The constructor builds the controls (absolute geometry, objectName = the
//   name, the screen as parent) and makes its connections. The base
//   constructor has already created and connected every inherited control:
//   to extend an inherited handler, override the virtual and call the base
//   first; never connect an inherited signal again. Connect your own signals
//   with zlv::guard(this, &Class::handler) so errors reach the default error
//   handler and nothing unwinds through Qt.
// - FormShow() runs once, on the first show, before the window is drawn,
//   through virtual dispatch: the most derived override runs. The navigation
//   creates a screen with `new T()` and then calls show(); never show a
//   screen from its own constructor. Place the window after sizing it; the
//   base centres it (on the screen, or on the main window for
//   TfrmConsultaLocal) after FormShow has run, unless Placement::AsDesigned.
// - FormDestroy() is not called by the base destructor (C++ cannot dispatch
//   there). Each screen class that has a global reference calls its own
//   FormDestroy() from its destructor, and FormDestroy() empties that
//   reference with releaseReference(), which leaves a reference that points
//   at another window untouched (TfrmConsultaCxaPostal derives from
//   TfrmConsultaUnidadeOperacional and must not empty
//   frmConsultaUnidadeOperacional).
// - Closing (Fechar, Esc, close box) destroys the screen (WA_DeleteOnClose).
//   Every zlv::Query that is a child of the screen is closed, with its
//   notices blocked, when the screen is destroyed.
// - Window heights given as outer heights: setOuterHeight(h) (title bar and
//   borders included); outerHeight() reads it back.
// - CEPs: CriptoString(passPhrase(), stored, "D", result) on the screen's own
//   CipherComponent; decryptCep()/displayCep() are the two common uses.
// - setDefaultButton(btnPesquisar) makes Enter press it while it is enabled
//   (for screens with a default Pesquisar button). Esc always presses Fechar.
#pragma once

#include <QString>
#include <QWidget>

#include "zlvCripto.h"

class QLabel;
class QPushButton;
class QShortcut;

namespace zlv {
class DataSource;
class LookupCombo;
class Query;
}  // namespace zlv

class TfrmConsulta : public QWidget {
    Q_OBJECT
public:
    explicit TfrmConsulta(QWidget *parent = nullptr);
    ~TfrmConsulta() override;

    // Outer height: title bar and borders included.
    void setOuterHeight(int height);
    int outerHeight() const;
    // Client (inner) size of the fixed-size window.
    void setClientSize(int width, int height);

    // Controls and data objects; each one's objectName is its name.
    QLabel *Label1 = nullptr;                      // "UF : "
    zlv::LookupCombo *RxDBLookupCombo1 = nullptr;  // UF picker
    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnFechar = nullptr;
    zlv::Query *qryLogFaixaUF = nullptr;
    zlv::DataSource *dtsLogFaixaUF = nullptr;

protected:
    // Handlers. The base connects each to its event; override to extend
    // and call the base first.
    virtual void FormShow();                  // opens qryLogFaixaUF
    virtual void FormClose();                 // nothing more: closing destroys
    virtual void FormDestroy();               // nothing; see the header comment
    virtual void btnPesquisarClick();         // nothing in the base
    virtual void btnFecharClick();            // closes the window
    virtual void RxDBLookupCombo1DropDown();  // clears the UF value
    virtual void RxDBLookupCombo1Change();    // nothing in TfrmConsulta
    virtual void RxDBLookupCombo1Click();     // nothing in TfrmConsulta
    virtual void dtsLogFaixaUFDataChange();   // nothing in TfrmConsulta

    // Where the window goes when first shown (after FormShow).
    enum class Placement { ScreenCenter, MainWindowCenter, AsDesigned };
    void setPlacement(Placement placement) { m_placement = placement; }
    Placement placement() const { return m_placement; }

    // Enter presses this button while it is enabled and visible (nullptr: none).
    void setDefaultButton(QPushButton *button);

    // The CEP cipher of this screen and the configured pass phrase.
    zlv::CipherComponent &cipher() { return m_cipher; }
    static QString passPhrase();
    void CriptoString(const QString &passPhrase, const QString &data, const QString &mode,
                      QString &result);
    QString decryptCep(const QString &stored);  // CriptoString(passPhrase(), stored, "D")
    QString displayCep(const QString &stored);  // FormatarCEP of the decrypted value

    // Empties a global screen reference if it points at this window.
    template <typename T>
    void releaseReference(T *&reference) {
        if (reference && static_cast<QWidget *>(reference) == static_cast<QWidget *>(this))
            reference = nullptr;
    }

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void placeWindow();
    void pressDefaultButton();

    bool m_formShown = false;
    Placement m_placement = Placement::ScreenCenter;
    QPushButton *m_defaultButton = nullptr;
    QShortcut *m_escape = nullptr;
    QShortcut *m_enter = nullptr;
    QShortcut *m_enterKeypad = nullptr;
    zlv::CipherComponent m_cipher;
};
