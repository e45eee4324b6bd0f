/*
 * Removes secrets from events and breadcrumbs before they are sent, and drops events that are
 * known noise or repeats. filterEvent first tests the untouched event against the ignore rules and
 * the burst window, then builds a cleaned copy. Free text goes through redact, a fixed chain of
 * regular expressions, while JSON values go through redactJson, which judges by key name and
 * passes the remaining texts on to redact. The burst check shares a process-wide map of recent
 * signatures and a replaceable clock, neither guarded by a lock, so calls must stay on one thread.
 */
#include "core/services/crash/sentry_privacy_filter.h"

#include "core/models/vault_custom_field.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <array>

using json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

// Field names under which this system sends secrets, in request bodies,
// stored maps and replies. Any of them may turn up in a crash report's texts.
constexpr std::array kSecretFieldNames = {
    "secret",
    "password",
    "notes",
    "token",
    "auth_token",
    "vaultAuthHash",
    "recoveryAuthHash",
    "currentVaultAuthHash",
    "encrypted_payload",
    "encryptedPayload",
    "recoveryEncryptedKey",
    "ciphertext",
    "privateKey",
    "private_key",
    "passkeys",
    "userHandle",
    "user_handle",
    "newPassword",
    "oldPassword",
    "smsCode",
    "code",
    "newVaultAuthHash",
    "newRecoveryAuthHash",
    "newRecoveryEncryptedKey",
    "agentToken",
    "encryptedGrantBundle",
    "deviceToken",
};

// Builds the "secret|password|..." part of several patterns. The order of the names does not
// matter, because those patterns demand a "=" or a quote right after the name and so move on to a
// longer name when a short one does not fit.
QString secretFieldAlternatives()
{
    QStringList names;
    for (const char *name : kSecretFieldNames)
        names.append(QRegularExpression::escape(QLatin1String(name)));
    return names.join(u'|');
}

const QSet<QString> &secretFieldSet()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char *name : kSecretFieldNames)
            s.insert(QString::fromLatin1(name).toLower());
        return s;
    }();
    return set;
}

constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;

const QRegularExpression &linkPattern()
{
    // Migration links carry every secret of an export in their "data" value.
    static const QRegularExpression re(u"otpauth(-migration)?://[^\\s]+"_s, kCaseless);
    return re;
}

// The value runs to the next "&" or white space: "access_token=abc&page=2" becomes
// "access_token=[REDACTED]&page=2".
const QRegularExpression &secretParameterPattern()
{
    // The short names match anywhere ("apikey=", "access_token="); the full
    // field names must start a word, so that "statusCode=" stays readable.
    static const QRegularExpression re(u"((?:secret|password|token|auth|key)|(?<![A-Za-z0-9_])(?:"_s +
                                           secretFieldAlternatives() + u"))=([^&\\s]+)"_s,
                                       kCaseless);
    return re;
}

const QRegularExpression &migrationDataPattern()
{
    static const QRegularExpression re(u"(?<![A-Za-z0-9_])(data)=([^&\\s]+)"_s, kCaseless);
    return re;
}

const QRegularExpression &bearerPattern()
{
    // Standard Base64 tokens carry "+", "/" and "=" as well.
    static const QRegularExpression re(u"Bearer\\s+[A-Za-z0-9\\-_.+/=~]+"_s, kCaseless);
    return re;
}

// The possessive quantifiers (++ and *+) stop the engine from backtracking into the value, so a
// long text without a closing quote is given up quickly instead of being retried piece by piece.
const QRegularExpression &jsonSecretFieldPattern()
{
    // A JSON text value may hold escaped quotes; the value runs to the first
    // quote that is not escaped.
    static const QRegularExpression re(
        u"\"("_s + secretFieldAlternatives() + u")\"\\s*:\\s*\"(?:[^\"\\\\]++|\\\\[\\s\\S])*+\""_s, kCaseless);
    return re;
}

// Keeps the parameter name from group 1, so a pattern used with this must capture the name there.
const QString kParameterReplacement = u"\\1=[REDACTED]"_s;

// Key names that hold a secret whatever their prefix or case: authToken,
// access_token, secretKey, apiKey, masterPassword, ...
const QString kSecretWordKey =
    u"[A-Za-z0-9_-]*(?:token|secret|password|passwd|passphrase|api_?key|private_?key|access_?key|session_?key)"
    u"[A-Za-z0-9_-]*"_s;

