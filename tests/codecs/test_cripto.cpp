// The CEP column cipher: the primitives against their published vectors, our
// use of them (key padding, IV, CFB-8), the whole composition against values
// computed elsewhere, and Base64 as the stored values need it.
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hex.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zlvCripto.h"
#include "zlvError.h"

namespace {

using zlv::CipherComponent;

std::string hexOf(const uint8_t *p, size_t n) {
    return Botan::hex_encode(p, n);
}

// gtest cannot print a QString; compare as std::string to see the values.
std::string s(const QString &q) {
    return q.toStdString();
}

template <typename F>
std::string errorOf(F &&f) {
    try {
        f();
    } catch (const zlv::Error &e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

// FIPS 180-1 appendix A and B.
TEST(Sha1, PublishedDigests) {
    const struct {
        const char *message;
        const char *digest;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    };
    for (const auto &c : cases) {
        zlv::Sha1 h;
        h.init();
        h.update(c.message, std::strlen(c.message));
        unsigned char d[zlv::Sha1::kDigestBytes];
        h.final(d);
        EXPECT_EQ(hexOf(d, sizeof d), c.digest) << c.message;
    }
}

TEST(Sha1, HashingBeforeInitIsRefused) {
    zlv::Sha1 h;
    unsigned char d[zlv::Sha1::kDigestBytes];
    EXPECT_EQ(errorOf([&] { h.update("x", 1); }), "Hash not initialized");
    EXPECT_EQ(errorOf([&] { h.final(d); }), "Hash not initialized");
    h.init();
    h.final(d);
    EXPECT_EQ(errorOf([&] { h.update("x", 1); }), "Hash not initialized");
}

// Twofish paper, "Full encryptions" (ecb_tbl.txt): from a zero key and block,
// each plaintext is the previous ciphertext and each key the previous
// plaintext followed by the previous key, cut to the key size.
TEST(Twofish, ChainedKnownAnswersThroughBotan) {
    const struct {
        size_t keyBytes;
        int i;
        const char *ct;
    } expected[] = {
        {16, 1, "9F589F5CF6122C32B6BFEC2F2AE8C35A"},  {16, 2, "D491DB16E7B1C39E86CB086B789F5419"},
        {16, 3, "019F9809DE1711858FAAC3A3BA20FBC3"},  {16, 49, "5D9D4EEFFA9151575524F115815A12E0"},
        {24, 1, "EFA71F788965BD4453F860178FC19101"},  {24, 2, "88B2B2706B105E36B446BB6D731A1E88"},
        {24, 3, "39DA69D6BA4997D585B6DC073CA341B2"},  {24, 49, "E75449212BEEF9F4A390BD860A640941"},
        {32, 1, "57FF739D4DC92C1BD7FC01700CC8216F"},  {32, 2, "D43BB7556EA32E46F2A282B7D45B4E0D"},
        {32, 49, "37FE26FF1CF66175F5DDF4C33B97A205"},
    };
    auto cipher = Botan::BlockCipher::create_or_throw("Twofish");
    for (size_t keyBytes : {16u, 24u, 32u}) {
        std::vector<uint8_t> key(keyBytes, 0), pt(16, 0), ct(16);
        for (int i = 1; i <= 49; ++i) {
            cipher->set_key(key);
            cipher->encrypt(pt.data(), ct.data());
            for (const auto &e : expected) {
                if (e.keyBytes == keyBytes && e.i == i) {
                    EXPECT_EQ(hexOf(ct.data(), 16), e.ct) << keyBytes * 8 << "-bit key, I=" << i;
                }
            }
            std::vector<uint8_t> next(pt);
            next.insert(next.end(), key.begin(), key.end());
            next.resize(keyBytes);
            key = next;
            pt = ct;
        }
    }
}

// Our key set-up: IV = E(0), and the first CFB-8 keystream byte is then the
// first byte of E(IV) - which for a zero key is I=2 of the chain above. The
// 20-byte key must behave as the zero-padded 192-bit key, as Twofish defines.
TEST(CipherComponent, KeyPaddingIvAndFirstKeystreamByte) {
    const struct {
        size_t keyBytes;
        uint8_t firstByte;
    } cases[] = {{16, 0xD4}, {20, 0x88}, {24, 0x88}, {32, 0xD4}};
    for (const auto &c : cases) {
        CipherComponent cc;
        const std::vector<uint8_t> key(c.keyBytes, 0);
        cc.initKey(key.data(), key.size());
        unsigned char in = 0, out = 0;
        cc.encryptCFB8bit(&in, &out, 1);
        EXPECT_EQ(out, c.firstByte) << c.keyBytes << "-byte key";
    }
}

// Our CFB-8 loop against Botan's own CFB(8) mode, under a 20-byte key
// (Botan given the zero-padded 24 bytes) and the IV E(0).
TEST(CipherComponent, Cfb8AgreesWithBotanCfbMode) {
    QRandomGenerator rng(42);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint8_t> key(20), padded(24, 0), iv(16, 0);
        for (auto &b : key) b = static_cast<uint8_t>(rng.bounded(256));
        std::copy(key.begin(), key.end(), padded.begin());
        auto block = Botan::BlockCipher::create_or_throw("Twofish");
        block->set_key(padded);
        block->encrypt(iv.data());

        Botan::secure_vector<uint8_t> data(rng.bounded(100));
        for (auto &b : data) b = static_cast<uint8_t>(rng.bounded(256));
        const Botan::secure_vector<uint8_t> plain = data;
        auto mode = Botan::Cipher_Mode::create_or_throw("Twofish/CFB(8)", Botan::ENCRYPTION);
        mode->set_key(padded);
        mode->start(iv);
        mode->finish(data);

        CipherComponent cc;
        cc.initKey(key.data(), key.size());
        std::vector<uint8_t> ours(plain.size());
        cc.encryptCFB8bit(plain.data(), ours.data(), plain.size());
        ASSERT_EQ(hexOf(ours.data(), ours.size()), hexOf(data.data(), data.size()));
        const std::vector<uint8_t> encrypted = ours;
        cc.reset();
        cc.decryptCFB8bit(ours.data(), ours.data(), ours.size());
        ASSERT_EQ(hexOf(ours.data(), ours.size()), hexOf(plain.data(), plain.size()));
        // In two calls, the register carried from the first to the second.
        const std::size_t split = rng.bounded(static_cast<int>(encrypted.size()) + 1);
        ours = encrypted;
        cc.reset();
        cc.decryptCFB8bit(ours.data(), ours.data(), split);
        cc.decryptCFB8bit(ours.data() + split, ours.data() + split, ours.size() - split);
        ASSERT_EQ(hexOf(ours.data(), ours.size()), hexOf(plain.data(), plain.size())) << split;
    }
}

TEST(CipherComponent, MisuseIsRefused) {
    CipherComponent cc;
    unsigned char buf[4] = {};
    EXPECT_FALSE(cc.isInitialized());
    EXPECT_EQ(errorOf([&] { cc.reset(); }), "Cipher not initialized");
    EXPECT_EQ(errorOf([&] { cc.encryptCFB8bit(buf, buf, 4); }), "Cipher not initialized");
    EXPECT_EQ(errorOf([&] { cc.decryptCFB8bit(buf, buf, 4); }), "Cipher not initialized");

    const std::vector<uint8_t> tooLong(33, 1);
    EXPECT_EQ(errorOf([&] { cc.initKey(buf, 0); }), "Invalid key size");
    EXPECT_EQ(errorOf([&] { cc.initKey(tooLong.data(), tooLong.size()); }), "Invalid key size");

    cc.initStr("rmow");
    EXPECT_TRUE(cc.isInitialized());
    cc.burn();
    EXPECT_FALSE(cc.isInitialized());
    EXPECT_EQ(errorOf([&] { cc.encryptCFB8bit(buf, buf, 4); }), "Cipher not initialized");
}

// Computed with other libraries from the same definition.
TEST(CriptoString, IndependentValuesBothWays) {
    const struct {
        const char *plain;
        const char *stored;
    } cases[] = {
        {"34515410", "czZ35pxq60I="},
        {"70150000", "d+qvHnXZCy4="},
        {"01001000", "cD7lILN7LXU="},
    };
    for (bool retain : {true, false}) {
        CipherComponent cc;
        cc.setRetainKey(retain);
        for (const auto &c : cases) {
            QString result;
            cc.CriptoString("rmow", QLatin1String(c.plain), "C", result);
            EXPECT_EQ(s(result), c.stored) << c.plain << " retain=" << retain;
            cc.CriptoString("rmow", QLatin1String(c.stored), "D", result);
            EXPECT_EQ(s(result), c.plain) << c.stored << " retain=" << retain;
        }
    }
}

TEST(CriptoString, OtherModesReturnDataUnchanged) {
    CipherComponent cc;
    for (const char *mode : {"c", "d", "X", "", "CD", " C"}) {
        QString result = "previous";
        cc.CriptoString("rmow", "czZ35pxq60I=", QLatin1String(mode), result);
        EXPECT_EQ(s(result), "czZ35pxq60I=") << '"' << mode << '"';
    }
}

// Stored values that are not proper Base64 decrypt without an error by the
// decoding rules; only whole groups of four count.
TEST(CriptoString, MalformedStoredValues) {
    CipherComponent cc;
    for (const char *stored : {"", "c", "cz", "czZ"}) {
        EXPECT_EQ(s(cc.decrypt("rmow", QLatin1String(stored))), "") << stored;
        EXPECT_EQ(s(zlv::FormatarCEP(cc.decrypt("rmow", QLatin1String(stored)))), "-");
    }
    EXPECT_EQ(s(cc.decrypt("rmow", "czZ35pxq60I=x")), "34515410");
    EXPECT_EQ(s(cc.decrypt("rmow", "czZ35pxq60I=xyz")), "34515410");
    EXPECT_EQ(s(cc.decrypt("rmow", "czZ35pxq")), "345154");
    // Garbage gives bytes, never an exception; long values take the heap path.
    const QString junk = QStringLiteral(u"!*~\u00e9\u20ac").repeated(40);
    EXPECT_EQ(cc.decrypt("rmow", junk).size(), 3 * (junk.size() / 4));
    EXPECT_EQ(s(cc.encrypt("rmow", "")), "");
}

// The shown CEP from the column's UTF-8 bytes is the one from its text, for
// proper values and for whatever else a column may hold.
TEST(ShownCep, FromBytesAsFromText) {
    CipherComponent cc, other;
    QStringList stored = {"",
                          "c",
                          "czZ",
                          "czZ35pxq",
                          "czZ35pxq60I=",
                          "czZ35pxq60I=xyz",
                          QStringLiteral(u"czZ3épxq60I="),
                          QStringLiteral(u"!*~€")};
    stored << QStringLiteral("czZ35pxq60I=").repeated(6);  // past the stack buffer
    for (const char *cep : {"01001000", "34515410", "99999999"}) stored << cc.encrypt("", cep);
    for (const QString &value : stored) {
        const QByteArray bytes = value.toUtf8();
        EXPECT_EQ(s(zlv::shownCep(cc, bytes.constData(), int(bytes.size()))),
                  s(zlv::shownCep(other, value)))
            << s(value);
    }
}

TEST(CriptoString, RandomCepsRoundTripAndAgreeAcrossComponents) {
    QRandomGenerator rng(20150101);
    CipherComponent screenA, screenB, fresh;
    fresh.setRetainKey(false);
    for (int i = 0; i < 2000; ++i) {
        const QString cep = QString::number(rng.bounded(100000000)).rightJustified(8, '0');
        const QString stored = screenA.encrypt("rmow", cep);
        ASSERT_EQ(stored.size(), 12) << s(cep);
        ASSERT_TRUE(stored.endsWith('=')) << s(stored);
        ASSERT_EQ(s(screenB.encrypt("rmow", cep)), s(stored));
        ASSERT_EQ(s(fresh.encrypt("rmow", cep)), s(stored));
        ASSERT_EQ(s(screenA.decrypt("rmow", stored)), s(cep));
        ASSERT_EQ(s(fresh.decrypt("rmow", stored)), s(cep));
    }
    EXPECT_FALSE(fresh.isInitialized());  // nothing left behind by a call
}

// The retained schedule must follow the pass phrase it was made from.
TEST(CriptoString, ChangingPassPhraseRekeys) {
    CipherComponent retained, fresh;
    fresh.setRetainKey(false);
    const char *phrases[] = {"rmow", "rmo", "rmow", "", "rmox", "RMOW", "r\xe9ow", "rmow"};
    for (const char *p : phrases) {
        const QString phrase = QString::fromLatin1(p);
        EXPECT_EQ(s(retained.encrypt(phrase, "34515410")), s(fresh.encrypt(phrase, "34515410")))
            << p;
    }
    EXPECT_EQ(s(retained.encrypt("rmow", "34515410")), "czZ35pxq60I=");
    EXPECT_NE(s(retained.encrypt("rmox", "34515410")), "czZ35pxq60I=");
}

// Text is 8-bit: every Latin-1 byte survives the trip, and the ciphertext has
// as many bytes as the plain text.
TEST(CriptoString, EightBitText) {
    CipherComponent cc;
    QString all;
    for (int b = 0; b < 256; ++b) all += QChar(b);
    for (const QString &plain : {all, QString::fromLatin1("S\xe3o Paulo"), QString("7")}) {
        const QString stored = cc.encrypt("rmow", plain);
        EXPECT_EQ(zlv::base64Decode(stored.toLatin1()).size(), plain.size());
        EXPECT_EQ(cc.decrypt("rmow", stored), plain) << s(plain);
    }
}

TEST(FormatarCEP, Lengths) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", "-"},
        {"70150", "70150-"},
        {"70150900", "70150-900"},
        {"7015090012", "70150-900"},
    };
    for (const auto &c : cases) EXPECT_EQ(s(zlv::FormatarCEP(QLatin1String(c.in))), c.out) << c.in;
}

