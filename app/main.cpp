// Program entry: sets the program's directory, the application and its
// main window. One optional argument: --udl FILE, the data link to open.
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "zlvApplication.h"
#include "zlvBancoEnderecos.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

int main(int argc, char **argv) {
    zlv::Application app(argc, argv);
    setDirAplicacao(ExtrairDiretorio(QCoreApplication::applicationFilePath()));
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--udl") && i + 1 < args.size()) {
            zlv::setDataLinkOption(QFileInfo(args[++i]).absoluteFilePath());
        } else if (args[i].startsWith(QLatin1String("--udl="))) {
            zlv::setDataLinkOption(QFileInfo(args[i].mid(6)).absoluteFilePath());
        }
    }
    // The toolkit's own texts (an edit box's menu, the file dialog) in
    // Brazilian Portuguese, like the program's; English where Qt's
    // translations are not installed.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    TfrmTelaPrincipal mainWindow;
    mainWindow.show();
    return app.exec();
}