const QRegularExpression &encodedLinkPattern()
{
    // A link carried inside another URL's query: "otpauth%3A%2F%2Ftotp%2F...".
    static const QRegularExpression re(u"otpauth(-migration)?%3A(?:%2F){2}[^\\s&\"'<>]+"_s, kCaseless);
    return re;
}

const QRegularExpression &jsonSecretWordPattern()
{
    static const QRegularExpression re(u"\"("_s + kSecretWordKey + u")\"\\s*:\\s*\"(?:[^\"\\\\]++|\\\\[\\s\\S])*+\""_s,
                                       kCaseless);
    return re;
}

const QRegularExpression &escapedJsonSecretFieldPattern()
{
    // JSON kept as text inside another JSON string: {"body":"{\"password\":\"x\"}"}.
    // The value runs to the next escaped quote.
    static const QRegularExpression re(u"\\\\\"("_s + secretFieldAlternatives() + u"|"_s + kSecretWordKey +
                                           u")\\\\\"\\s*:\\s*\\\\\"(?:[^\\\\\"]++|\\\\(?!\"))*+\\\\\""_s,
                                       kCaseless);
    return re;
}

// The separator needs a colon or at least one space beside the "="; "password=x" without spaces
// belongs to secretParameterPattern. Group 2 keeps the separator as written, so "password : x"
// becomes "password : [REDACTED]".
const QRegularExpression &spacedAssignmentPattern()
{
    // "password: x", "password = x", "authToken: x" in free text. A JSON key
    // has a quote before its colon and is left to the JSON patterns.
    static const QRegularExpression re(u"(?<![A-Za-z0-9_-])("_s + kSecretWordKey +
                                           u")(\\s*:\\s*|\\s+=\\s*|=\\s+)(?!\\[REDACTED\\])([^\\s,;&\"'<>]+)"_s,
                                       kCaseless);
    return re;
}

// Excluding braces on both sides confines the match to one innermost object, so the "value" of a
// neighbouring field with another type is not touched.
const QRegularExpression &hiddenFieldObjectPattern()
{
    // A custom field of a record as this app writes it, with the hidden type:
    // {"id":"..","name":"PIN","value":"1234","type":"hidden"} (any key order).
    static const QRegularExpression re(u"\\{[^{}]*\"type\"\\s*:\\s*\"(?:hidden|password|secure)\"[^{}]*\\}"_s,
                                       kCaseless);
    return re;
}

const QRegularExpression &fieldValuePattern()
{
    static const QRegularExpression re(u"\"value\"\\s*:\\s*\"(?:[^\"\\\\]++|\\\\[\\s\\S])*+\""_s);
    return re;
}

const QRegularExpression &basicPattern()
{
    static const QRegularExpression re(u"(?<![A-Za-z0-9])Basic\\s+([A-Za-z0-9+/]{8,}={0,2})(?![A-Za-z0-9+/=])"_s,
                                       kCaseless);
    return re;
}

const QRegularExpression &cookieHeaderPattern()
{
    // Header lines in texts: "Cookie: sid=..", "set-cookie: ..", "Cookie2: ..".
    static const QRegularExpression re(u"(?<![A-Za-z0-9-])((?:Set-)?Cookie2?\\s*:\\s*)[^\\r\\n]+"_s, kCaseless);
    return re;
}

// The dashed form matches in either case, the undashed one in upper case only, so a run of 24
// lower-case letters is left alone.
const QRegularExpression &recoveryKeyPattern()
{
    // The recovery key as the app shows it (six groups of four) or as typed
    // without the dashes; its alphabet leaves out 0, 1, I and O.
    static const QRegularExpression re(
        u"(?<![A-Za-z0-9])(?:(?i:[2-9A-HJ-NP-Z]{4}(?:-[2-9A-HJ-NP-Z]{4}){5})|[2-9A-HJ-NP-Z]{24})(?![A-Za-z0-9])"_s);
    return re;
}

