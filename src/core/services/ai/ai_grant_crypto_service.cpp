/*
 * Encrypts selected fields of one record so that only the holder of the agent's private key can
 * read them, and scores records against a requested domain. Sealing runs in a fixed order: check
 * the agent's point, generate a fresh key pair, derive the shared AES key, build the JSON payload,
 * encrypt it and wrap the result with the sender's public key. Ranking is separate from this:
 * domainScore rates one record, scoreRecordsForDomain adds the account hint and sorts, and the
 * match and preselection methods read that sorted list. No state is kept between calls, and crypto
 * failures surface as FormatException.
 */
#include "core/services/ai/ai_grant_crypto_service.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_read.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"
#include "core/utils/totp_generator.h"

#include <QUrl>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct CtxFree
{
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
// Zeroes the number before freeing it, because the BIGNUMs held here are private scalars.
struct BnFree
{
    void operator()(BIGNUM *p) const { BN_clear_free(p); }
};
struct BldFree
{
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree
{
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// OpenSSL's name for P-256. Import and generation share it, as ECDH needs both keys on the same
// curve.
constexpr char kGroup[] = "prime256v1";

FormatException invalidKey()
{
    return FormatException(
        AppLocaleState::pick(u"无效的 AI 临时公钥格式"_s, u"Invalid AI ephemeral public key format."_s));
}

FormatException cryptoFailure()
{
    return FormatException(AppLocaleState::pick(u"AI 授权加密失败"_s, u"Sealing the AI grant failed."_s));
}

// A public key from an encoded point; refuses points off the curve.
Pkey publicKeyFromPoint(QByteArrayView point)
{
    // An uncompressed point is 1 prefix byte plus X and Y, 1 + 32 + 32 = 65; a compressed one is 1
    // + 32 = 33, its prefix giving the parity of Y. Other encodings, including the one-byte point
    // at infinity, are refused.
    const bool shapeOk =
        (point.size() == 65 && point[0] == 0x04) || (point.size() == 33 && (point[0] == 0x02 || point[0] == 0x03));
    if (!shapeOk) throw invalidKey();
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    // The builder refers to the caller's bytes until it is turned into parameters below, so the
    // point must stay alive until then.
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                          static_cast<size_t>(point.size())))
        throw cryptoFailure();
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *raw = nullptr;
    // From here a failure most likely comes from the given bytes, so it is reported as a bad key
    // and not as a crypto failure.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        throw invalidKey();
    Pkey key(raw);
    Ctx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Explicitly validates the imported key, so that the private scalar is never combined with a
    // point outside the curve's group.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) throw invalidKey();
    return key;
}

// Reads the scalar as a big-endian number and makes a key without a public half, which is enough
// for its one use as the own side of the derivation.
Pkey privateKeyFromScalar(QByteArrayView scalar)
{
    std::unique_ptr<BIGNUM, BnFree> bn(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.data()), static_cast<int>(scalar.size()), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bn || !bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, bn.get()))
        throw cryptoFailure();
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) <= 0)
        throw cryptoFailure();
    return Pkey(raw);
}

// A missing text becomes an empty one, so callers need only one emptiness test before comparing.
QString lowerTrimmed(const std::optional<QString> &text)
{
    return text ? TextUtils::trimmed(*text).toLower() : QString();
}

QString withoutWww(const QString &host)
{
    return host.startsWith(u"www."_s) ? host.mid(4) : host;
}

QString recordHost(const TotpRecord &record)
{
    if (TextUtils::isBlank(record.websiteUrl())) return {};
    const QString url = TextUtils::trimmed(*record.websiteUrl());
    const QUrl parsed(url, QUrl::StrictMode);
    const QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
    return withoutWww(host.toLower());
}

int domainScore(const TotpRecord &record, const QString &domain, const QString &bare)
{
    const QString host = recordHost(record);
    const QString issuer = lowerTrimmed(record.issuer());
    const QString name = lowerTrimmed(record.name());
    // An agent's domain without a dot ("a", "go") is no site name: as a
    // substring it would match nearly every record.
    const bool dotted = bare.contains(u'.');
    if (!host.isEmpty() && (host == domain || host == bare)) return 100;
    // Accepts a subdomain in either direction: "accounts.google.com" and "google.com" match each
    // other. The added dot stops "notgoogle.com" from matching "google.com".
    if (!host.isEmpty() && (host.endsWith(u'.' + bare) || bare.endsWith(u'.' + host))) return 80;
    if (!issuer.isEmpty() && (issuer == bare || issuer == domain)) return 70;
    if (dotted && issuer.contains(bare)) return 50;
    const QString firstLabel = bare.section(u'.', 0, 0);
    // For "github.com" the first label is "github", so the issuer "GitHub Inc" scores 50 although
    // it lacks the full domain. With "go.dev" the label has two letters and is skipped, as it
    // would occur inside many unrelated names.
    if (dotted && firstLabel.size() >= 3 && issuer.contains(firstLabel)) return 50;
    if (dotted && name.contains(bare)) return 30;
    return 0;
}

} // namespace

