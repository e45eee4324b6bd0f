/*
 * Translates between written hash names and TotpAlgorithm. Matching happens only in
 * readTotpAlgorithmName; the parse functions add the sha1 fallback, and the two name functions go
 * the other way.
 */
#include "core/models/totp_algorithm.h"

std::optional<TotpAlgorithm> readTotpAlgorithmName(QStringView text)
{
    // This copy must outlive the view taken of it below. "hmac-sha-256" shrinks to "-SHA-256",
    // "SHA-256", "-256" and at last "256".
    QString name = text.trimmed().toString().toUpper();
    if (name.startsWith(u"HMAC")) name.remove(0, 4);
    // Separators only count between the letters and the number.
    QStringView rest(name);
    // One separator is dropped at most, so "SHA--256" ends as "-256" and matches nothing.
    if (!rest.isEmpty() && (rest.front() == u'-' || rest.front() == u'_' || rest.front() == u' '))
        rest = rest.sliced(1);
    if (!rest.startsWith(u"SHA")) return std::nullopt;
    rest = rest.sliced(3);
    if (!rest.isEmpty() && (rest.front() == u'-' || rest.front() == u'_' || rest.front() == u' '))
        rest = rest.sliced(1);
    if (rest == u"1") return TotpAlgorithm::sha1;
    if (rest == u"256") return TotpAlgorithm::sha256;
    if (rest == u"512") return TotpAlgorithm::sha512;
    return std::nullopt;
}

TotpAlgorithm parseTotpAlgorithm(const QString &text)
{
    return readTotpAlgorithmName(text).value_or(TotpAlgorithm::sha1);
}

TotpAlgorithm parseTotpAlgorithm(const std::optional<QString> &text)
{
    return text ? parseTotpAlgorithm(*text) : TotpAlgorithm::sha1;
}

QString totpAlgorithmWireName(TotpAlgorithm algorithm)
{
    // There is no default label, so compilers can warn when a new hash is left out here.
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return QStringLiteral("SHA256");
    case TotpAlgorithm::sha512:
        return QStringLiteral("SHA512");
    case TotpAlgorithm::sha1:
        break;
    }
    return QStringLiteral("SHA1");
}

QString totpAlgorithmDisplayName(TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return QStringLiteral("TotpAlgorithm.sha256");
    case TotpAlgorithm::sha512:
        return QStringLiteral("TotpAlgorithm.sha512");
    case TotpAlgorithm::sha1:
        break;
    }
    return QStringLiteral("TotpAlgorithm.sha1");
}
