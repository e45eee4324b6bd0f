// Sealing and opening a record envelope of about 1 KB, beside the bare OpenSSL
// work on the same bytes (AES-256-CBC/PKCS7 plus HMAC-SHA256 over IV and
// ciphertext) written the plain way. The envelope's own cost is everything
// between the two: JSON, Base64, the checks and the wiping.

#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/vault_crypto_service.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QString>

using namespace Qt::Literals::StringLiterals;

namespace {

// 32 bytes, the key length of AES-256. The bare functions use it for both the cipher and the HMAC,
// and the service calls get the same key.
const QByteArray kKey = QByteArray::fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
// One AES block of 16 bytes. Only the bare functions read it; being fixed, it lets bareDecrypt
// open what bareEncrypt sealed without the IV being passed along.
const QByteArray kIv(16, '\x5a');

// Fills text, list and passkey fields together so that serializing has varied work to do. The
// Chinese part of the notes takes three UTF-8 bytes a character, so the byte size exceeds the
// character count.
TotpRecord sampleRecord()
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = u"Y3DgUMUcnLecxK0uVP6zZJDk"_s;
    passkey.rpId = u"accounts.example.com"_s;
    passkey.rpName = u"Example Accounts"_s;
    passkey.userHandle = u"dXNlci1oYW5kbGUtMQ"_s;
    passkey.userName = u"alice@example.com"_s;
    passkey.userDisplayName = u"Alice Example"_s;
    passkey.privateKey = u"MIGGCdPPNWKPMzaHUM50QsTWIQwWGB46VyKHQP9przCKQBFsr5j6g7ZaazA6e3M9iGN3EXKyMLt"_s;
    passkey.createdAt = u"2024-05-01T10:00:00.000Z"_s;
    return TotpRecord().copyWith({
        .id = 1234,
        .name = u"alice@example.com"_s,
        .issuer = u"Example"_s,
        .secret = u"JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"_s,
        .digits = 6,
        .period = 30,
        .algorithm = TotpAlgorithm::sha256,
        .iconKey = u"example"_s,
        .isFavorite = true,
        .password = u"correct horse battery staple 42!"_s,
        .websiteUrl = u"https://accounts.example.com/login"_s,
        .notes = u"Recovery codes are in the safe. 备用码在保险箱里。 Second factor moved to this app in May."_s,
        .folder = u"Work"_s,
        .customFields =
            QList<VaultCustomField>{{u"f1"_s, u"PIN"_s, u"4711"_s, VaultCustomFieldType::hidden},
                                    {u"f2"_s, u"Support"_s, u"https://help.example.com"_s, VaultCustomFieldType::url},
                                    {u"f3"_s, u"Account number"_s, u"00-1234-5678-90"_s}},
        .passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)},
    });
}

// Built on the first call and shared afterwards, so the benchmarks all seal the same record and
// later iterations don't pay for building it.
const TotpRecord &record()
{
    static const TotpRecord value = sampleRecord();
    return value;
}

// The serialized record, kept for the whole run. It is the plaintext of the bare and bytes
// benchmarks, and its size is the byte count behind every throughput figure here, which keeps
// those figures comparable.
const QByteArray &envelopeBytes()
{
    static const QByteArray bytes = RecordEnvelope::serialize(record()).toByteArray();
    return bytes;
}

// The plain way: the legacy cipher getter and the one-shot HMAC.
QByteArray bareEncrypt(const QByteArray &plaintext, QByteArray &macOut)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // PKCS7 adds 1 to 16 bytes, so 16 spare bytes are enough: 1000 bytes become 1008, and 1008
    // become 1024.
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(kKey.constData()),
                       reinterpret_cast<const unsigned char *>(kIv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(plaintext.constData()), int(plaintext.size()));
    // Writes the last padded block behind the n bytes already there. For 1000 bytes the update
    // gives 992 and this call 16, so the truncation below keeps 1008.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    // The MAC is taken over the ciphertext, not the plaintext, with the IV in front. bareDecrypt
    // must join the two in the same order or its check fails.
    const QByteArray macInput = kIv + out;
    // HMAC writes through a raw pointer, so the buffer needs its full 32 bytes, the SHA-256 digest
    // size, beforehand.
    macOut.resize(32);
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), kKey.constData(), int(kKey.size()),
         reinterpret_cast<const unsigned char *>(macInput.constData()), size_t(macInput.size()),
         reinterpret_cast<unsigned char *>(macOut.data()), &macLength);
    return out;
}

