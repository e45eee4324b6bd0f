/*
 * Turns scanned or pasted text into the fields of a one-time-password account. readOtpAuthUrl
 * trims the text, takes it as a bare secret if it has no link prefix and looks like one, and
 * otherwise splits it as a URL: first the query, then the label in the path. It keeps odd digit
 * counts, periods and hashes as they were read; parseOtpAuthUrl calls it and then refuses what the
 * import rules do not accept. Refusals leave as FormatException with a message in the current
 * language.
 */
#include "core/utils/otp_auth_parser.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_types.h"
#include "core/utils/text_utils.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

QString defaultName()
{
    return AppLocaleState::pick(u"两步验证凭据"_s, u"2FA Account"_s);
}

// Being [[noreturn]], a call ends the path, so the code after a failed check needs no return or
// else branch.
[[noreturn]] void fail(const QString &zh, const QString &en)
{
    throw FormatException(AppLocaleState::pick(zh, en));
}

[[noreturn]] void failInvalidCode()
{
    fail(u"未识别到有效的两步验证 (TOTP) 二维码，请扫描包含 otpauth:// 的有效两步验证二维码"_s,
         u"Invalid 2FA QR code. Please scan a valid otpauth:// TOTP QR code."_s);
}

// Expects upper case with padding already removed, since "a" and "=" are both refused. Empty text
// passes, so the caller has to check the length itself.
bool isBase32Letters(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7'))) return false;
    }
    return true;
}

// A query value as an HTML form writes it: "+" is a space, %XX are UTF-8 bytes.
// Bytes that are not UTF-8 become replacement characters, which a secret then
// fails on when it is decoded.
QString formDecode(QByteArrayView encoded)
{
    QByteArray bytes = encoded.toByteArray();
    // The plus signs must go before the escapes are decoded: "a%2Bb+c" becomes "a+b c", while the
    // other order would also turn the escaped plus into a space.
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// An unset field means the parameter was absent, and an empty string that it was there without a
// value. integerParameter relies on this: no "digits" gives the default, but "digits=" gives 0.
struct QueryParameters
{
    std::optional<QString> secret;
    std::optional<QString> issuer;
    std::optional<QString> digits;
    std::optional<QString> period;
    std::optional<QString> algorithm;
};

// The first occurrence of each parameter counts.
QueryParameters readQuery(const QByteArray &query)
{
    QueryParameters params;
    const QByteArrayView all(query);
    // The bound is inclusive, so an empty query or one ending in "&" makes a last pass with an
    // empty pair, which is skipped. Then start is size + 1 and the loop ends.
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = all.indexOf('&', start);
        if (end < 0) end = all.size();
        const QByteArrayView pair = all.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        // The key is decoded too, so an escaped spelling still matches. The comparison is
        // case-sensitive: "Secret" finds no slot and is ignored.
        const QString key = formDecode(eq < 0 ? pair : pair.first(eq));
        std::optional<QString> *slot = nullptr;
        if (key == "secret"_L1)
            slot = &params.secret;
        else if (key == "issuer"_L1)
            slot = &params.issuer;
        else if (key == "digits"_L1)
            slot = &params.digits;
        else if (key == "period"_L1)
            slot = &params.period;
        else if (key == "algorithm"_L1)
            slot = &params.algorithm;
        // A key without "=" fills its slot with an empty string and so blocks later ones:
        // "secret&secret=ABCD" leaves the secret empty, and readOtpAuthUrl refuses the link.
        if (slot && !*slot) *slot = eq < 0 ? QString() : formDecode(pair.sliced(eq + 1));
    }
    return params;
}

// The label as a path segment: %XX escapes are UTF-8 bytes, "+" is itself.
QString decodeLabel(const QByteArray &encodedPath)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(encodedPath);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // decode() converts only when its result is assigned to the QString, so hasError() has to be
    // asked after this line.
    QString label = decoder.decode(bytes);
    if (decoder.hasError()) {
        fail(u"二维码中的账户名称编码无效（不是有效的 UTF-8）"_s, u"The account label is not valid UTF-8."_s);
    }
    return label;
}

