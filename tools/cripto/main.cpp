// zlve-cripto: the CEP column cipher and the CEP search key on the command
// line, one value per line of standard input, one result per line out.
//
//   zlve-cripto C PASSPHRASE [--hex]   plain values -> stored values
//   zlve-cripto D PASSPHRASE [--hex]   stored values -> plain values
//   zlve-cripto key SETTINGS_FILE      CEP digits -> search keys
//
// Lines are 8-bit text, one byte per character, as the database's values
// are; a trailing CR is dropped. Decrypting a damaged stored value can give
// any bytes, a newline too, so --hex prints each result's bytes in hex.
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
    "uso: zlve-cripto C|D SENHA [--hex]   criptografa (C) ou decifra (D) um valor por linha\n"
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

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::ios::sync_with_stdio(false);
    if (argc < 3) return usage("faltam argumentos");
    const std::string command = argv[1];
    int status;
    if (command == "C" || command == "D") {
        const bool hexOutput = argc == 4 && std::string(argv[3]) == "--hex";
        if (argc > 4 || (argc == 4 && !hexOutput))
            return usage("argumentos demais ou desconhecidos");
        // The phrase as the settings file would give it.
        status =
            runCipher(QString::fromLatin1(argv[1]), QString::fromLocal8Bit(argv[2]), hexOutput);
    } else if (command == "key") {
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
