// The CEP column cipher (SHA-1 -> Twofish -> CFB-8 -> Base64) and the CEP
// display form. One CipherComponent belongs to each screen that shows CEPs.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

namespace Botan {
class HashFunction;
}

namespace zlv {

// SHA-1 as the key set-up uses it: init, update..., final. Hashing before
// init raises "Hash not initialized".
class Sha1 {
public:
    static constexpr int kDigestBytes = 20;

    Sha1();
    ~Sha1();
    Sha1(const Sha1 &) = delete;
    Sha1 &operator=(const Sha1 &) = delete;

    void init();
    void update(const void *data, std::size_t length);
    // Writes the digest and ends the hash (init again to reuse).
    void final(unsigned char digest[kDigestBytes]);

private:
    std::unique_ptr<Botan::HashFunction> m_hash;
};

class CipherComponent {
public:
    static constexpr int kBlockBytes = 16;   // Twofish block
    static constexpr int kMaxKeyBytes = 32;  // Twofish maximum key, 256 bits

    CipherComponent();
    ~CipherComponent();  // wipes any retained key material
    CipherComponent(const CipherComponent &) = delete;
    CipherComponent &operator=(const CipherComponent &) = delete;

    // mode "C" encrypts, "D" decrypts, any other mode (case-sensitive)
    // returns data unchanged. Never raises for bad stored values.
    void CriptoString(const QString &passPhrase, const QString &data, const QString &mode,
                      QString &result);

    // CriptoString(passPhrase, stored, "D", result) for a stored value given
    // as ASCII bytes, the result's bytes (its Latin-1 characters) written to
    // out, which holds 3 * (length / 4) bytes; returns how many.
    int decryptAscii(const QString &passPhrase, const char *stored, int length, unsigned char *out);

    // Shorthand for CriptoString(passPhrase, stored, "D", result).
    QString decrypt(const QString &passPhrase, const QString &stored);
    QString encrypt(const QString &passPhrase, const QString &plain);

    // By default the key schedule and IV of the last pass phrase stay in the
    // component between calls (wiped when the phrase changes and on
    // destruction). With false, every call sets the key up and wipes it
    // afterwards; results are the same either way.
    void setRetainKey(bool retain);
    bool retainKey() const;

    // The steps CriptoString is made of, for the producer's tools and tests.
    // initKey: 1..32 bytes, zero-padded to the next Twofish key length;
    // raises "Invalid key size". Sets the IV and resets the register.
    void initKey(const unsigned char *key, std::size_t length);
    // SHA-1 of the phrase's bytes as the 160-bit key; any failure raises
    // "Unable to allocate sufficient memory for hash digest".
    void initStr(const QByteArray &passPhrase);
    // Copies the IV into the chaining register.
    void reset();
    // CFB with 8-bit feedback; in and out may be the same buffer.
    void encryptCFB8bit(const unsigned char *in, unsigned char *out, std::size_t length);
    void decryptCFB8bit(const unsigned char *in, unsigned char *out, std::size_t length);
    // Overwrites schedule, IV and register; not initialised afterwards.
    void burn();
    bool isInitialized() const;

private:
    // The key of the phrase set up (or the retained one's register reset).
    void prepare(const QString &passPhrase);

    struct State;
    std::unique_ptr<State> m_state;
};

// Characters 1-5, "-", characters 6-8; missing characters are missing.
QString FormatarCEP(const QString &decrypted);
// A stored CEP as every face shows it: decrypted with the pass phrase of
// the settings the program runs with, NNNNN-NNN; "" for an empty value.
QString shownCep(CipherComponent &cipher, const QString &stored);
// The same for the stored value's UTF-8 bytes, as the database gives them.
QString shownCep(CipherComponent &cipher, const char *stored, int length);

// Base64 as the stored values use it (see zlvCripto.cpp for the decoding rules).
QByteArray base64Encode(const QByteArray &bytes);
QByteArray base64Decode(const QByteArray &text);

}  // namespace zlv
