// zlve-cripto: the CEP column cipher and the CEP search key on the command
// line, one value per line of standard input, one result per line out.
//
//   zlve-cripto C [PASSPHRASE | --ini SETTINGS_FILE] [--hex]
//                                      plain values -> stored values
//   zlve-cripto D [PASSPHRASE | --ini SETTINGS_FILE] [--hex]
//                                      stored values -> plain values
//   zlve-cripto key SETTINGS_FILE      CEP digits -> search keys
//
// The pass phrase comes from the settings file ([Cripto] PassPhrase) or,
// with neither a phrase nor a file, from a prompt on the terminal: an
// argument is seen by every user in the process list.
//
// Lines are 8-bit text, one byte per character, as the database's values
// are; a trailing CR is dropped. Decrypting a damaged stored value can give
// any bytes, a newline too, so --hex prints each result's bytes in hex.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <iostream>
#include <string>

#include "zlvChaveCEP.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvSettings.h"

namespace {

const char kUsage[] =
    "uso: zlve-cripto C|D [SENHA | --ini ARQUIVO_INI] [--hex]\n"
    "                                       criptografa (C) ou decifra (D) um valor por\n"
    "                                       linha; a senha do arquivo de configurações,\n"
    "                                       ou pedida no terminal\n"
    "     zlve-cripto key ARQUIVO_INI       chave de busca de cada CEP, com a tabela de\n"
    "                                       códigos do arquivo de configurações\n";

int usage(const char *problem) {
    std::fprintf(stderr, "zlve-cripto: %s\n%s", problem, kUsage);
    return 2;
}

bool readLine(std::string &line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void writeLine(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

int runCipher(const QString &mode, const QString &passPhrase, bool hexOutput) {
    zlv::CipherComponent cipher;
    std::string line;
    while (readLine(line)) {
        QString result;
        cipher.CriptoString(passPhrase,
                            QString::fromLatin1(line.data(), static_cast<int>(line.size())), mode,
                            result);
        const QByteArray bytes = result.toLatin1();
        writeLine(hexOutput ? bytes.toHex().toUpper() : bytes);
    }
    return 0;
}

int runKey(const QString &settingsFile) {
    try {
        zlv::MontarTabelaChave(zlv::Settings::load(settingsFile).codeTable);
    } catch (const zlv::Error &e) {
        std::fprintf(stderr, "zlve-cripto: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::string line;
    long number = 0;
    while (readLine(line)) {
        ++number;
        try {
            writeLine(
                zlv::GerarChaveCEP(QString::fromLatin1(line.data(), static_cast<int>(line.size())))
                    .toLatin1());
        } catch (const zlv::Error &e) {
            std::fflush(stdout);
            std::fprintf(stderr, "zlve-cripto: linha %ld: %s\n", number,
                         e.message().toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}

// Asks for the pass phrase on the terminal, without echo (standard input
// carries the values). False when there is no terminal.
bool promptPassPhrase(QString &phrase) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return false;
    const char prompt[] = "Senha: ";
    (void)!::write(tty, prompt, sizeof prompt - 1);
    termios saved{};
    const bool haveModes = ::tcgetattr(tty, &saved) == 0;
    if (haveModes) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    QByteArray bytes;
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') bytes += c;
    if (haveModes) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (bytes.endsWith('\r')) bytes.chop(1);
    phrase = QString::fromLocal8Bit(bytes);
    return true;
}

// The pass phrase of C and D, from the arguments after the mode: a
// phrase, or --ini FILE, or neither (the prompt). Returns a usage problem,
// or nullptr.
const char *passPhraseOf(int argc, char **argv, QString &phrase, bool &hexOutput) {
    QString iniFile;
    bool haveIni = false;
    bool havePhrase = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hex" && !hexOutput) {
            hexOutput = true;
        } else if (arg == "--ini" && !haveIni && !havePhrase) {
            if (i + 1 >= argc) return "--ini precisa do arquivo de configurações";
            iniFile = QString::fromLocal8Bit(argv[++i]);
            haveIni = true;
        } else if (!havePhrase && !haveIni && arg.rfind("--", 0) != 0) {
            // The phrase as the settings file would give it.
            phrase = QString::fromLocal8Bit(argv[i]);
            havePhrase = true;
        } else {
            return "argumentos demais ou desconhecidos";
        }
    }
    if (haveIni) {
        try {
            phrase = zlv::Settings::load(iniFile).passPhrase;
        } catch (const zlv::Error &e) {
            std::fprintf(stderr, "zlve-cripto: %s\n", e.message().toLocal8Bit().constData());
            return "";
        }
    } else if (!havePhrase && !promptPassPhrase(phrase)) {
        return "sem terminal para pedir a senha: use --ini ARQUIVO_INI";
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::ios::sync_with_stdio(false);
    if (argc < 2) return usage("faltam argumentos");
    const std::string command = argv[1];
    int status;
    if (command == "C" || command == "D") {
        QString phrase;
        bool hexOutput = false;
        if (const char *problem = passPhraseOf(argc, argv, phrase, hexOutput))
            return *problem ? usage(problem) : 1;
        status = runCipher(QString::fromLatin1(argv[1]), phrase, hexOutput);
    } else if (command == "key") {
        if (argc < 3) return usage("faltam argumentos");
        if (argc != 3) return usage("argumentos demais");
        status = runKey(QString::fromLocal8Bit(argv[2]));
    } else {
        return usage("comando desconhecido (use C, D ou key)");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zlve-cripto: erro ao escrever a saída\n");
        return 1;
    }
    return status;
}