AiGrantCryptoService &AiGrantCryptoService::instance()
{
    static AiGrantCryptoService service;
    return service;
}

EphemeralEcKeyPair AiGrantCryptoService::generateEphemeralKeyPair() const
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroup));
    if (!key) throw cryptoFailure();
    unsigned char point[65];
    // The buffer fits exactly one uncompressed point, and any other length is an error, because
    // the sender key is documented as 65 bytes.
    size_t pointLength = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLength) != 1 ||
        pointLength != 65)
        throw cryptoFailure();
    BIGNUM *rawScalar = nullptr;
    // OpenSSL allocates the number as the pointer is null; it belongs to this function and is
    // handed to the wiping owner at once.
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1) throw cryptoFailure();
    std::unique_ptr<BIGNUM, BnFree> scalar(rawScalar);
    EphemeralEcKeyPair pair;
    pair.privateKey = SecureBytes(32);
    // Pads on the left to a fixed width. A scalar whose top byte is zero needs only 31 bytes, and
    // would otherwise break the 32-byte format.
    if (BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char *>(pair.privateKey.data()), 32) != 32)
        throw cryptoFailure();
    pair.senderPubKey = StrictBase64::encode(QByteArrayView(reinterpret_cast<const char *>(point), 65));
    return pair;
}

SecureBytes AiGrantCryptoService::deriveSharedAesKey(QByteArrayView agentPoint, QByteArrayView privateScalar) const
{
    const Pkey peer = publicKeyFromPoint(agentPoint);
    const Pkey own = privateKeyFromScalar(privateScalar);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    size_t length = 0;
    // The derivation is called twice: here with a null buffer to learn the size, then with a
    // buffer of that size. The upper bound of 32 keeps the offset in the copy below from going
    // negative.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &length) <= 0 || length == 0 || length > 32)
        throw cryptoFailure();
    // OpenSSL writes X at the field size already; the padding keeps the 32
    // bytes fixed should a shorter secret ever come back.
    SecureBytes shared(32);
    SecureBytes x(static_cast<qsizetype>(length));
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(x.data()), &length) <= 0) throw cryptoFailure();
    // Right-aligns the secret: a length of 31 would start at index 1 and leave a leading zero
    // byte, the same value in big-endian form.
    std::copy(x.data(), x.data() + length, shared.data() + (32 - length));
    const std::string_view label = CryptoConstants::kAiGrantKeyLabel;
    // Holds the 32 secret bytes followed directly by the label, with no separator or length. The
    // agent must hash the same sequence to reach the same key.
    SecureBytes input(shared.size() + static_cast<qsizetype>(label.size()));
    std::copy(shared.data(), shared.data() + shared.size(), input.data());
    std::copy(label.begin(), label.end(), input.data() + shared.size());
    SecureBytes key(32);
    SHA256(reinterpret_cast<const unsigned char *>(input.data()), static_cast<size_t>(input.size()),
           reinterpret_cast<unsigned char *>(key.data()));
    return key;
}

Json AiGrantCryptoService::buildGrantPayload(const TotpRecord &record, const QStringList &scopes,
                                             const QDateTime &now) const
{
    // Scopes are trimmed once here and compared exactly afterwards. Unknown scopes add nothing to
    // the payload, and duplicates have no effect.
    QStringList wanted;
    for (const QString &scope : scopes)
        wanted.append(TextUtils::trimmed(scope));
    Json payload = Json::object();
    payload["issuer"] = toUtf8(record.issuerOrName());
    payload["issuedAt"] = toUtf8(IsoDateTime::format(now.toUTC()));
    if (wanted.contains(u"account"_s)) payload["account"] = toUtf8(TextUtils::trimmed(record.name()));
    // A requested password or note that the record lacks is sent as an empty string, so the key is
    // present whenever its scope was asked for.
    if (wanted.contains(u"password"_s)) payload["password"] = toUtf8(record.password().value_or(QString()));
    if (wanted.contains(u"notes"_s)) payload["notes"] = toUtf8(record.notes().value_or(QString()));
    // No code is handed out for a record whose code the app cannot compute exactly.
    if (wanted.contains(u"totp_code"_s) && record.hasTotp() && record.codeShownHere()) {
        payload["totp_code"] = toUtf8(generateTotpCode(record, now));
        // Uses the same instant as the code above; reading the clock again could cross a period
        // boundary and pair an old code with the new period's seconds.
        payload["totp_valid_for_seconds"] = remainingSecondsForPeriod(record.period(), now);
    }
    return payload;
}