// RFC 4648 section 10 for encoding; decoding by the stored values' rules.
TEST(Base64, Encode) {
    const struct {
        const char *in, *out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto &c : cases) EXPECT_EQ(zlv::base64Encode(c.in).toStdString(), c.out) << c.in;
    EXPECT_EQ(zlv::base64Encode(QByteArray("\xff\xfe\x00", 3)).toStdString(), "//4A");
    EXPECT_EQ(zlv::base64Encode(QByteArray("\xfb\xef", 2)).toStdString(), "++8=");
}

TEST(Base64, Decode) {
    const struct {
        const char *in;
        QByteArray out;
        const char *why;
    } cases[] = {
        {"", "", "empty"},
        {"Z", "", "one character"},
        {"Zm", "", "two characters"},
        {"Zm9", "", "three characters"},
        {"Zg==", "f", "one byte"},
        {"Zm8=", "fo", "two bytes"},
        {"Zm9vYmFy", "foobar", "two whole groups"},
        {"Zm9vY", "foo", "one trailing character ignored"},
        {"Zm9vYmF", "foo", "three trailing characters ignored"},
        {"Zg==Zm8=", "ffo", "= in an inner group"},
        {"Zm=vYmFy", "fbar", "= as third ends the group after one byte"},
        {"Zm9=YmFy", "fobar", "= as fourth ends the group after two bytes"},
        {"Zm=8", "f", "= as third wins over the fourth"},
        {"//4A", QByteArray("\xff\xfe\x00", 3), "high bits and zero byte"},
        {"Zm9*", "fo@", "outside the alphabet counts as 0"},
        {"\xe9\xe9\xe9\xe9", QByteArray(3, '\0'), "8-bit characters count as 0"},
        {"==AA", QByteArray(3, '\0'), "= leading a group counts as 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zlv::base64Decode(c.in).toHex().toStdString(), c.out.toHex().toStdString())
            << c.why;
}

}  // namespace
