// Program entry: sets the program's directory, the application and its
// main window. Reads no command-line arguments.
#include "zlvApplication.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

int main(int argc, char **argv) {
    zlv::Application app(argc, argv);
    setDirAplicacao(ExtrairDiretorio(QCoreApplication::applicationFilePath()));
    TfrmTelaPrincipal mainWindow;
    mainWindow.show();
    return app.exec();
}