QString AiGrantCryptoService::sealGrantBundle(const QString &agentPubKey, const TotpRecord &record,
                                              const QStringList &scopes, std::optional<QDateTime> now) const
{
    QByteArray point;
    try {
        point = StrictBase64::decode(TextUtils::trimmed(agentPubKey));
    } catch (const FormatException &) {
        // A decoding error is replaced, so bad Base64 and a bad point give the user the same
        // message.
        throw invalidKey();
    }
    publicKeyFromPoint(point); // refuse before anything is generated

    const EphemeralEcKeyPair pair = generateEphemeralKeyPair();
    const SecureBytes key = deriveSharedAesKey(point, pair.privateKey.view());
    const Json payload = buildGrantPayload(record, scopes, now.value_or(QDateTime::currentDateTimeUtc()));
    std::string json = payload.dump();
    SecureBytes plain(QByteArrayView(json.data(), static_cast<qsizetype>(json.size())));
    // The dumped text holds the secrets in an ordinary string that does not wipe itself, so it is
    // overwritten once copied. OPENSSL_cleanse is used because a plain memset on memory not read
    // again may be optimised away.
    OPENSSL_cleanse(json.data(), json.size());
    const QString ciphertext = VaultCryptoService::instance().encryptBytes(plain.view(), key.view());

    Json bundle = Json::object();
    bundle["v"] = 1;
    bundle["alg"] = "ECDH-P256+AES256-CBC-HMAC";
    // The agent needs this public key, together with its own private key, to derive the same AES
    // key. The sender's private scalar is dropped when this call ends.
    bundle["senderPubKey"] = toUtf8(pair.senderPubKey);
    bundle["ciphertext"] = toUtf8(ciphertext);
    const std::string text = bundle.dump();
    return StrictBase64::encode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QList<AiGrantCryptoService::ScoredRecord>
AiGrantCryptoService::scoreRecordsForDomain(const QList<TotpRecord> &records, const QString &targetDomain,
                                            const std::optional<QString> &accountHint) const
{
    QList<ScoredRecord> out;
    const QString domain = TextUtils::trimmed(targetDomain).toLower();
    // Without this, an empty domain would equal other empty or missing fields and give meaningless
    // scores.
    if (domain.isEmpty()) return out;
    const QString bare = withoutWww(domain);
    const QString hint = lowerTrimmed(accountHint);
    for (const TotpRecord &record : records) {
        if (!record.isValid() || record.isArchived()) continue;
        const int base = domainScore(record, domain, bare);
        // The hint only reorders records that match the domain; a matching account name alone
        // never brings a record in.
        if (base <= 0) continue;
        int score = base;
        if (!hint.isEmpty()) {
            const QString name = lowerTrimmed(record.name());
            if (name == hint)
                score += 50;
            else if (name.contains(hint) || hint.contains(name))
                score += 25;
        }
        // The base is kept beside the total so that preselection can ignore the hint. An issuer
        // match of 50 with an exact account name totals 100, yet its base stays 50.
        out.append({record, score, base});
    }
    // Equal totals keep the order of the given list, so the result is the same on each run.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScoredRecord &a, const ScoredRecord &b) { return a.score > b.score; });
    return out;
}

QList<TotpRecord> AiGrantCryptoService::matchRecordsForDomain(const QList<TotpRecord> &records,
                                                              const QString &targetDomain,
                                                              const std::optional<QString> &accountHint) const
{
    QList<TotpRecord> out;
    for (const ScoredRecord &scored : scoreRecordsForDomain(records, targetDomain, accountHint))
        out.append(scored.record);
    return out;
}

std::optional<TotpRecord> AiGrantCryptoService::preselectedRecord(const QList<TotpRecord> &records,
                                                                  const QString &targetDomain,
                                                                  const std::optional<QString> &accountHint) const
{
    // A bare word or a letter or two names no site: any record would match it
    // by chance, and the user would share one they never chose.
    const QString target = targetDomain.trimmed();
    if (target.size() <= 2 || !target.contains(u'.')) return std::nullopt;
    const QList<ScoredRecord> scored = scoreRecordsForDomain(records, targetDomain, accountHint);
    // The list is ordered by total, so the first entry may be a weak one. With A at base 50 and
    // total 100, and B at base 80 and total 80, A is passed over and B is returned.
    for (const ScoredRecord &candidate : scored)
        if (candidate.domainScore >= kStrongMatchScore) return candidate.record;
    return std::nullopt;
}
