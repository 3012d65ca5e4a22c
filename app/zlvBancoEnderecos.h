// The dialog that chooses the address database: the producer's folder, its
// ZLVE.udl, an Access .mdb or a SQLite .db. The choice is checked before it
// is written as the user's ZLVE.udl (zlv::configureDataLink); a bad one is
// refused with its reason and the old choice stays.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmBancoEnderecos : public QDialog {
    Q_OBJECT
public:
    // targetDir: the folder of the user's choice (zlv::userDataLinkDir).
    TfrmBancoEnderecos(const QString &targetDir, bool firstStart, QWidget *parent = nullptr);

    // The data link written when the dialog was accepted.
    QString writtenDataLink() const { return m_written; }

    QLabel *lblExplicacao = nullptr;
    QLineEdit *edtCaminho = nullptr;
    QPushButton *btnPasta = nullptr;
    QPushButton *btnArquivo = nullptr;
    QLabel *lblProblema = nullptr;  // what is wrong with the last choice
    QPushButton *btnUsar = nullptr;
    QPushButton *btnCancelar = nullptr;

    // Checks and writes the path in edtCaminho; accepts the dialog when it
    // passes, shows what is wrong otherwise.
    void btnUsarClick();

private:
    void btnPastaClick();
    void btnArquivoClick();

    QString m_targetDir;
    QString m_written;
};

namespace zlv {

struct DataLinkFiles;

// The data link the program opens: zlv::findDataLink over this process's
// places (--udl, the user's, the machine's, beside the program, the
// installed sample). When none is found, the dialog is shown first, over
// parent; if the user chooses nothing, the missing file is what opening
// reports.
DataLinkFiles databaseToOpen(QWidget *parent);

// The program's --udl (empty when not given); set by main().
const QString &dataLinkOption();
void setDataLinkOption(const QString &udl);

}  // namespace zlv