// Recomputes the MAC first and decrypts only if it matches; a mismatch returns an empty array. The
// mac must hold at least 32 bytes, because the comparison reads that many whatever its size.
QByteArray bareDecrypt(const QByteArray &ciphertext, const QByteArray &mac)
{
    const QByteArray macInput = kIv + ciphertext;
    unsigned char expected[32];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), kKey.constData(), int(kKey.size()),
         reinterpret_cast<const unsigned char *>(macInput.constData()), size_t(macInput.size()), expected, &macLength);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
    if (CRYPTO_memcmp(expected, mac.constData(), 32) != 0) return {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // With padding on, OpenSSL asks for room of one block beyond the input, although the plaintext
    // ends up shorter than the ciphertext.
    QByteArray out(ciphertext.size() + 16, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(kKey.constData()),
                       reinterpret_cast<const unsigned char *>(kIv.constData()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(ciphertext.constData()), int(ciphertext.size()));
    // The update holds back the last block until its padding can be removed here. For 1008 bytes
    // of ciphertext it gives 992, and this call adds the remaining 8 of 1000.
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    return out;
}

// The baseline for sealing: cipher and HMAC on bytes that are already serialized. DoNotOptimize
// keeps the compiler from dropping a result nobody reads.
void BM_BareSeal(benchmark::State &state)
{
    QByteArray mac;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareEncrypt(envelopeBytes(), mac));
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

// The same with the fresh random IV that every real seal draws.
void BM_BareSealWithRandomIv(benchmark::State &state)
{
    QByteArray mac;
    unsigned char iv[16];
    for (auto _ : state) {
        // The drawn bytes are timed but not handed on: bareEncrypt still uses kIv. The gap to
        // BM_BareSeal is therefore the price of the draw alone.
        RAND_bytes(iv, sizeof iv);
        benchmark::DoNotOptimize(iv);
        benchmark::DoNotOptimize(bareEncrypt(envelopeBytes(), mac));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

// Starts from the record object, whereas BM_BytesSeal starts from finished bytes; comparing the
// two shows what the record form adds.
void BM_RecordEnvelopeSeal(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultCryptoService::instance().encryptRecord(record(), kKey));
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

void BM_BytesSeal(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultCryptoService::instance().encryptBytes(envelopeBytes(), kKey));
    // Counts plaintext bytes, not the longer sealed text.
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

void BM_BareOpen(benchmark::State &state)
{
    QByteArray mac;
    // Sealed once before the loop, so only the opening is timed; the MAC it leaves in mac is the
    // one each iteration checks.
    const QByteArray ciphertext = bareEncrypt(envelopeBytes(), mac);
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDecrypt(ciphertext, mac));
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

void BM_RecordEnvelopeOpen(benchmark::State &state)
{
    // Holds just the id, the same 1234 as in sampleRecord, and the sealed payload, so the name,
    // secret and other fields have to come out of the envelope.
    const TotpRecord sealed = TotpRecord().copyWith(
        {.id = 1234, .encryptedPayload = VaultCryptoService::instance().encryptRecord(record(), kKey)});
    for (auto _ : state) {
        RecordDecryptResult result = VaultCryptoService::instance().decryptRecordWithStatus(sealed, kKey);
        // A failed open could return early and look fast, so it is reported as an error instead of
        // a time.
        if (!result.success) state.SkipWithError("record envelope did not open");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

void BM_BytesOpen(benchmark::State &state)
{
    // Sealing stays outside the loop here too, so every iteration opens the same string.
    const QString sealed = VaultCryptoService::instance().encryptBytes(envelopeBytes(), kKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultCryptoService::instance().decryptBytes(sealed, kKey));
    state.SetBytesProcessed(int64_t(state.iterations()) * envelopeBytes().size());
}

} // namespace

// Benchmarks run in the order they are registered: the four that seal, then the three that open,
// each group led by its bare baseline.
BENCHMARK(BM_BareSeal);
BENCHMARK(BM_BareSealWithRandomIv);
BENCHMARK(BM_RecordEnvelopeSeal);
BENCHMARK(BM_BytesSeal);
BENCHMARK(BM_BareOpen);
BENCHMARK(BM_RecordEnvelopeOpen);
BENCHMARK(BM_BytesOpen);

BENCHMARK_MAIN();