// Replaces each match of `re` in `text` with what `replace` makes of it.
template <typename Replace> QString replaceEach(const QString &text, const QRegularExpression &re, Replace replace)
{
    // Matches are found in the original text and the result is put together from the gaps and the
    // replacements, so inserted text is not scanned again by the same pattern.
    auto it = re.globalMatch(text);
    if (!it.hasNext()) return text;
    QString out;
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += replace(match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// A Basic credential is Base64 of "user:password"; an ordinary word after
// "Basic" ("Basic settings") has no capital inside and no digit.
bool looksLikeBase64Credential(QStringView token)
{
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token[i];
        if (c.isDigit() || c == u'+' || c == u'/' || c == u'=') return true;
        // A capital at the start does not count, as in "Basic Settings", but one further in does:
        // "dXNlcjpw" is accepted at its second character.
        if (i > 0 && c.isUpper()) return true;
    }
    return false;
}

QString redactLink(QString link, bool migration)
{
    link.replace(secretParameterPattern(), kParameterReplacement);
    if (migration) link.replace(migrationDataPattern(), kParameterReplacement);
    return link;
}

QString redactEncodedLinks(const QString &text)
{
    return replaceEach(text, encodedLinkPattern(), [](const QRegularExpressionMatch &match) {
        // Decoded once, so that "secret%3D..." and "%26secret%3D..." are seen as parameters.
        const QString decoded = QUrl::fromPercentEncoding(match.captured(0).toUtf8());
        return redactLink(decoded, match.capturedLength(1) > 0);
    });
}

QString redactLinks(const QString &text)
{
    return replaceEach(text, linkPattern(), [](const QRegularExpressionMatch &match) {
        return redactLink(match.captured(0), match.capturedLength(1) > 0);
    });
}

bool containsAny(const QString &lowered, std::initializer_list<QLatin1String> parts)
{
    for (QLatin1String part : parts) {
        if (lowered.contains(part)) return true;
    }
    return false;
}

// Narrower than isSecretKey: "auth", "session" or "credential" inside a tag name does not make it
// secret on its own. The listed field names must match the whole key, so "code" is secret and
// "status_code" stays readable.
bool isSecretTagKey(const QString &key)
{
    const QString lowered = key.toLower();
    return containsAny(lowered, {"secret"_L1, "password"_L1, "token"_L1, "key"_L1, "cookie"_L1}) ||
           secretFieldSet().contains(lowered);
}

json redactCookies(const json &cookies)
{
    if (cookies.is_null()) return cookies;
    if (cookies.is_object()) {
        json out = json::object();
        for (auto it = cookies.begin(); it != cookies.end(); ++it)
            out[it.key()] = SentryPrivacyFilter::kRedacted.toStdString();
        return out;
    }
    return SentryPrivacyFilter::kRedacted.toStdString();
}

QString redactStd(const std::string &text)
{
    return SentryPrivacyFilter::redact(QString::fromStdString(text));
}

const QStringList &ignoreTexts()
{
    static const QStringList texts = {
        u"No active stream to cancel"_s,
        SentryPrivacyFilter::kScannerInitializingMessage,
        SentryPrivacyFilter::kScannerInitializingCode,
        SentryPrivacyFilter::kScannerAlreadyInitializedCode,
        u"Unsupported QR code"_s,
        u"QR scan or parse failure: FormatException"_s,
        u"未识别到有效的两步验证"_s,
        u"Trying to create a platform view of unregistered type"_s,
    };
    return texts;
}

constexpr int kBurstWindowSeconds = 30;
// Size above which old signatures are cleared out; not a hard cap, as entries within the window
// are kept.
constexpr int kMaxSignatures = 64;

std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now()
{
    const auto &clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

// Signature -> when it was last let through. Touched only on the UI thread.
QHash<QString, QDateTime> &recentSignatures()
{
    static QHash<QString, QDateTime> map;
    return map;
}

std::optional<int> responseStatus(const json &contexts)
{
    if (!contexts.is_object()) return std::nullopt;
    const auto response = contexts.find("response");
    if (response == contexts.end() || !response->is_object()) return std::nullopt;
    const auto status = response->find("status_code");
    if (status == response->end()) return std::nullopt;
    if (status->is_number_integer()) return status->get<int>();
    if (status->is_string()) {
        bool ok = false;
        const int value = QString::fromStdString(status->get<std::string>()).trimmed().toInt(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

} // namespace

// Runs the patterns in turn, each on the result of the one before. Links come first, with encoded
// ones decoded before redactLinks looks for plain ones. Text that no pattern matches comes back
// unchanged.
QString SentryPrivacyFilter::redact(const QString &text)
{
    if (text.isEmpty()) return text;
    QString out = redactLinks(redactEncodedLinks(text));
    out = replaceEach(out, hiddenFieldObjectPattern(), [](const QRegularExpressionMatch &match) {
        return match.captured(0).replace(fieldValuePattern(), u"\"value\":\"[REDACTED]\""_s);
    });
    // Writes the quotes back with their backslashes, since plain quotes would end the outer JSON
    // string early.
    out.replace(escapedJsonSecretFieldPattern(), u"\\\"\\1\\\":\\\"[REDACTED]\\\""_s);
    out.replace(secretParameterPattern(), kParameterReplacement);
    out.replace(spacedAssignmentPattern(), u"\\1\\2[REDACTED]"_s);
    out.replace(bearerPattern(), u"Bearer [REDACTED]"_s);
    out = replaceEach(out, basicPattern(), [](const QRegularExpressionMatch &match) {
        return looksLikeBase64Credential(match.capturedView(1)) ? u"Basic [REDACTED]"_s : match.captured(0);
    });
    // This pattern covers listed names without a telling word, such as "notes" or "ciphertext";
    // the next one covers names built around such a word, like "myApiKey".
    out.replace(jsonSecretFieldPattern(), u"\"\\1\":\"[REDACTED]\""_s);
    out.replace(jsonSecretWordPattern(), u"\"\\1\":\"[REDACTED]\""_s);
    out.replace(cookieHeaderPattern(), u"\\1[REDACTED]"_s);
    out.replace(recoveryKeyPattern(), SentryPrivacyFilter::kRedacted);
    return out;
}

bool SentryPrivacyFilter::isSecretKey(const QString &key)
{
    const QString lowered = key.toLower();
    return containsAny(lowered, {"secret"_L1, "password"_L1, "token"_L1, "auth"_L1, "key"_L1, "cookie"_L1, "session"_L1,
                                 "credential"_L1}) ||
           secretFieldSet().contains(lowered);
}

// Walks the value recursively and returns a cleaned copy in the same key order. Numbers, booleans
// and null come back unchanged unless their key is secret.
json SentryPrivacyFilter::redactJson(const json &value)
{
    if (value.is_string()) return redactStd(value.get_ref<const std::string &>()).toStdString();
    if (value.is_array()) {
        json out = json::array();
        for (const json &element : value)
            out.push_back(redactJson(element));
        return out;
    }
    if (value.is_object()) {
        // A record's custom field of the hidden type keeps its value under "value".
        const auto type = value.find("type");
        // Decided before the loop, because "type" may come after "value" in the key order.
        const bool hiddenField = type != value.end() && type->is_string() &&
                                 vaultCustomFieldTypeFromString(QString::fromStdString(type->get<std::string>())) ==
                                     VaultCustomFieldType::hidden;
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A secret key replaces the whole value, whatever its type, so a nested object under
            // "token" becomes one text.
            if (isSecretKey(QString::fromStdString(it.key())) || (hiddenField && it.key() == "value"))
                out[it.key()] = kRedacted.toStdString();
            else
                out[it.key()] = redactJson(it.value());
        }
        return out;
    }
    return value;
}

bool SentryPrivacyFilter::matchesIgnorePattern(const QString &text)
{
    if (text.isEmpty()) return false;
    for (const QString &ignored : ignoreTexts()) {
        if (text.contains(ignored)) return true;
    }
    return false;
}

// Works in two stages: the event must first be tied to the HTTP engine, then show a statistics
// address, a status of 502 to 504, or one of these codes in its texts. A 503 mentioned by an
// unrelated exception is therefore not dropped here.
bool SentryPrivacyFilter::isTransientGatewayNoise(const SentryEvent &event)
{
    const QString failureType = QString::fromLatin1(kHttpEngineFailureType);
    bool fromEngine = false;
    for (const SentryException &exception : event.exceptions) {
        if (exception.type.contains(failureType) || exception.value.contains(failureType) ||
            (exception.mechanism && exception.mechanism->type == QLatin1String(kHttpIntegrationMechanism))) {
            fromEngine = true;
            break;
        }
    }
    if (!fromEngine && event.throwableText) fromEngine = event.throwableText->contains(failureType);
    if (!fromEngine) return false;

    // The tag is a fallback for a missing request only; a request with an empty address does not
    // fall back to it.
    const QString url = event.request ? event.request->url : event.tags.value(u"url"_s);
    if (url.contains("/api/stats/"_L1)) return true;

    // A status outside the range does not end the check, as the texts below may still name one of
    // the three codes.
    if (const auto status = responseStatus(event.contexts); status && *status >= 502 && *status <= 504) return true;

    QStringList texts;
    for (const SentryException &exception : event.exceptions)
        texts.append(exception.value);
    if (event.throwableText) texts.append(*event.throwableText);
    const QString joined = texts.join(u'\n');
    return joined.contains("status code of 502"_L1) || joined.contains("status code of 503"_L1) ||
           joined.contains("status code of 504"_L1);
}

bool SentryPrivacyFilter::shouldIgnore(const SentryEvent &event)
{
    if (isTransientGatewayNoise(event)) return true;
    for (const SentryException &exception : event.exceptions) {
        if (matchesIgnorePattern(exception.value) || matchesIgnorePattern(exception.type)) return true;
    }
    if (event.message && matchesIgnorePattern(event.message->formatted)) return true;
    return event.throwableText && matchesIgnorePattern(*event.throwableText);
}

// Besides answering, this records the signature of an event it lets through, so a second call for
// the same event within the window reports a duplicate. Call it once per event.
bool SentryPrivacyFilter::isDuplicateBurst(const SentryEvent &event)
{
    QString type;
    QString value;
    if (!event.exceptions.isEmpty()) {
        type = event.exceptions.first().type;
        // Redacted before it enters the signature, so the map holds the cleaned text and two
        // errors that differ only in a redacted secret count as the same.
        value = redact(event.exceptions.first().value);
    }
    const QString message = event.message ? redact(event.message->formatted) : QString();
    const QString signature = QString(type + u'|' + value + u'|' + message).trimmed();
    // With no type, value or message there is nothing to compare, and unrelated empty events would
    // otherwise suppress one another.
    if (signature == "||"_L1) return false;

    auto &map = recentSignatures();
    const QDateTime current = now();
    const auto found = map.constFind(signature);
    // A suppressed repeat does not renew the time: after one let through at 0 s, repeats at 10 s
    // and 29 s are dropped and one at 30 s passes, so a steady error still shows up now and then.
    if (found != map.cend() && found.value().secsTo(current) < kBurstWindowSeconds) return true;

    // Clean-up runs from 65 entries on and removes just those of 30 s or older, so the map can
    // grow further during a flood of different errors.
    if (map.size() > kMaxSignatures) {
        for (auto it = map.begin(); it != map.end();) {
            if (it.value().secsTo(current) >= kBurstWindowSeconds)
                it = map.erase(it);
            else
                ++it;
        }
    }
    map.insert(signature, current);
    return false;
}

std::optional<SentryEvent> SentryPrivacyFilter::filterEvent(const SentryEvent &event, const SentryHint &)
{
    // The order matters: an ignored event ends the test at once and leaves no signature behind.
    if (shouldIgnore(event) || isDuplicateBurst(event)) return std::nullopt;

    SentryEvent out = event;
    // The template and its parameters are dropped, since the parameters may hold the same secrets
    // in raw form.
    if (out.message) out.message = SentryMessage{redact(event.message->formatted), std::nullopt, {}};

    for (SentryException &exception : out.exceptions) {
        exception.value = redact(exception.value);
        exception.module = redact(exception.module);
    }
    out.logger = redact(event.logger);

    out.breadcrumbs.clear();
    for (const SentryBreadcrumb &crumb : event.breadcrumbs) {
        if (auto cleaned = filterBreadcrumb(crumb)) out.breadcrumbs.append(std::move(*cleaned));
    }

    for (auto it = out.tags.begin(); it != out.tags.end(); ++it)
        it.value() = isSecretTagKey(it.key()) ? kRedacted : redact(it.value());

    if (out.request) {
        SentryRequest &request = *out.request;
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
            it.value() = isSecretKey(it.key()) ? kRedacted : redact(it.value());
        request.url = redact(request.url);
        request.queryString = redact(request.queryString);
        request.cookies = redactCookies(request.cookies);
        request.data = redactJson(request.data);
    }

    // Rebuilt from the id alone rather than cleared field by field, so a field added to SentryUser
    // is not sent until it is carried over here.
    if (out.user) out.user = SentryUser{event.user->id, {}, {}, {}, nullptr};

    // The number under contexts.response.status_code survives, because neither of those two keys
    // counts as secret.
    out.contexts = redactJson(event.contexts);
    out.extra = redactJson(event.extra);
    return out;
}

// The breadcrumbs of an event pass through here from filterEvent as well. Time, level, category
// and type are kept as they are.
std::optional<SentryBreadcrumb> SentryPrivacyFilter::filterBreadcrumb(const std::optional<SentryBreadcrumb> &breadcrumb,
                                                                      const SentryHint &)
{
    if (!breadcrumb) return std::nullopt;
    SentryBreadcrumb out = *breadcrumb;
    if (out.message) out.message = redact(*out.message);
    out.data = redactJson(breadcrumb->data);
    return out;
}

void SentryPrivacyFilter::setClockForTesting(std::function<QDateTime()> clock)
{
    // Affects the burst check only; an empty function brings back the system clock.
    clockFunction() = std::move(clock);
}

void SentryPrivacyFilter::resetForTesting()
{
    // Forgets the signatures but leaves a replaced clock in place.
    recentSignatures().clear();
}
