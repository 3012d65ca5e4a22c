// Program entry: sets the program's directory, the application and its
// main window. Reads no command-line arguments.
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "zlvApplication.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

int main(int argc, char **argv) {
    zlv::Application app(argc, argv);
    setDirAplicacao(ExtrairDiretorio(QCoreApplication::applicationFilePath()));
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