// Gives none both for an absent value and for one that is no number; integerParameter tests for
// absence first to tell them apart.
std::optional<qint64> readInteger(const std::optional<QString> &value)
{
    if (!value) return std::nullopt;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// An absent parameter gives `fallback`; one that is no number, or none that
// fits an int, gives 0, which no rule accepts.
int integerParameter(const std::optional<QString> &value, int fallback)
{
    if (!value) return fallback;
    const std::optional<qint64> number = readInteger(value);
    // The range is checked before the cast because narrowing could produce a plausible value:
    // 4294967302 is 2^32 + 6 and would typically become 6.
    if (!number || *number < 0 || *number > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(*number);
}

} // namespace

// Copies `algorithm` without looking at algorithmSupported, so the caller must have ruled out an
// unsupported hash first.
TotpRecord OtpAuthData::toDraftRecord() const
{
    return TotpRecord().copyWith({
        .id = 0,
        .name = name,
        .issuer = issuer,
        .secret = secret,
        .digits = digits,
        .period = period,
        .algorithm = algorithm,
        .clearIssuer = issuer.isEmpty(),
    });
}

std::optional<TotpAlgorithm> OtpAuthData::supportedAlgorithm() const
{
    return algorithmSupported ? std::optional<TotpAlgorithm>(algorithm) : std::nullopt;
}

// Both fields are asked because a label "X:bob" without an issuer parameter leaves issuer empty
// and puts "X" in labelIssuer only.
bool OtpAuthData::isSteam() const
{
    return ImportRules::isSteamIssuer(issuer) || ImportRules::isSteamIssuer(labelIssuer);
}

// Two separate values, not a range: 7 is refused.
bool isSupportedTotpDigits(qint64 digits)
{
    return digits == 6 || digits == 8;
}

bool isSupportedTotpPeriod(qint64 seconds)
{
    return seconds >= TotpRecord::kMinPeriod && seconds <= TotpRecord::kMaxPeriod;
}

OtpAuthData parseOtpAuthUrl(const QString &text)
{
    const AppLocalizations texts = ImportBackupTexts::current();
    const auto refuse = [&texts](const QString &reason) {
        throw FormatException(texts.unsupportedAccountPrefix() + reason);
    };
    // Asked before reading, so such a link gets the Steam reason and not the general error
    // readOtpAuthUrl might throw.
    if (ImportRules::isSteamLink(text)) refuse(texts.skipReasonSteam());
    const OtpAuthData data = readOtpAuthUrl(text);
    if (const auto reason =
            ImportRules::skipReasonOf(data.issuer, data.secret, data.digits, data.period, data.supportedAlgorithm()))
        refuse(importSkipReasonText(*reason, texts));
    // skipReasonOf is given the issuer only; this also catches an account marked by its label
    // alone.
    if (data.isSteam()) refuse(texts.skipReasonSteam());
    return data;
}

OtpAuthData readOtpAuthUrl(const QString &text)
{
    const QString input = TextUtils::trimmed(text);
    if (input.isEmpty()) fail(u"扫描到的二维码内容为空"_s, u"Scanned QR code content is empty."_s);

    // Only text without the prefix can be a bare secret. For example "abcd efgh=" becomes
    // "ABCDEFGH", whose 8 letters are enough, and the other fields keep their defaults. Text that
    // does not fit falls through to the link checks below.
    if (!input.toLower().startsWith("otpauth://"_L1)) {
        QString compact = input;
        compact.remove(u'=');
        compact = TextUtils::removeAllWhitespace(compact).toUpper();
        if (compact.size() >= 8 && isBase32Letters(compact)) {
            OtpAuthData data;
            data.name = defaultName();
            data.secret = compact;
            return data;
        }
    }

    // Tolerant parsing takes links as generators write them, with raw spaces or
    // non-ASCII characters in the label.
    const QUrl url(input, QUrl::TolerantMode);
    if (!url.isValid()) failInvalidCode();
    if (url.scheme().toLower() != "otpauth"_L1) failInvalidCode();
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host != "totp"_L1) {
        if (host == "hotp"_L1) {
            fail(u"暂不支持 HOTP 计数器两步验证，仅支持 TOTP 基于时间的两步验证"_s,
                 u"Counter-based HOTP is not supported; only time-based TOTP is supported."_s);
        }
        fail(u"不支持的两步验证类型，仅支持 TOTP 两步验证"_s, u"Unsupported 2FA type; only TOTP is supported."_s);
    }

    // The query is split while still encoded, so an escaped separator stays inside its value:
    // "issuer=A%26B" is one pair and decodes to "A&B".
    const QueryParameters params = readQuery(url.query(QUrl::FullyEncoded).toUtf8());
    const QString secret = TextUtils::removeAllWhitespace(params.secret.value_or(QString()));
    if (secret.isEmpty()) {
        fail(u"二维码中未包含有效的两步验证密钥 (secret)"_s, u"QR code is missing a valid secret parameter."_s);
    }

    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    // Drops the slash between host and label; later slashes stay part of the label.
    if (const qsizetype slash = path.indexOf('/'); slash >= 0) path.remove(slash, 1);
    QString label = decodeLabel(path);
    // "Issuer:account" labels: only the account is used; the issuer comes from
    // its own parameter alone.
    OtpAuthData data;
    // The search runs on the decoded label, so "%3A" splits it as well. "A:B:bob" gives the label
    // issuer "A:B" and the name "bob".
    if (const qsizetype colon = label.lastIndexOf(u':'); colon >= 0) {
        data.labelIssuer = TextUtils::trimmed(QStringView(label).first(colon));
        label = label.sliced(colon + 1);
    }

    data.issuer = TextUtils::trimmed(params.issuer.value_or(QString()));
    data.name = TextUtils::trimmed(label);
    // Keeps the name from being empty: the label comes first, then the issuer, then the localized
    // default.
    if (data.name.isEmpty()) data.name = data.issuer.isEmpty() ? defaultName() : data.issuer;
    data.secret = secret;
    data.digits = integerParameter(params.digits, TotpRecord::kDefaultDigits);
    data.period = integerParameter(params.period, TotpRecord::kDefaultPeriod);
    // An absent or empty name means SHA-1; any name that is not one of the
    // three hashes is kept as unsupported rather than read as SHA-1.
    const QString algorithmName = TextUtils::trimmed(params.algorithm.value_or(QString()));
    const std::optional<TotpAlgorithm> algorithm = readTotpAlgorithmName(algorithmName);
    data.algorithm = algorithm.value_or(TotpAlgorithm::sha1);
    // The isEmpty test makes an absent name count as supported whatever readTotpAlgorithmName
    // returns for empty text.
    data.algorithmSupported = algorithmName.isEmpty() || algorithm.has_value();
    return data;
}
