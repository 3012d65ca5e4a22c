// Text helpers and the settings file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "zlvError.h"
#include "zlvSettings.h"
#include "zlv_Global.h"

// Both kinds of separator count, and the last one stays in the result, so a file name can be
// appended directly. A path that already ends in one comes back unchanged, and a bare name gives
// an empty string.
TEST(Helpers, ExtrairDiretorio) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"C:\\Apps\\zelvaro.exe", "C:\\Apps\\"},
        {"C:\\Apps\\", "C:\\Apps\\"},
        {"/opt/zelvaro/zelvaro", "/opt/zelvaro/"},
        {"/opt/Endereçamento com espaço/zelvaro", "/opt/Endereçamento com espaço/"},
        {"zelvaro", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtrairDiretorio(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Helpers, RetirarCaracteres) {
    EXPECT_EQ(RetirarCaracteres("70150-000", "-"), "70150000");
    EXPECT_EQ(RetirarCaracteres("7-01-50-000", "-"), "70150000");
    EXPECT_EQ(RetirarCaracteres("70150000", "-"), "70150000");
    // An empty pattern has nothing to remove and must return the text as it is.
    EXPECT_EQ(RetirarCaracteres("70150-000", ""), "70150-000");
    // A longer pattern loses one character at a time until none is left.
    EXPECT_EQ(RetirarCaracteres("aabab", "ab"), "bb");
}

TEST(Helpers, QtdeLinhasLista) {
    // Pairs of input and result: one more than the count, capped at 8. So 3 gives 4, 7 reaches the
    // cap exactly with 8, and 8 and 200 stay there.
    const int counts[][2] = {{0, 1}, {1, 2}, {3, 4}, {7, 8}, {8, 8}, {200, 8}};
    for (const auto &c : counts) EXPECT_EQ(QtdeLinhasLista(c[0]), c[1]) << c[0];
}

TEST(Helpers, RetirarAcentosFoldsTheTableAndNothingElse) {
    EXPECT_EQ(RetirarAcentos(""), "");
    EXPECT_EQ(RetirarAcentos("RUA DAS FLORES 12"), "RUA DAS FLORES 12");
    // One letter in, one letter out, with case kept: the 24 accented capitals give 24 plain ones,
    // so the length of a text does not change.
    EXPECT_EQ(RetirarAcentos(QString::fromUtf8("ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜ")),
              "AAAAACEEEEIIIINOOOOOUUUU");
    EXPECT_EQ(RetirarAcentos(QString::fromUtf8("àáâãäçèéêëìíîïñòóôõöùúûü")),
              "aaaaaceeeeiiiinooooouuuu");
    EXPECT_EQ(RetirarAcentos(QString::fromUtf8("São João Conceição")), "Sao Joao Conceicao");
    // Left alone: letters outside the table, ordinals and anything below U+00C0.
    const QString kept = QString::fromUtf8("ÅÆÐ×ØÝÞßåæð÷øýþÿŠšŽžŸªº'-¿");
    // Å and Ý stay although they carry marks: only letters in the table are folded, not whatever
    // Unicode could decompose.
    EXPECT_EQ(RetirarAcentos(kept), kept);
}

TEST(Settings, MissingFileAndEntriesAreClearErrors) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ZLVE.ini");
    try {
        zlv::Settings::load(path);
        // FAIL leaves the test at once, so the rest runs only if the missing file was reported.
        FAIL() << "no error for a missing file";
    } catch (const zlv::Error &e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
    zlv::Settings s;
    s.passPhrase = "rmow";
    // Twenty different pairs, "Aa" to "Tt", so an entry lost or swapped between save and load
    // shows in the comparison.
    for (int i = 0; i < 20; ++i)
        s.codeTable << QString("%1%2").arg(QChar('A' + i)).arg(QChar('a' + i));
    s.makerName = "Quelmar";
    s.makerAddress = QStringList{"Rua A, 1", "Brasília - DF"};
    s.telephones = QStringList{"1", "2", "3"};
    s.contactUrl = "https://example.com/";
    s.save(path);
    const zlv::Settings back = zlv::Settings::load(path);
    EXPECT_EQ(back.passPhrase, "rmow");
    EXPECT_EQ(back.codeTable, s.codeTable);
    EXPECT_EQ(back.makerAddress, s.makerAddress);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray text = f.readAll();
    // Blanks out this one entry and leaves the rest of a complete file, so the error can only
    // concern the pass phrase.
    text.replace("PassPhrase=rmow", "");
    // After readAll the position is at the end. Truncating to zero brings it back to the start, so
    // the shortened text is written from the first byte.
    f.resize(0);
    f.write(text);
    f.close();
    try {
        zlv::Settings::load(path);
        FAIL() << "no error for a missing pass phrase";
    } catch (const zlv::Error &e) {
        EXPECT_TRUE(e.message().contains("PassPhrase")) << e.message().toStdString();
    }

    // Several entries missing: every one named in one message.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Present are the pass phrase, the first digit, the maker's name and the second telephone. The
    // gaps lie around them, so the message has to name what is missing on either side and leave
    // out what is there.
    f.write(
        "[Cripto]\nPassPhrase=rmow\n[ChaveCEP]\nDigito0=AaBb\n[Fabricante]\nNome=Q\n"
        "Telefone2=2\n");
    f.close();
    try {
        zlv::Settings::load(path);
        FAIL() << "no error for missing entries";
    } catch (const zlv::Error &e) {
        for (const char *key : {"ChaveCEP/Digito1", "ChaveCEP/Digito9", "Fabricante/Endereco1",
                                "Fabricante/Endereco2", "Fabricante/Telefone1",
                                "Fabricante/Telefone3", "Fabricante/Contato"})
            EXPECT_TRUE(e.message().contains(key)) << key << ": " << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("Fabricante/Nome")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("Telefone2")) << e.message().toStdString();
    }
}

