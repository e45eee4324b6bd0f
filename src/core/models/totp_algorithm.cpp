#include "core/models/totp_algorithm.h"

TotpAlgorithm parseTotpAlgorithm(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper == u"SHA256") return TotpAlgorithm::sha256;
    if (upper == u"SHA512") return TotpAlgorithm::sha512;
    return TotpAlgorithm::sha1;
}

TotpAlgorithm parseTotpAlgorithm(const std::optional<QString> &text)
{
    return text ? parseTotpAlgorithm(*text) : TotpAlgorithm::sha1;
}

QString totpAlgorithmWireName(TotpAlgorithm algorithm)
{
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
