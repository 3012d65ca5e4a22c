// The CEP column cipher and the CEP display form.
//
// Stored CEPs are Base64(CFB-8(Twofish, key = SHA-1(pass phrase), IV = E(0))).
// The producer's values must decrypt bit for bit, so every step here follows
// that composition exactly; only the primitives (SHA-1, the Twofish block)
// come from Botan. CFB-8 and Base64 are ours because their details are part
// of the stored format.
#include "zlvCripto.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <botan/secmem.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "zlvError.h"
#include "zlvSettings.h"

namespace zlv {

namespace {

constexpr char kCipherNotInitialized[] = "Cipher not initialized";
constexpr char kHashNotInitialized[] = "Hash not initialized";
constexpr char kInvalidKeySize[] = "Invalid key size";
constexpr char kHashDigestFailure[] = "Unable to allocate sufficient memory for hash digest";

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of each byte. "=" and bytes outside the alphabet count as 0:
// decoding never fails, and "=" only matters by where it stands.
constexpr std::array<unsigned char, 256> makeDecodeTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<unsigned char, 256> kDecode = makeDecodeTable();

// Decodes whole groups of four; up to three trailing characters are ignored.
// "=" as third character ends a group after one byte, as fourth after two,
// in any group. out must hold 3 * (length / 4) bytes. Returns bytes written.
template <typename Char, typename ToByte>
int decodeBase64(const Char *text, int length, unsigned char *out, ToByte toByte) {
    int n = 0;
    for (int g = 0; g + 4 <= length; g += 4) {
        const unsigned char c3 = toByte(text[g + 2]);
        const unsigned char c4 = toByte(text[g + 3]);
        const unsigned v1 = kDecode[toByte(text[g])];
        const unsigned v2 = kDecode[toByte(text[g + 1])];
        const unsigned v3 = kDecode[c3];
        const unsigned v4 = kDecode[c4];
        out[n++] = static_cast<unsigned char>((v1 << 2) | (v2 >> 4));
        if (c3 == '=') continue;
        out[n++] = static_cast<unsigned char>((v2 << 4) | (v3 >> 2));
        if (c4 == '=') continue;
        out[n++] = static_cast<unsigned char>((v3 << 6) | v4);
    }
    return n;
}

// The byte QString::toLatin1 gives for one character.
inline unsigned char latin1Byte(QChar c) {
    return c.unicode() > 0xff ? '?' : static_cast<unsigned char>(c.unicode());
}

}  // namespace

// ---------------------------------------------------------------- Sha1

Sha1::Sha1() = default;
Sha1::~Sha1() = default;

void Sha1::init() {
    m_hash = Botan::HashFunction::create_or_throw("SHA-1");
}

void Sha1::update(const void *data, std::size_t length) {
    if (!m_hash) throw Error(QString::fromLatin1(kHashNotInitialized));
    m_hash->update(static_cast<const uint8_t *>(data), length);
}

void Sha1::final(unsigned char digest[kDigestBytes]) {
    if (!m_hash) throw Error(QString::fromLatin1(kHashNotInitialized));
    m_hash->final(digest);
    m_hash.reset();
}

// ---------------------------------------------------------------- CipherComponent

struct CipherComponent::State {
    std::unique_ptr<Botan::BlockCipher> twofish;
    bool initialized = false;
    unsigned char iv[kBlockBytes] = {};
    unsigned char reg[kBlockBytes] = {};
    bool retain = true;
    // The pass phrase whose schedule is retained; key material too, so it is
    // wiped with the schedule.
    Botan::secure_vector<uint8_t> phrase;
    bool hasPhrase = false;

    bool holds(const QString &passPhrase) const {
        if (!initialized || !hasPhrase) return false;
        if (static_cast<std::size_t>(passPhrase.size()) != phrase.size()) return false;
        const QChar *p = passPhrase.constData();
        for (std::size_t i = 0; i < phrase.size(); ++i)
            if (latin1Byte(p[i]) != phrase[i]) return false;
        return true;
    }

