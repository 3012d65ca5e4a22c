// Choosing the address database from the main window: the sample's line,
// "Arquivo > Banco de endereços…", a bad choice refused with its reason and
// the old one kept, a good one opened at once without a restart.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "zlvBancoEnderecos.h"
#include "zlvDataLink.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvTelaPrincipal.h"
#include "zlvTestSupport.h"
#include "zlv_Global.h"

namespace {

void buildDatabase(zlv::test::Fixture &f, const QString &label, const char *locality) {
    zlv::test::addAllUfs(f);
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE"},
          {{1, "TO", locality, "77325000", 0, "M"}});
    f.add("log_controle", {"versao", "data"}, {{label, QDate(2015, 3, 31)}});
    f.build();
    zlv::setSharedConnection(nullptr);
}

// Runs `drive` on the modal dialog once it is open.
void whenDialogOpens(const std::function<void(TfrmBancoEnderecos *)> &drive) {
    // A timer of the application's, so nothing outlives the test run.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, drive] {
        auto *dialog = qobject_cast<TfrmBancoEnderecos *>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll->stop();
        poll->deleteLater();
        drive(dialog);
    });
    poll->start();
}

TEST(BancoEnderecos, ABadChoiceIsRefusedAndAGoodOneOpensAtOnce) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    zlv::test::Fixture sample;
    buildDatabase(sample, QString::fromUtf8(zlv::kSampleVersionLabel), "Aurora do Tocantins");
    zlv::test::Fixture producer;
    buildDatabase(producer, "2015.1", "Abreulândia");
    const QString oldDir = DirAplicacao();
    setDirAplicacao(sample.dir() + "/");

    zlv::MessageRecorder recorder;
    {
        TfrmTelaPrincipal main;
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The database opens right after the first paint.
        for (int i = 0; i < 500 && zlv::sharedConnection() != &main.ADOConexaoAccess; ++i)
            QTest::qWait(10);
        ASSERT_FALSE(main.terminationRequested());
        ASSERT_TRUE(main.lblBancoExemplo);
        EXPECT_TRUE(main.lblBancoExemplo->isVisible());
        EXPECT_EQ(main.lblBancoExemplo->text(), zlv::sampleNotice());
        EXPECT_EQ(zlv::dataLinkInUse().origin, zlv::DataLinkFiles::Origin::Program);
        // The sample beside the program was put there by someone: no offer.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        // A folder without the producer's settings: refused, said in the
        // dialog, nothing written; then the producer's folder.
        QTemporaryDir bare;
        QFile::copy(producer.databasePath(), bare.filePath("ZLVE.db"));
        QString said;
        bool writtenAfterRefusal = true;
        whenDialogOpens([&](TfrmBancoEnderecos *dialog) {
            dialog->edtCaminho->setText(bare.path());
            QTest::mouseClick(dialog->btnUsar, Qt::LeftButton);
            said = dialog->lblProblema->isVisible() ? dialog->lblProblema->text() : QString();
            writtenAfterRefusal = QFile::exists(config.filePath("zelvaro/ZLVE.udl"));
            dialog->edtCaminho->setText(producer.dir());
            QTest::mouseClick(dialog->btnUsar, Qt::LeftButton);
        });
        main.mniBancoEnderecos->trigger();
        EXPECT_TRUE(said.contains(QString::fromUtf8("configurações não encontrado")))
            << said.toStdString();
        EXPECT_FALSE(writtenAfterRefusal);

        // Opened at once: the user's choice, not the sample.
        EXPECT_FALSE(main.terminationRequested());
        EXPECT_EQ(recorder.messages.size(), 0);
        EXPECT_EQ(zlv::dataLinkInUse().origin, zlv::DataLinkFiles::Origin::User);
        EXPECT_EQ(QFileInfo(main.ADOConexaoAccess.fileName()).canonicalFilePath(),
                  QFileInfo(producer.databasePath()).canonicalFilePath());
        EXPECT_FALSE(main.lblBancoExemplo->isVisible());
        EXPECT_EQ(zlv::sharedConnection(), &main.ADOConexaoAccess);

        // Cancelled: the choice stays.
        whenDialogOpens([](TfrmBancoEnderecos *dialog) { dialog->btnCancelar->click(); });
        main.mniBancoEnderecos->trigger();
        EXPECT_EQ(zlv::dataLinkInUse().origin, zlv::DataLinkFiles::Origin::User);
        zlv::destroyLookupScreens();
    }
    setDirAplicacao(oldDir);
}

}  // namespace
