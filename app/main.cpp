// Program entry: sets the program's directory, the application and its
// main window. One optional argument: --udl FILE, the data link to open;
// --help and --version are answered on the terminal.
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "zlvApplication.h"
#include "zlvBancoEnderecos.h"
#include "zlvTelaPrincipal.h"
#include "zlv_Global.h"

#ifndef ZLV_VERSION
#define ZLV_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "uso: zelvaro [--udl ARQUIVO]\n"
    "\n"
    "Abre a janela principal do Zelvaro: consultas de CEP no banco de endereços.\n"
    "  --udl ARQUIVO  o vínculo de dados (ZLVE.udl) a abrir; sem ele, a escolha do\n"
    "                 usuário, a da máquina (/etc/zelvaro) ou o banco de exemplo\n"
    "  --help         esta ajuda\n"
    "  --version      a versão do programa\n"
    "\n"
    "As mesmas consultas na linha de comando: zlve --help. O manual: man zelvaro.\n";

// --help and --version, read before the toolkit starts: they need no
// display, and a terminal without one still gets its answer. Returns the
// exit status, or -1 to go on.
int answerOnTerminal(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("zelvaro (Zelvaro) " ZLV_VERSION "\n", stdout);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (const int status = answerOnTerminal(argc, argv); status >= 0) return status;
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