    void forgetPhrase() {
        Botan::secure_scrub_memory(phrase.data(), phrase.size());
        phrase.clear();
        hasPhrase = false;
    }

    void requireInit() const {
        if (!initialized) throw Error(QString::fromLatin1(kCipherNotInitialized));
    }

    // One byte at a time: encrypt the register, XOR its first byte, shift
    // left and feed the ciphertext byte in. The input byte is read before
    // the output is written so in == out works.
    void cfb8(const unsigned char *in, unsigned char *out, std::size_t length, bool decrypting) {
        requireInit();
        if (decrypting && length <= kBatchBytes) {
            decryptBatch(in, out, length);
            return;
        }
        unsigned char block[kBlockBytes];
        for (std::size_t i = 0; i < length; ++i) {
            twofish->encrypt(reg, block);
            const unsigned char inByte = in[i];
            const unsigned char outByte = inByte ^ block[0];
            out[i] = outByte;
            std::memmove(reg, reg + 1, kBlockBytes - 1);
            reg[kBlockBytes - 1] = decrypting ? inByte : outByte;
        }
        Botan::secure_scrub_memory(block, sizeof block);
    }

    // Decrypting, every register the loop above encrypts is known at the
    // start: the register followed by the ciphertext, moved on one byte a
    // step. A short value (a stored CEP is 8 bytes) has them all encrypted
    // in one call, which the cipher interleaves.
    static constexpr std::size_t kBatchBytes = 32;
    void decryptBatch(const unsigned char *in, unsigned char *out, std::size_t length) {
        unsigned char stream[kBlockBytes + kBatchBytes];
        unsigned char blocks[kBatchBytes * kBlockBytes] = {};
        std::memcpy(stream, reg, kBlockBytes);
        std::memcpy(stream + kBlockBytes, in, length);  // before out, which may be in
        for (std::size_t i = 0; i < length; ++i)
            std::memcpy(blocks + i * kBlockBytes, stream + i, kBlockBytes);
        twofish->encrypt_n(blocks, blocks, length);
        for (std::size_t i = 0; i < length; ++i)
            out[i] = stream[kBlockBytes + i] ^ blocks[i * kBlockBytes];
        std::memcpy(reg, stream + length, kBlockBytes);
        Botan::secure_scrub_memory(blocks, length * kBlockBytes);
        Botan::secure_scrub_memory(stream, kBlockBytes + length);
    }
};

CipherComponent::CipherComponent() : m_state(std::make_unique<State>()) {
    // Botan's Twofish builds its fixed tables once per process.
    m_state->twofish = Botan::BlockCipher::create_or_throw("Twofish");
    std::memset(m_state->iv, 0, kBlockBytes);
    std::memset(m_state->reg, 0, kBlockBytes);
}

CipherComponent::~CipherComponent() {
    burn();
}

void CipherComponent::setRetainKey(bool retain) {
    m_state->retain = retain;
    if (!retain) burn();
}

bool CipherComponent::retainKey() const {
    return m_state->retain;
}

bool CipherComponent::isInitialized() const {
    return m_state->initialized;
}

void CipherComponent::initKey(const unsigned char *key, std::size_t length) {
    if (m_state->initialized) burn();
    if (length == 0 || length > static_cast<std::size_t>(kMaxKeyBytes))
        throw Error(QString::fromLatin1(kInvalidKeySize));
    m_state->initialized = true;

    // Twofish pads a short key with zeros to the next of 128/192/256 bits;
    // Botan accepts only those lengths, so the padding is done here.
    const std::size_t padded = length <= 16 ? 16 : length <= 24 ? 24 : 32;
    Botan::secure_vector<uint8_t> k(padded, 0);
    std::memcpy(k.data(), key, length);
    m_state->twofish->set_key(k);  // k is zeroed when it goes out of scope

    std::memset(m_state->iv, 0, kBlockBytes);
    m_state->twofish->encrypt(m_state->iv);
    reset();
}

void CipherComponent::initStr(const QByteArray &passPhrase) {
    try {
        Sha1 hash;
        hash.init();
        hash.update(passPhrase.constData(), static_cast<std::size_t>(passPhrase.size()));
        unsigned char digest[Sha1::kDigestBytes];
        hash.final(digest);
        // min(256-bit maximum key, 160-bit digest): the whole digest.
        const std::size_t keyBytes =
            std::min<std::size_t>(kMaxKeyBytes, static_cast<std::size_t>(Sha1::kDigestBytes));
        struct Scrub {
            unsigned char *p;
            ~Scrub() { Botan::secure_scrub_memory(p, Sha1::kDigestBytes); }
        } scrub{digest};
        initKey(digest, keyBytes);
    } catch (...) {
        throw Error(QString::fromLatin1(kHashDigestFailure));
    }
}

void CipherComponent::reset() {
    m_state->requireInit();
    std::memcpy(m_state->reg, m_state->iv, kBlockBytes);
}

void CipherComponent::encryptCFB8bit(const unsigned char *in, unsigned char *out,
                                     std::size_t length) {
    m_state->cfb8(in, out, length, false);
}

void CipherComponent::decryptCFB8bit(const unsigned char *in, unsigned char *out,
                                     std::size_t length) {
    m_state->cfb8(in, out, length, true);
}

void CipherComponent::burn() {
    State &s = *m_state;
    s.twofish->clear();  // Botan zeroes the round keys and S-boxes
    // secure_scrub_memory, unlike memset, is not dropped as a dead store.
    Botan::secure_scrub_memory(s.iv, kBlockBytes);
    Botan::secure_scrub_memory(s.reg, kBlockBytes);
    s.forgetPhrase();
    s.initialized = false;
}

namespace {

// Whatever happens while a value is coded, the register goes back to the IV
// and, when nothing is retained, the key material is wiped before return.
struct CodingCleanUp {
    CipherComponent *c;
    ~CodingCleanUp() {
        // Neither step throws once the key is set up; a destructor must not
        // let an exception out all the same.
        try {
            if (!c->isInitialized()) return;
            c->reset();
            if (!c->retainKey()) c->burn();
        } catch (...) {
        }
    }
};

}  // namespace

void CipherComponent::prepare(const QString &passPhrase) {
    State &s = *m_state;
    if (!s.retain || !s.holds(passPhrase)) {
        const QByteArray phrase = passPhrase.toLatin1();
        initStr(phrase);
        if (s.retain) {
            s.phrase.assign(phrase.constBegin(), phrase.constEnd());
            s.hasPhrase = true;
        }
    } else {
        reset();
    }
}

void CipherComponent::CriptoString(const QString &passPhrase, const QString &data,
                                   const QString &mode, QString &result) {
    const bool encrypting = mode == QLatin1String("C");
    if (!encrypting && mode != QLatin1String("D")) {
        result = data;
        return;
    }
    prepare(passPhrase);
    const CodingCleanUp cleanUp{this};

    if (encrypting) {
        QByteArray bytes = data.toLatin1();
        auto *p = reinterpret_cast<unsigned char *>(bytes.data());
        encryptCFB8bit(p, p, static_cast<std::size_t>(bytes.size()));
        result = QString::fromLatin1(base64Encode(bytes));
        return;
    }

    // Decrypt: stored CEPs are 12 characters, so a small stack buffer saves
    // an allocation per grid cell.
    const int length = data.size();
    const int maxBytes = 3 * (length / 4);
    unsigned char small[48];
    QByteArray large;
    unsigned char *buf = small;
    if (maxBytes > static_cast<int>(sizeof small)) {
        large.resize(maxBytes);
        buf = reinterpret_cast<unsigned char *>(large.data());
    }
    const int n = decodeBase64(data.constData(), length, buf, latin1Byte);
    decryptCFB8bit(buf, buf, static_cast<std::size_t>(n));
    result = QString::fromLatin1(reinterpret_cast<const char *>(buf), n);
}

int CipherComponent::decryptAscii(const QString &passPhrase, const char *stored, int length,
                                  unsigned char *out) {
    prepare(passPhrase);
    const CodingCleanUp cleanUp{this};
    const int n =
        decodeBase64(stored, length, out, [](char c) { return static_cast<unsigned char>(c); });
    decryptCFB8bit(out, out, static_cast<std::size_t>(n));
    return n;
}

QString CipherComponent::decrypt(const QString &passPhrase, const QString &stored) {
    QString result;
    CriptoString(passPhrase, stored, QStringLiteral("D"), result);
    return result;
}

QString CipherComponent::encrypt(const QString &passPhrase, const QString &plain) {
    QString result;
    CriptoString(passPhrase, plain, QStringLiteral("C"), result);
    return result;
}

// ---------------------------------------------------------------- free functions

QString FormatarCEP(const QString &decrypted) {
    const QStringView digits(decrypted);
    const QStringView first = digits.left(5), last = digits.mid(5, 3);
    QString shown;
    shown.reserve(first.size() + 1 + last.size());
    shown.append(first).append(QLatin1Char('-')).append(last);
    return shown;
}

QString shownCep(CipherComponent &cipher, const QString &stored) {
    if (stored.isEmpty()) return QString();
    return FormatarCEP(cipher.decrypt(hasSettings() ? settings().passPhrase : QString(), stored));
}

QString shownCep(CipherComponent &cipher, const char *stored, int length) {
    if (length <= 0) return QString();
    // The bytes stand for the characters only when they are ASCII, and the
    // buffer holds a stored CEP's bytes; anything else as text.
    unsigned char buf[48];
    bool ascii = 3 * (length / 4) <= static_cast<int>(sizeof buf);
    for (int i = 0; ascii && i < length; ++i) ascii = static_cast<unsigned char>(stored[i]) < 0x80;
    if (!ascii) return shownCep(cipher, QString::fromUtf8(stored, length));
    const int n =
        cipher.decryptAscii(hasSettings() ? settings().passPhrase : QString(), stored, length, buf);
    // FormatarCEP of the bytes as Latin-1 characters.
    const int first = std::min(n, 5), last = std::clamp(n - 5, 0, 3);
    QString shown(first + 1 + last, Qt::Uninitialized);
    QChar *p = shown.data();
    for (int i = 0; i < first; ++i) *p++ = QLatin1Char(static_cast<char>(buf[i]));
    *p++ = QLatin1Char('-');
    for (int i = 0; i < last; ++i) *p++ = QLatin1Char(static_cast<char>(buf[5 + i]));
    Botan::secure_scrub_memory(buf, sizeof buf);
    return shown;
}

QByteArray base64Encode(const QByteArray &bytes) {
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    QByteArray out;
    out.reserve(4 * qsizetype((n + 2) / 3));
    int i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(kAlphabet[(v >> 6) & 63]);
        out.append(kAlphabet[v & 63]);
    }
    if (n - i == 1) {
        const unsigned v = in[i] << 16;
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (n - i == 2) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(kAlphabet[(v >> 6) & 63]);
        out.append('=');
    }
    return out;
}

QByteArray base64Decode(const QByteArray &text) {
    QByteArray out(3 * (text.size() / 4), Qt::Uninitialized);
    const int n = decodeBase64(text.constData(), static_cast<int>(text.size()),
                               reinterpret_cast<unsigned char *>(out.data()),
                               [](char c) { return static_cast<unsigned char>(c); });
    out.truncate(n);
    return out;
}

}  // namespace zlv
