// TfrmConsulta: the base of the lookup screens. It gives a screen the UF
// picker (RxDBLookupCombo1 over qryLogFaixaUF), the Pesquisar and Fechar
// buttons, the window routine (zlv::ScreenWindow: FormShow once, Esc presses
// Fechar, close-means-destroy) and the CEP cipher. Never shown by itself.
//
// A descendant builds its own controls in its constructor (the base's are
// already made and connected) and extends an inherited handler by
// overriding it and calling the base first. Its global reference is a
// QPointer, so it empties itself when the screen is destroyed.
#pragma once

#include <QString>
#include <QWidget>

#include "zlvCripto.h"
#include "zlvScreenWindow.h"

class QLabel;
class QPushButton;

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

protected:
    // Controls and data objects; each one's objectName is its name.
    QLabel *Label1 = nullptr;                      // "UF : "
    zlv::LookupCombo *RxDBLookupCombo1 = nullptr;  // UF picker
    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnFechar = nullptr;
    zlv::Query *qryLogFaixaUF = nullptr;
    zlv::DataSource *dtsLogFaixaUF = nullptr;

    // Handlers. The base connects each to its event; override to extend
    // and call the base first.
    virtual void FormShow();                  // opens qryLogFaixaUF
    virtual void FormClose();                 // nothing more: closing destroys
    virtual void btnPesquisarClick();         // nothing in the base
    virtual void btnFecharClick();            // closes the window
    virtual void RxDBLookupCombo1DropDown();  // clears the UF value
    virtual void RxDBLookupCombo1Change();    // nothing in TfrmConsulta
    virtual void RxDBLookupCombo1Click();     // nothing in TfrmConsulta
    virtual void dtsLogFaixaUFDataChange();   // nothing in TfrmConsulta

    // Client (inner) size of the fixed-size window.
    void setClientSize(int width, int height);
    // Placement, default button and the rest of the window routine.
    zlv::ScreenWindow &screenWindow() { return m_window; }

    // The CEP cipher of this screen and the configured pass phrase.
    zlv::CipherComponent &cipher() { return m_cipher; }
    static QString passPhrase();
    void CriptoString(const QString &passPhrase, const QString &data, const QString &mode,
                      QString &result);
    QString decryptCep(const QString &stored);  // CriptoString(passPhrase(), stored, "D")
    QString displayCep(const QString &stored);  // FormatarCEP of the decrypted value

private:
    zlv::ScreenWindow m_window{this};
    zlv::CipherComponent m_cipher;
};