// The settings file as editors save it: UTF-8 with or without a byte-order
// mark and UTF-16 with one are read alike; other bytes, and a setting given
// twice, are refused with a message that says so.
TEST(Settings, EncodingsAreReadAndRepeatedSettingsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ZLVE.ini");
    zlv::Settings s;
    // The accented letters matter: they show a wrong decoding in the value read back, and as
    // single Latin-1 bytes they make the text invalid UTF-8, which the refused cases below depend
    // on.
    s.passPhrase = QString::fromUtf8("senha çã");
    for (int i = 0; i < 20; ++i)
        s.codeTable << QString("%1%2").arg(QChar('A' + i)).arg(QChar('a' + i));
    s.makerName = QString::fromUtf8("Quelmar Serviços");
    s.makerAddress = QStringList{"Rua A, 1", QString::fromUtf8("Brasília - DF")};
    s.telephones = QStringList{"1", "2", "3"};
    s.contactUrl = "https://example.com/";
    s.save(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Windows line endings, so every encoding below is also read with CRLF.
    const QString text = QString::fromUtf8(f.readAll()).replace("\n", "\r\n");
    f.close();
    // The local QFile closes, and so flushes, when the lambda returns, so the load that follows
    // sees all the bytes.
    auto write = [&](const QByteArray &bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    auto utf16 = [](const QString &t, bool bigEndian) {
        QByteArray b = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (QChar c : t) {
            // Splits each 16-bit unit into two bytes and orders them to suit the mark: "ç",
            // U+00E7, becomes 00 E7 in big-endian and E7 00 in little-endian.
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            b.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
        }
        return b;
    };
    const struct {
        const char *what;
        QByteArray bytes;
    } readable[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16LE with a byte-order mark", utf16(text, false)},
        {"UTF-16BE with a byte-order mark", utf16(text, true)},
    };
    for (const auto &c : readable) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        try {
            const zlv::Settings back = zlv::Settings::load(path);
            EXPECT_EQ(back.passPhrase, s.passPhrase);
            EXPECT_EQ(back.codeTable, s.codeTable);
            EXPECT_EQ(back.makerName, s.makerName);
            EXPECT_EQ(back.makerAddress, s.makerAddress);
            EXPECT_EQ(back.contactUrl, s.contactUrl);
        } catch (const zlv::Error &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }

    QString twice = text;
    // Puts a second pass phrase line ahead of the real one in an otherwise valid file, so only the
    // repetition can be the reason for refusal.
    twice.replace("PassPhrase=", "PassPhrase=outra\r\nPassPhrase=");
    // The first two hold bytes that are not UTF-8: "ç" is a lone E7 in the one and E7 00 in the
    // other, whose two-byte mark mid(2) cuts off. The last two decode well and fail only on the
    // repeated setting.
    const struct {
        const char *what;
        QByteArray bytes;
        const char *said;
    } refused[] = {
        {"Windows-1252", text.toLatin1(), "UTF-8"},
        {"UTF-16 without a byte-order mark", utf16(text, false).mid(2), "UTF-8"},
        {"a repeated pass phrase", twice.toUtf8(), "Cripto/PassPhrase\" aparece mais de uma vez"},
        {"a repeated pass phrase in UTF-16", utf16(twice, false), "mais de uma vez"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        try {
            zlv::Settings::load(path);
            ADD_FAILURE() << "read";
        } catch (const zlv::Error &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.said)) &&
                        e.message().contains(path))
                << e.message().toStdString();
            // A file refused for its encoding or a repetition must not be described as one that
            // lacks entries, which would send the user looking for the wrong fault.
            EXPECT_FALSE(e.message().contains("ausente")) << e.message().toStdString();
        }
    }
}
